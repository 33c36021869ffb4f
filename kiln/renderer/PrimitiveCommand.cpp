/*
 * Carries one primitive with its texture, blend function, program state and matrix from init() to
 * execute(), which draws it without batching. The pointers are stored without being retained, so
 * the primitive and program state must stay alive until execute() has run.
 */
#include "renderer/PrimitiveCommand.h"

#include "base/Director.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Primitive.h"
#include "renderer/Renderer.h"

namespace kiln {

PrimitiveCommand::PrimitiveCommand()
    : _textureID(0)
    , _glProgramState(nullptr)
    , _blendType(BlendFunc::DISABLE)
    , _primitive(nullptr)
{
    _type = Type::PRIMITIVE_COMMAND;
}

PrimitiveCommand::~PrimitiveCommand()
{
}

void PrimitiveCommand::init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState,
                            BlendFunc blendType, Primitive* primitive, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalOrder, mv, flags);
    _primitive = primitive;
    _mv = mv;
    _textureID = textureID;
    _blendType = blendType;
    _glProgramState = glProgramState;
}

void PrimitiveCommand::init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState,
                            BlendFunc blendType, Primitive* primitive, const Mat4& mv)
{
    init(globalOrder, textureID, glProgramState, blendType, primitive, mv, 0);
}

void PrimitiveCommand::execute() const
{
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    if (_glProgramState)
        _glProgramState->apply(_mv);
    // Texture, blend function and program are already applied at this point, so a null primitive
    // changes GL state but draws and counts nothing.
    if (!_primitive)
        return;
    _primitive->draw();
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (renderer)
    {
        renderer->addDrawnBatches(1);
        // For an indexed primitive this is the number of indices.
        renderer->addDrawnVertices(_primitive->getCount());
    }
}

} // namespace kiln
