/*
 * Keeps a set of vertex streams, one per attribute location, each pairing a vertex buffer with the
 * layout of one attribute in it. Streams are added, replaced and removed by semantic, and use
 * turns the set into GL state: first the enable mask, then one attribute pointer per stream. Each
 * entry holds its own reference to its buffer.
 */
#include "renderer/VertexData.h"

#include "base/Log.h"
#include "renderer/GLStateCache.h"
#include "renderer/VertexBuffer.h"

#include <GL/glext.h>

#include <cstdint>
#include <new>

namespace kiln {

VertexData* VertexData::create()
{
    VertexData* result = new (std::nothrow) VertexData();
    if (result)
        result->autorelease();
    return result;
}

VertexData::VertexData()
{
}

VertexData::~VertexData()
{
    // A buffer serving three streams was retained three times, so releasing once per entry
    // balances it.
    for (auto& element : _vertexStreams)
        element.second._buffer->release();
    _vertexStreams.clear();
}

bool VertexData::setStream(VertexBuffer* buffer, const VertexStreamAttribute& stream)
{
    if (!buffer)
    {
        log("VertexData::setStream: no vertex buffer for semantic %d", stream._semantic);
        return false;
    }
    // The semantic becomes a bit of a 32-bit attribute mask in use().
    if (stream._semantic < 0 || stream._semantic >= 32)
    {
        log("VertexData::setStream: semantic %d is not an attribute location", stream._semantic);
        return false;
    }
    // Retained before the old buffer is released, so that setting the same buffer again cannot
    // destroy it in between.
    buffer->retain();
    auto found = _vertexStreams.find(stream._semantic);
    if (found != _vertexStreams.end())
    {
        found->second._buffer->release();
        found->second._buffer = buffer;
        found->second._stream = stream;
    }
    else
    {
        _vertexStreams[stream._semantic] = BufferAttribute{buffer, stream};
    }
    return true;
}

void VertexData::removeStream(int semantic)
{
    auto found = _vertexStreams.find(semantic);
    if (found == _vertexStreams.end())
        return;
    found->second._buffer->release();
    _vertexStreams.erase(found);
}

const VertexStreamAttribute* VertexData::getStreamAttribute(int semantic) const
{
    auto found = _vertexStreams.find(semantic);
    return found == _vertexStreams.end() ? nullptr : &found->second._stream;
}

// Allows the layout to be edited in place. The semantic must keep its value, because use takes the
// enable bit from the map key but the pointer's location from the stream.
VertexStreamAttribute* VertexData::getStreamAttribute(int semantic)
{
    auto found = _vertexStreams.find(semantic);
    return found == _vertexStreams.end() ? nullptr : &found->second._stream;
}

VertexBuffer* VertexData::getStreamBuffer(int semantic) const
{
    auto found = _vertexStreams.find(semantic);
    return found == _vertexStreams.end() ? nullptr : found->second._buffer;
}

void VertexData::use()
{
    uint32_t flags = 0;
    // Semantics 0 and 3 give the mask 9. The unsigned 1 keeps the shift valid for semantic 31.
    for (const auto& element : _vertexStreams)
        flags |= 1u << element.first;
    GL::enableVertexAttribs(flags);

    // Streams that share a buffer follow each other, so the buffer is bound
    // once for the run.
    GLuint lastVBO = 0;
    for (const auto& element : _vertexStreams)
    {
        VertexBuffer* buffer = element.second._buffer;
        const VertexStreamAttribute& stream = element.second._stream;
        // Only the previous stream's buffer is remembered, so streams visited in the order A, A, B
        // bind twice and A, B, A three times.
        if (buffer->getVBO() != lastVBO)
        {
            glBindBuffer(GL_ARRAY_BUFFER, buffer->getVBO());
            lastVBO = buffer->getVBO();
        }
        // GL reads the offset from the start of the bound buffer and steps by the full vertex
        // size, which is how interleaved attributes share one buffer.
        glVertexAttribPointer(static_cast<GLuint>(stream._semantic), stream._size, stream._type,
                              stream._normalize ? GL_TRUE : GL_FALSE, buffer->getSizePerVertex(),
                              reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(stream._offset)));
    }
}

} // namespace kiln
