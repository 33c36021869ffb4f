#pragma once

#include <cstdint>

#include "base/Types.h"
#include "math/Mat4.h"
#include "renderer/RenderCommand.h"

namespace kiln {

class GLProgramState;
class Primitive;

// Draws one primitive of vertex and index buffers on its own, with a program
// state, texture and blend function.
class PrimitiveCommand : public RenderCommand
{
public:
    PrimitiveCommand();
    ~PrimitiveCommand() override;

    void init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState, BlendFunc blendType,
              Primitive* primitive, const Mat4& mv, uint32_t flags);
    void init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState, BlendFunc blendType,
              Primitive* primitive, const Mat4& mv);

    uint32_t getTextureID() const { return _textureID; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    Primitive* getPrimitive() const { return _primitive; }
    const Mat4& getModelView() const { return _mv; }

    // Draws and adds one batch and the primitive's count to the renderer's
    // counters.
    void execute() const;

protected:
    uint32_t _textureID;
    GLProgramState* _glProgramState;
    BlendFunc _blendType;
    Primitive* _primitive;
    Mat4 _mv;
};

} // namespace kiln
