#include "renderer/IndexBuffer.h"

#include "base/Log.h"

#include <GL/glext.h>

#include <cstring>
#include <new>

namespace kiln {

bool IndexBuffer::_enableShadowCopy = false;

IndexBuffer* IndexBuffer::create(IndexType type, int number, GLenum usage)
{
    if (number < 1)
    {
        log("IndexBuffer::create: index count %d is below 1", number);
        return nullptr;
    }
    IndexBuffer* result = new (std::nothrow) IndexBuffer();
    if (result && result->init(type, number, usage))
    {
        result->autorelease();
        return result;
    }
    delete result;
    return nullptr;
}

IndexBuffer::IndexBuffer()
    : _vbo(0)
    , _type(IndexType::INDEX_TYPE_SHORT_16)
    , _indexNumber(0)
    , _usage(GL_STATIC_DRAW)
{
}

IndexBuffer::~IndexBuffer()
{
    if (glIsBuffer(_vbo))
        glDeleteBuffers(1, &_vbo);
}

bool IndexBuffer::init(IndexType type, int number, GLenum usage)
{
    _type = type;
    _indexNumber = number;
    _usage = usage;
    if (_enableShadowCopy)
        _shadowCopy.resize(static_cast<size_t>(getSize()));

    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, getSize(), nullptr, _usage);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return true;
}

bool IndexBuffer::updateIndices(const void* indices, int count, int indexStart)
{
    if (!indices || count <= 0)
    {
        log("IndexBuffer::updateIndices: no data or a count of %d", count);
        return false;
    }
    if (indexStart < 0)
        indexStart = 0;
    if (static_cast<long long>(indexStart) + count > _indexNumber)
        count = _indexNumber - indexStart;
    // A start at or past the end leaves nothing to write.
    if (count <= 0)
    {
        log("IndexBuffer::updateIndices: first index %d is past the %d indices of the buffer", indexStart,
            _indexNumber);
        return false;
    }

    const size_t offset = static_cast<size_t>(indexStart) * getSizePerIndex();
    const size_t bytes = static_cast<size_t>(count) * getSizePerIndex();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _vbo);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    if (_enableShadowCopy && _shadowCopy.size() >= offset + bytes)
        std::memcpy(_shadowCopy.data() + offset, indices, bytes);
    return true;
}

bool IndexBuffer::recreateVBO()
{
    // Filled through the array-buffer binding point: a buffer object is not
    // tied to the target it was first bound to.
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    const void* contents = _shadowCopy.size() == static_cast<size_t>(getSize()) ? _shadowCopy.data() : nullptr;
    glBufferData(GL_ARRAY_BUFFER, getSize(), contents, _usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return glIsBuffer(_vbo);
}

} // namespace kiln
