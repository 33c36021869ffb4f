#pragma once

#include <cstdint>

#include "base/Types.h"
#include "math/Mat4.h"
#include "renderer/RenderCommand.h"

namespace kiln {

class GLProgramState;

// Indexed triangles that the renderer merges into its shared vertex and index
// buffers, offsetting the indices, and draws together with the neighbouring
// triangles commands of the same material.
class TrianglesCommand : public RenderCommand
{
public:
    // The geometry, not owned; indices count from the command's own vertices.
    struct Triangles
    {
        V3F_C4B_T2F* verts = nullptr;
        unsigned short* indices = nullptr;
        int64_t vertCount = 0;
        int64_t indexCount = 0;
    };

    TrianglesCommand();
    ~TrianglesCommand() override;

    // The index count is cut to whole triangles.
    void init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              const Triangles& triangles, const Mat4& mv, uint32_t flags);
    void init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              const Triangles& triangles, const Mat4& mv);

    // Binds texture and blend function and applies the whole program state.
    void useMaterial() const;

    uint32_t getMaterialID() const { return _materialID; }
    uint32_t getTextureID() const { return _textureID; }
    const Triangles& getTriangles() const { return _triangles; }
    int64_t getVertexCount() const { return _triangles.vertCount; }
    int64_t getIndexCount() const { return _triangles.indexCount; }
    const V3F_C4B_T2F* getVertices() const { return _triangles.verts; }
    const unsigned short* getIndices() const { return _triangles.indices; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Mat4& getModelView() const { return _mv; }

protected:
    void generateMaterialID();

    uint32_t _materialID;
    uint32_t _textureID;
    GLProgramState* _glProgramState;
    BlendFunc _blendType;
    Triangles _triangles;
    Mat4 _mv;
};

} // namespace kiln
