/*
 * Owns one GL array buffer sized for a fixed number of equal vertices. init allocates the storage,
 * updateVertices turns vertex ranges into byte ranges, and recreateVBO replaces the GL name from
 * the optional memory copy. The GL work goes through BufferStorage.
 */
#include "renderer/VertexBuffer.h"

#include "base/Log.h"
#include "renderer/BufferStorage.h"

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
    // Sized to the whole buffer up front, so that a partial update can be stored at its own
    // offset.
    if (_enableShadowCopy)
        _shadowCopy.resize(static_cast<size_t>(getSize()));

    _vbo = BufferStorage::create(GL_ARRAY_BUFFER, getSize(), _usage);
    return true;
}

bool VertexBuffer::updateVertices(const void* verts, int count, int vertexStart)
{
    if (!verts || count <= 0)
    {
        log("VertexBuffer::updateVertices: no data or a count of %d", count);
        return false;
    }
    // Adjusts start and count in place, so it must come before the byte arithmetic. With 100
    // vertices of 24 bytes, start 90 and count 20 become count 10, giving offset 2160 and 240
    // bytes.
    if (!BufferStorage::clampRange(vertexStart, count, _vertexNumber))
    {
        log("VertexBuffer::updateVertices: first vertex %d is past the %d vertices of the buffer", vertexStart,
            _vertexNumber);
        return false;
    }

    const size_t offset = static_cast<size_t>(vertexStart) * _sizePerVertex;
    const size_t bytes = static_cast<size_t>(count) * _sizePerVertex;
    BufferStorage::write(GL_ARRAY_BUFFER, _vbo, offset, bytes, verts, _enableShadowCopy, _shadowCopy);
    return true;
}

bool VertexBuffer::recreateVBO()
{
    // The old name is overwritten without being deleted, since it belonged to the lost context.
    _vbo = BufferStorage::recreate(getSize(), _usage, _shadowCopy);
    return glIsBuffer(_vbo);
}

} // namespace kiln
