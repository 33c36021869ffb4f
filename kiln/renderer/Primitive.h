#pragma once

#include "base/Ref.h"

#include <GL/gl.h>

namespace kiln {

class IndexBuffer;
class VertexData;

// Vertex data drawn as one GL primitive, indexed when it has an index buffer.
class Primitive : public Ref
{
public:
    // Null without vertex data; the index buffer may be null.
    static Primitive* create(VertexData* verts, IndexBuffer* indices, int type);

    VertexData* getVertexData() { return _verts; }
    IndexBuffer* getIndexData() { return _indices; }
    int getType() const { return _type; }

    // First index (or vertex, without indices) and number of them to draw.
    void setStart(int start) { _start = start; }
    void setCount(int count) { _count = count; }
    int getStart() const { return _start; }
    int getCount() const { return _count; }

    // One GL draw call; the caller counts it.
    void draw();

protected:
    Primitive();
    ~Primitive() override;

    bool init(VertexData* verts, IndexBuffer* indices, int type);

    VertexData* _verts;
    IndexBuffer* _indices;
    int _start;
    int _count;
    int _type;
};

} // namespace kiln
