#pragma once

#include <cstdint>

#include "base/Types.h"
#include "math/Mat4.h"
#include "renderer/RenderCommand.h"

namespace kiln {

class GLProgramState;

// Quads that the renderer copies into its shared quad buffer, transforming
// their positions by the model-view matrix, and draws together with the
// neighbouring quad commands of the same material.
class QuadCommand : public RenderCommand
{
public:
    QuadCommand();
    ~QuadCommand() override;

    // The material id is recomputed only when the texture, the blend factors
    // or the program state changed since the last init.
    void init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              V3F_C4B_T2F_Quad* quads, int64_t quadCount, const Mat4& mv, uint32_t flags);
    void init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              V3F_C4B_T2F_Quad* quads, int64_t quadCount, const Mat4& mv);

    // Binds texture and blend function and applies the program and its
    // uniforms; the renderer sets the vertex attributes itself.
    void useMaterial() const;

    uint32_t getMaterialID() const { return _materialID; }
    uint32_t getTextureID() const { return _textureID; }
    V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    int64_t getQuadCount() const { return _quadsCount; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Mat4& getModelView() const { return _mv; }

protected:
    // A program state with uniforms of its own makes the command unbatchable.
    void generateMaterialID();

    uint32_t _materialID;
    uint32_t _textureID;
    GLProgramState* _glProgramState;
    BlendFunc _blendType;
    V3F_C4B_T2F_Quad* _quads;
    int64_t _quadsCount;
    Mat4 _mv;
};

} // namespace kiln
