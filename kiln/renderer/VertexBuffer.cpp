#include "renderer/VertexBuffer.h"

#include "base/Log.h"

#include <GL/glext.h>

#include <cstring>
#include <new>

namespace kiln {

bool VertexBuffer::_enableShadowCopy = false;

VertexBuffer* VertexBuffer::create(int sizePerVertex, int vertexNumber, GLenum usage)
{
    if (sizePerVertex == 0 || vertexNumber == 0)
    {
        log("VertexBuffer::create: size per vertex %d or vertex count %d is zero", sizePerVertex, vertexNumber);
        return nullptr;
    }
    VertexBuffer* result = new (std::nothrow) VertexBuffer();
    if (result && result->init(sizePerVertex, vertexNumber, usage))
    {
        result->autorelease();
        return result;
    }
    delete result;
    return nullptr;
}

VertexBuffer::VertexBuffer()
    : _vbo(0)
    , _sizePerVertex(0)
    , _vertexNumber(0)
    , _usage(GL_STATIC_DRAW)
{
}

VertexBuffer::~VertexBuffer()
{
    if (glIsBuffer(_vbo))
        glDeleteBuffers(1, &_vbo);
}

bool VertexBuffer::init(int sizePerVertex, int vertexNumber, GLenum usage)
{
    _sizePerVertex = sizePerVertex;
    _vertexNumber = vertexNumber;
    _usage = usage;
    if (_enableShadowCopy)
        _shadowCopy.resize(static_cast<size_t>(getSize()));

    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, getSize(), nullptr, _usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool VertexBuffer::updateVertices(const void* verts, int count, int vertexStart)
{
    if (!verts || count <= 0)
    {
        log("VertexBuffer::updateVertices: no data or a count of %d", count);
        return false;
    }
    if (vertexStart < 0)
        vertexStart = 0;
    if (static_cast<long long>(vertexStart) + count > _vertexNumber)
        count = _vertexNumber - vertexStart;
    // A start at or past the end leaves nothing to write; the range must not
    // turn into a negative size or an offset beyond the storage.
    if (count <= 0)
    {
        log("VertexBuffer::updateVertices: first vertex %d is past the %d vertices of the buffer", vertexStart,
            _vertexNumber);
        return false;
    }

    const size_t offset = static_cast<size_t>(vertexStart) * _sizePerVertex;
    const size_t bytes = static_cast<size_t>(count) * _sizePerVertex;
    if (_enableShadowCopy && _shadowCopy.size() >= offset + bytes)
        std::memcpy(_shadowCopy.data() + offset, verts, bytes);

    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), verts);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool VertexBuffer::recreateVBO()
{
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    const void* contents = _shadowCopy.size() == static_cast<size_t>(getSize()) ? _shadowCopy.data() : nullptr;
    glBufferData(GL_ARRAY_BUFFER, getSize(), contents, _usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return glIsBuffer(_vbo);
}

} // namespace kiln
