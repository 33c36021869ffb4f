/*
 * Captures what an atlas draw needs in init and replays it in execute, which sets the program and
 * its built-in uniforms, the texture and the blend function before drawing the quads.
 */
#include "renderer/BatchCommand.h"

#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

#include "renderer/TextureAtlas.h"

namespace kiln {

BatchCommand::BatchCommand()
    : _textureID(0)
    , _shader(nullptr)
    , _blendType(BlendFunc::DISABLE)
    , _textureAtlas(nullptr)
{
    _type = Type::BATCH_COMMAND;
}

BatchCommand::~BatchCommand()
{
}

void BatchCommand::init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
                        const Mat4& modelViewTransform, uint32_t flags)
{
    RenderCommand::init(globalOrder, modelViewTransform, flags);
    _textureID = 0;
    // The texture name is read here, not in execute, so an atlas given another texture afterwards
    // needs a new init for its name to be bound. Without a texture it stays 0.
    if (textureAtlas && textureAtlas->getTexture())
        _textureID = textureAtlas->getTexture()->getName();
    _shader = shader;
    _blendType = blendType;
    _textureAtlas = textureAtlas;
    _mv = modelViewTransform;
}

void BatchCommand::init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
                        const Mat4& modelViewTransform)
{
    init(globalOrder, shader, blendType, textureAtlas, modelViewTransform, 0);
}

void BatchCommand::execute()
{
    // Without a program, the one already current stays in use.
    if (_shader)
    {
        _shader->use();
        _shader->setUniformsForBuiltins(_mv);
    }
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    if (_textureAtlas)
        _textureAtlas->drawQuads();
}

} // namespace kiln
