#pragma once

#include "base/Ref.h"

#include <GL/gl.h>

#include <vector>

namespace kiln {

// One GL element array buffer of 16- or 32-bit indices.
class IndexBuffer : public Ref
{
public:
    enum class IndexType
    {
        INDEX_TYPE_SHORT_16 = 0,
        INDEX_TYPE_UINT_32 = 1,
    };

    // Null for a count below 1.
    static IndexBuffer* create(IndexType type, int number, GLenum usage = GL_STATIC_DRAW);

    // Writes count indices starting at indexStart, clamped like
    // VertexBuffer::updateVertices; false, writing nothing, for null data or
    // an empty range.
    bool updateIndices(const void* indices, int count, int indexStart);

    IndexType getType() const { return _type; }
    // 2 for 16-bit indices, 4 for 32-bit ones.
    int getSizePerIndex() const { return _type == IndexType::INDEX_TYPE_SHORT_16 ? 2 : 4; }
    int getIndexNumber() const { return _indexNumber; }
    // Bytes of the whole buffer.
    int getSize() const { return getSizePerIndex() * _indexNumber; }
    GLuint getVBO() const { return _vbo; }

    // As VertexBuffer::recreateVBO.
    bool recreateVBO();

    static bool _enableShadowCopy;

protected:
    IndexBuffer();
    ~IndexBuffer() override;

    bool init(IndexType type, int number, GLenum usage);

    GLuint _vbo;
    IndexType _type;
    int _indexNumber;
    std::vector<unsigned char> _shadowCopy;
    GLenum _usage;
};

} // namespace kiln
