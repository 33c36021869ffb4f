/*
 * Keeps a GL element array buffer and, while _enableShadowCopy is on, a CPU copy of its bytes.
 * create() fixes the type and count, updateIndices() writes a range through BufferStorage, and
 * recreateVBO() hands the copy to BufferStorage to build a new buffer.
 */
#include "renderer/IndexBuffer.h"

#include "base/Log.h"
#include "renderer/BufferStorage.h"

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
    // Reads the flag as it stands at creation: a buffer made while it is off gets an unsized copy.
    if (_enableShadowCopy)
        _shadowCopy.resize(static_cast<size_t>(getSize()));

    _vbo = BufferStorage::create(GL_ELEMENT_ARRAY_BUFFER, getSize(), _usage);
    return true;
}

bool IndexBuffer::updateIndices(const void* indices, int count, int indexStart)
{
    if (!indices || count <= 0)
    {
        log("IndexBuffer::updateIndices: no data or a count of %d", count);
        return false;
    }
    if (!BufferStorage::clampRange(indexStart, count, _indexNumber))
    {
        log("IndexBuffer::updateIndices: first index %d is past the %d indices of the buffer", indexStart,
            _indexNumber);
        return false;
    }

    // Computed after clampRange(), so they follow the range it leaves. Six 16-bit indices from
    // index 10 give offset 20 and 12 bytes; 32-bit ones give 40 and 24.
    const size_t offset = static_cast<size_t>(indexStart) * getSizePerIndex();
    const size_t bytes = static_cast<size_t>(count) * getSizePerIndex();
    BufferStorage::write(GL_ELEMENT_ARRAY_BUFFER, _vbo, offset, bytes, indices, _enableShadowCopy, _shadowCopy);
    return true;
}

bool IndexBuffer::recreateVBO()
{
    // The old name is overwritten without being deleted here, so call this only once that buffer
    // is gone.
    _vbo = BufferStorage::recreate(getSize(), _usage, _shadowCopy);
    return glIsBuffer(_vbo);
}

} // namespace kiln
