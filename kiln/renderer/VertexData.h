#pragma once

#include "base/Ref.h"

#include <GL/gl.h>

#include <map>

namespace kiln {

class VertexBuffer;

// Where one vertex attribute lies inside the vertices of a buffer.
struct VertexStreamAttribute
{
    VertexStreamAttribute()
        : _normalize(false)
        , _offset(0)
        , _semantic(0)
        , _type(0)
        , _size(0)
    {
    }

    VertexStreamAttribute(int offset, int semantic, GLenum type, int size, bool normalize = false)
        : _normalize(normalize)
        , _offset(offset)
        , _semantic(semantic)
        , _type(type)
        , _size(size)
    {
    }

    bool _normalize;
    // Bytes from the start of a vertex.
    int _offset;
    // The vertex attribute location this stream feeds.
    int _semantic;
    // Component type, a GL enumeration.
    GLenum _type;
    // Number of components.
    int _size;
};

// Vertex streams by semantic, each from a vertex buffer.
class VertexData : public Ref
{
public:
    static VertexData* create();

    int getVertexStreamCount() const { return static_cast<int>(_vertexStreams.size()); }

    // Puts the buffer (retained) into the stream of the attribute's semantic,
    // releasing the buffer that stream had. False for a null buffer.
    bool setStream(VertexBuffer* buffer, const VertexStreamAttribute& stream);
    void removeStream(int semantic);

    const VertexStreamAttribute* getStreamAttribute(int semantic) const;
    VertexStreamAttribute* getStreamAttribute(int semantic);
    VertexBuffer* getStreamBuffer(int semantic) const;

    // Enables exactly the attribute arrays of the streams present and points
    // each at its buffer.
    void use();

protected:
    VertexData();
    ~VertexData() override;

    struct BufferAttribute
    {
        VertexBuffer* _buffer;
        VertexStreamAttribute _stream;
    };

    // Ordered, so that use() walks the semantics upwards.
    std::map<int, BufferAttribute> _vertexStreams;
};

} // namespace kiln
