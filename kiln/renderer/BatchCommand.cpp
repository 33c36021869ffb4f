#include "renderer/BatchCommand.h"

#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

// The atlas arrives with its own module; until then a batch command binds its
// program, texture and blend function and has no quads to draw.
#if __has_include("renderer/TextureAtlas.h")
#include "renderer/TextureAtlas.h"
#define KILN_HAS_TEXTURE_ATLAS 1
#else
#define KILN_HAS_TEXTURE_ATLAS 0
#endif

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
#if KILN_HAS_TEXTURE_ATLAS
    if (textureAtlas && textureAtlas->getTexture())
        _textureID = textureAtlas->getTexture()->getName();
#endif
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
    if (_shader)
    {
        _shader->use();
        _shader->setUniformsForBuiltins(_mv);
    }
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
#if KILN_HAS_TEXTURE_ATLAS
    if (_textureAtlas)
        _textureAtlas->drawQuads();
#endif
}

} // namespace kiln
