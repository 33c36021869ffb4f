/*
 * Declares a render command that is filled by init, possibly many times over its life, and later
 * issued by execute from the stored values.
 */
#pragma once

#include <cstdint>

#include "base/Types.h"
#include "math/Mat4.h"
#include "renderer/RenderCommand.h"

namespace kiln {

class GLProgram;
class TextureAtlas;

// Draws every quad of a texture atlas in one go with a program, texture and
// blend function.
class BatchCommand : public RenderCommand
{
public:
    BatchCommand();
    ~BatchCommand() override;

    void init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
              const Mat4& modelViewTransform, uint32_t flags);
    void init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
              const Mat4& modelViewTransform);

    uint32_t getTextureID() const { return _textureID; }
    GLProgram* getGLProgram() const { return _shader; }
    BlendFunc getBlendType() const { return _blendType; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    const Mat4& getModelView() const { return _mv; }

    void execute();

protected:
    uint32_t _textureID;
    // Held as a plain pointer: init takes no reference and the destructor releases none, so the
    // program must outlive execute.
    GLProgram* _shader;
    BlendFunc _blendType;
    // Borrowed in the same way; its quads are read when the command executes, not when it is set
    // up.
    TextureAtlas* _textureAtlas;
    Mat4 _mv;
};

} // namespace kiln
