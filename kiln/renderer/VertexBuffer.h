#pragma once

#include "base/Ref.h"

#include <GL/gl.h>

#include <vector>

namespace kiln {

// One GL array buffer of fixed-size vertices, for geometry drawn through its
// own commands rather than the renderer's shared batch buffers.
class VertexBuffer : public Ref
{
public:
    // Null when either number is 0.
    static VertexBuffer* create(int sizePerVertex, int vertexNumber, GLenum usage = GL_STATIC_DRAW);

    // Writes count vertices starting at vertexStart; a negative start counts
    // as 0 and a range past the end is cut there. False, writing nothing, for
    // null data or an empty range.
    bool updateVertices(const void* verts, int count, int vertexStart);

    int getSizePerVertex() const { return _sizePerVertex; }
    int getVertexNumber() const { return _vertexNumber; }
    // Bytes of the whole buffer.
    int getSize() const { return _sizePerVertex * _vertexNumber; }
    GLuint getVBO() const { return _vbo; }

    // Makes a new GL buffer after the context was lost; its contents survive
    // only while the shadow copy is kept. True when GL knows the new name.
    bool recreateVBO();

    // While set, every buffer created keeps a copy of its contents in memory.
    static bool _enableShadowCopy;

protected:
    VertexBuffer();
    ~VertexBuffer() override;

    bool init(int sizePerVertex, int vertexNumber, GLenum usage);

    GLuint _vbo;
    int _sizePerVertex;
    int _vertexNumber;
    std::vector<unsigned char> _shadowCopy;
    GLenum _usage;
};

} // namespace kiln
