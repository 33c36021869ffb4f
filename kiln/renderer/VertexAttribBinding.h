#pragma once

#include "base/Ref.h"
#include "renderer/GLProgramState.h"

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiln {

class IndexBuffer;
class VertexBuffer;

// One attribute of a mesh's interleaved vertices, in vertex order.
struct MeshVertexAttrib
{
    // Number of components.
    GLint size;
    // Component type, a GL enumeration.
    GLenum type;
    // Attribute number, 0 to 10, an index into the attribute names.
    int vertexAttrib;
    // Bytes this attribute takes in a vertex.
    int attribSizeBytes;
};

// A mesh's vertices: the buffer and the layout of one vertex.
class MeshVertexData : public Ref
{
public:
    static MeshVertexData* create(VertexBuffer* vertexBuffer, const std::vector<MeshVertexAttrib>& attribs);

    VertexBuffer* getVertexBuffer() const { return _vertexBuffer; }
    const std::vector<MeshVertexAttrib>& getMeshVertexAttribs() const { return _attribs; }

protected:
    MeshVertexData();
    ~MeshVertexData() override;

    VertexBuffer* _vertexBuffer;
    std::vector<MeshVertexAttrib> _attribs;
};

// The indices of one mesh part over its mesh's vertices.
class MeshIndexData : public Ref
{
public:
    static MeshIndexData* create(IndexBuffer* indexBuffer, MeshVertexData* vertexData);

    IndexBuffer* getIndexBuffer() const { return _indexBuffer; }
    MeshVertexData* getMeshVertexData() const { return _vertexData; }

protected:
    MeshIndexData();
    ~MeshIndexData() override;

    IndexBuffer* _indexBuffer;
    MeshVertexData* _vertexData;
};

// Connects a mesh's vertex layout to the attributes of a program state,
// through a vertex array object where GL shares them. One binding serves
// everyone who asks for the same mesh and program state while it lives.
class VertexAttribBinding : public Ref
{
public:
    // The live binding of the pair, or a new one; null when the layout names
    // an attribute number outside the name table or GL has no attributes.
    static VertexAttribBinding* create(MeshIndexData* meshIndexData, GLProgramState* glProgramState);

    void bind();
    void unbind();

    uint32_t getVertexAttribsFlags() const { return _vertexAttribsFlags; }
    VertexAttribValue* getVertexAttribValue(const std::string& name);

    GLuint getVAO() const { return _handle; }

protected:
    VertexAttribBinding();
    ~VertexAttribBinding() override;

    bool init(MeshIndexData* meshIndexData, GLProgramState* glProgramState);
    void parseAttributes();
    void setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, GLvoid* pointer);

    GLuint _handle;
    MeshIndexData* _meshIndexData;
    GLProgramState* _glProgramState;
    std::unordered_map<std::string, VertexAttribValue> _attributes;
    uint32_t _vertexAttribsFlags;
};

} // namespace kiln
