/*
 * Describes a block of quads for the renderer and works out the id by which neighbouring commands
 * are batched. init() stores the geometry each time and refreshes the id on a material change;
 * useMaterial() later sets GL up for the draw. Quads and program state are not retained, so they
 * must last until then.
 */
#include "renderer/QuadCommand.h"

#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/MaterialKey.h"

namespace kiln {

QuadCommand::QuadCommand()
    : _materialID(0)
    , _textureID(0)
    , _glProgramState(nullptr)
    , _blendType(BlendFunc::DISABLE)
    , _quads(nullptr)
    , _quadsCount(0)
{
    _type = Type::QUAD_COMMAND;
}

QuadCommand::~QuadCommand()
{
}

void QuadCommand::init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState,
                       const BlendFunc& blendType, V3F_C4B_T2F_Quad* quads, int64_t quadCount, const Mat4& mv,
                       uint32_t flags)
{
    RenderCommand::init(globalOrder, mv, flags);
    _quadsCount = quadCount;
    _quads = quads;
    _mv = mv;
    if (_textureID != textureID || _blendType.src != blendType.src || _blendType.dst != blendType.dst ||
        _glProgramState != glProgramState)
    {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
        generateMaterialID();
    }
}

void QuadCommand::init(float globalOrder, uint32_t textureID, GLProgramState* glProgramState,
                       const BlendFunc& blendType, V3F_C4B_T2F_Quad* quads, int64_t quadCount, const Mat4& mv)
{
    init(globalOrder, textureID, glProgramState, blendType, quads, quadCount, mv, 0);
}

void QuadCommand::generateMaterialID()
{
    // Cleared first because a reused command may have been unbatchable with its previous program
    // state.
    _skipBatching = false;
    // Uniform values are not part of the key, so commands with equal keys could still need
    // different ones; such a command is kept out of batches.
    if (_glProgramState && _glProgramState->getUniformCount() > 0)
    {
        _materialID = 0;
        _skipBatching = true;
        return;
    }
    _materialID = MaterialKey::hash(_glProgramState, _textureID, _blendType);
}

void QuadCommand::useMaterial() const
{
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    if (_glProgramState)
    {
        _glProgramState->applyGLProgram(_mv);
        _glProgramState->applyUniforms();
    }
}

} // namespace kiln
