/*
 * Applies fixed-function GL states lazily by comparing them with a shared mirror block that
 * records what GL holds. A block's setters keep override bits beside the values, set while a value
 * differs from its resting one. Binding a render state ORs the bits of its parent chain, lets
 * restore put back the states that no block of the chain overrides, then applies the blocks from
 * the root down. The mirror has to be created first: without it, binding a block makes no GL
 * calls. Text keys reach the same setters through setState.
 */
#include "renderer/RenderState.h"

#include "base/Macros.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

#include <GL/glext.h>

#include <algorithm>
#include <cctype>
#include <new>

namespace kiln {

RenderState::StateBlock* RenderState::StateBlock::_defaultState = nullptr;

// ---------------------------------------------------------------------------
// RenderState
// ---------------------------------------------------------------------------

void RenderState::initialize()
{
    if (!StateBlock::_defaultState)
    {
        // create returns an autoreleased block; the retain keeps the mirror alive when the pool
        // drains, until finalize gives it up.
        StateBlock::_defaultState = StateBlock::create();
        if (StateBlock::_defaultState)
            StateBlock::_defaultState->retain();
    }
}

void RenderState::finalize()
{
    // Nulling the pointer matters as much as the release: bindNoRestore, restore and invalidate
    // test it and then do nothing.
    KL_SAFE_RELEASE_NULL(StateBlock::_defaultState);
}

RenderState::RenderState()
    : _hash(0)
    , _hashDirty(true)
    , _state(nullptr)
    , _parent(nullptr)
    , _texture(nullptr)
{
    _state = StateBlock::create();
    KL_SAFE_RETAIN(_state);
}

RenderState::~RenderState()
{
    // The parent is not released here, since init and setParent store it without retaining.
    KL_SAFE_RELEASE(_texture);
    KL_SAFE_RELEASE(_state);
}

bool RenderState::init(RenderState* parent)
{
    _parent = parent;
    return true;
}

void RenderState::setTexture(Texture2D* texture)
{
    // Without this return, setting the texture already held would release it before the retain and
    // could destroy it.
    if (_texture == texture)
        return;
    KL_SAFE_RELEASE(_texture);
    _texture = texture;
    KL_SAFE_RETAIN(_texture);
}

void RenderState::setStateBlock(StateBlock* state)
{
    if (_state == state)
        return;
    // Taking the new reference first means that releasing the old block cannot take the new one
    // down with it.
    KL_SAFE_RETAIN(state);
    KL_SAFE_RELEASE(_state);
    _state = state;
}

void RenderState::bind(Pass*)
{
    if (_texture)
        GL::bindTexture2D(_texture->getName());

    // Collects what some block in the chain will set: with RS_BLEND (1) in this state and
    // RS_CULL_FACE (4) in its parent the mask is 5, and restore leaves these two alone instead of
    // resetting them just before they are set again.
    long overrideBits = 0;
    for (RenderState* rs = this; rs; rs = rs->_parent)
    {
        if (rs->_state)
            overrideBits |= rs->_state->getBits();
    }
    StateBlock::restore(overrideBits);

    // Topmost first, so that each child's states are applied after its
    // parent's.
    RenderState* rs = nullptr;
    while ((rs = getTopmost(rs)))
    {
        if (rs->_state)
            rs->_state->bindNoRestore();
    }
}

// Walks up from this state until it meets the child of below. With A's parent B and B's parent C,
// calls on A return C for null, B for C, A for B and null for A, which ends the loop in bind.
RenderState* RenderState::getTopmost(RenderState* below)
{
    if (this == below)
        return nullptr;
    for (RenderState* rs = this; rs; rs = rs->_parent)
    {
        // A below that is not an ancestor matches nothing on the way, so the walk then ends at the
        // root.
        if (rs->_parent == below || rs->_parent == nullptr)
            return rs;
    }
    return nullptr;
}

void RenderState::cloneInto(RenderState* renderState) const
{
    // Copies values into the target's own block rather than sharing it, so later setters on one do
    // not reach the other.
    if (_state && renderState->_state)
        _state->cloneInto(renderState->_state);
    renderState->_name = _name;
    // Goes through the setter so that the target takes its own reference; the parent stays a plain
    // pointer that has to outlive both.
    renderState->setTexture(_texture);
    renderState->_parent = _parent;
}

// ---------------------------------------------------------------------------
// StateBlock
// ---------------------------------------------------------------------------

namespace {

std::string toUpper(const std::string& text)
{
    std::string upper = text;
    // The unsigned char parameter matters: std::toupper is undefined for the negative values a
    // plain char may hold.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

bool parseBoolean(const std::string& value)
{
    // Exact and case-sensitive, unlike the other parsers: TRUE and 1 both give false.
    return value == "true";
}

RenderState::Blend parseBlend(const std::string& value)
{
    static const struct
    {
        const char* name;
        RenderState::Blend blend;
    } kBlends[] = {
        {"ZERO", RenderState::BLEND_ZERO},
        {"ONE", RenderState::BLEND_ONE},
        {"SRC_COLOR", RenderState::BLEND_SRC_COLOR},
        {"ONE_MINUS_SRC_COLOR", RenderState::BLEND_ONE_MINUS_SRC_COLOR},
        {"DST_COLOR", RenderState::BLEND_DST_COLOR},
        {"ONE_MINUS_DST_COLOR", RenderState::BLEND_ONE_MINUS_DST_COLOR},
        {"SRC_ALPHA", RenderState::BLEND_SRC_ALPHA},
        {"ONE_MINUS_SRC_ALPHA", RenderState::BLEND_ONE_MINUS_SRC_ALPHA},
        {"DST_ALPHA", RenderState::BLEND_DST_ALPHA},
        {"ONE_MINUS_DST_ALPHA", RenderState::BLEND_ONE_MINUS_DST_ALPHA},
        {"CONSTANT_ALPHA", RenderState::BLEND_CONSTANT_ALPHA},
        {"ONE_MINUS_CONSTANT_ALPHA", RenderState::BLEND_ONE_MINUS_CONSTANT_ALPHA},
        {"SRC_ALPHA_SATURATE", RenderState::BLEND_SRC_ALPHA_SATURATE},
    };
    // Case does not matter here: src_alpha becomes SRC_ALPHA and gives BLEND_SRC_ALPHA.
    const std::string upper = toUpper(value);
    for (const auto& entry : kBlends)
    {
        if (upper == entry.name)
            return entry.blend;
    }
    // Unknown text gives ONE for blendSrc and blendDst alike; for the destination that differs
    // from the resting ZERO and so sets the override bit.
    return RenderState::BLEND_ONE;
}

RenderState::DepthFunction parseDepthFunc(const std::string& value)
{
    static const struct
    {
        const char* name;
        RenderState::DepthFunction func;
    } kFunctions[] = {
        {"NEVER", RenderState::DEPTH_NEVER},     {"LESS", RenderState::DEPTH_LESS},
        {"EQUAL", RenderState::DEPTH_EQUAL},     {"LEQUAL", RenderState::DEPTH_LEQUAL},
        {"GREATER", RenderState::DEPTH_GREATER}, {"NOTEQUAL", RenderState::DEPTH_NOTEQUAL},
        {"GEQUAL", RenderState::DEPTH_GEQUAL},   {"ALWAYS", RenderState::DEPTH_ALWAYS},
    };
    const std::string upper = toUpper(value);
    for (const auto& entry : kFunctions)
    {
        if (upper == entry.name)
            return entry.func;
    }
    // Unknown text gives the resting function, so it leaves RS_DEPTH_FUNC clear.
    return RenderState::DEPTH_LESS;
}

RenderState::CullFaceSide parseCullFaceSide(const std::string& value)
{
    const std::string upper = toUpper(value);
    if (upper == "FRONT")
        return RenderState::CULL_FACE_SIDE_FRONT;
    if (upper == "FRONT_AND_BACK")
        return RenderState::CULL_FACE_SIDE_FRONT_AND_BACK;
    return RenderState::CULL_FACE_SIDE_BACK;
}

RenderState::FrontFace parseFrontFace(const std::string& value)
{
    return toUpper(value) == "CW" ? RenderState::FRONT_FACE_CW : RenderState::FRONT_FACE_CCW;
}

} // namespace

RenderState::StateBlock* RenderState::StateBlock::create()
{
    StateBlock* block = new (std::nothrow) StateBlock();
    if (block)
        block->autorelease();
    return block;
}

// These values are the resting states that restore puts back, and the two must agree: bits of 0
// claim that a fresh block differs from none of them. Changing a default here also means changing
// its branch in restore and the test in its setter.
RenderState::StateBlock::StateBlock()
    : _cullFaceEnabled(false)
    , _depthTestEnabled(true)
    , _depthWriteEnabled(false)
    , _depthFunction(DEPTH_LESS)
    , _blendEnabled(true)
    , _blendSrc(BLEND_ONE)
    , _blendDst(BLEND_ZERO)
    , _cullFaceSide(CULL_FACE_SIDE_BACK)
    , _frontFace(FRONT_FACE_CCW)
    , _stencilTestEnabled(false)
    , _stencilWrite(RS_ALL_ONES)
    , _stencilFunction(GL_ALWAYS)
    , _stencilFunctionRef(0)
    , _stencilFunctionMask(RS_ALL_ONES)
    , _stencilOpSfail(GL_KEEP)
    , _stencilOpDpfail(GL_KEEP)
    , _stencilOpDppass(GL_KEEP)
    , _bits(0)
{
}

RenderState::StateBlock::~StateBlock()
{
}

// Callers pass true when a value is away from its resting value, so the bits tell which states a
// block wants applied and which ones in the mirror need undoing.
void RenderState::StateBlock::setBit(long bit, bool set)
{
    if (set)
        _bits |= bit;
    else
        _bits &= ~bit;
}

void RenderState::StateBlock::bind()
{
    // The block's own bits are kept out of the reset, so a state it is about to set does not pass
    // through its default first.
    restore(_bits);
    bindNoRestore();
}

void RenderState::StateBlock::bindNoRestore()
{
    // GL calls go out just for states that are flagged in this block and differ in the mirror. An
    // unflagged value is ignored even when it differs, and is left to restore.
    StateBlock* current = _defaultState;
    if (!current)
        return;

    if ((_bits & RS_BLEND) && _blendEnabled != current->_blendEnabled)
    {
        if (_blendEnabled)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        current->_blendEnabled = _blendEnabled;
    }
    if ((_bits & RS_BLEND_FUNC) && (_blendSrc != current->_blendSrc || _blendDst != current->_blendDst))
    {
        GL::blendFunc(static_cast<GLenum>(_blendSrc), static_cast<GLenum>(_blendDst));
        current->_blendSrc = _blendSrc;
        current->_blendDst = _blendDst;
    }
    if ((_bits & RS_CULL_FACE) && _cullFaceEnabled != current->_cullFaceEnabled)
    {
        if (_cullFaceEnabled)
            glEnable(GL_CULL_FACE);
        else
            glDisable(GL_CULL_FACE);
        current->_cullFaceEnabled = _cullFaceEnabled;
    }
    if ((_bits & RS_CULL_FACE_SIDE) && _cullFaceSide != current->_cullFaceSide)
    {
        glCullFace(static_cast<GLenum>(_cullFaceSide));
        current->_cullFaceSide = _cullFaceSide;
    }
    if ((_bits & RS_FRONT_FACE) && _frontFace != current->_frontFace)
    {
        glFrontFace(static_cast<GLenum>(_frontFace));
        current->_frontFace = _frontFace;
    }
    if ((_bits & RS_DEPTH_TEST) && _depthTestEnabled != current->_depthTestEnabled)
    {
        if (_depthTestEnabled)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        current->_depthTestEnabled = _depthTestEnabled;
    }
    if ((_bits & RS_DEPTH_WRITE) && _depthWriteEnabled != current->_depthWriteEnabled)
    {
        glDepthMask(_depthWriteEnabled ? GL_TRUE : GL_FALSE);
        current->_depthWriteEnabled = _depthWriteEnabled;
    }
    if ((_bits & RS_DEPTH_FUNC) && _depthFunction != current->_depthFunction)
    {
        glDepthFunc(static_cast<GLenum>(_depthFunction));
        current->_depthFunction = _depthFunction;
    }

    // Flags these states as away from their defaults even where no call was needed, so a later
    // restore knows to undo them. The mirror's other bits stay, because their states are still in
    // force.
    current->_bits |= _bits;
}

void RenderState::StateBlock::restore(long overrideBits)
{
    StateBlock* current = _defaultState;
    if (!current)
        return;
    // Leaves early when nothing needs undoing. With mirror bits 5 and override bits 7 nothing
    // remains; with override bits 1 the 4 remains, and face culling is reset.
    if ((current->_bits & ~overrideBits) == 0)
        return;

    auto needsReset = [&](long bit) { return (current->_bits & bit) && !(overrideBits & bit); };

    // Each branch sets GL, clears the bit and rewrites the mirror's value together; leaving one
    // out would make a later comparison skip a call that is needed.
    if (needsReset(RS_BLEND))
    {
        glEnable(GL_BLEND);
        current->_bits &= ~RS_BLEND;
        current->_blendEnabled = true;
    }
    if (needsReset(RS_BLEND_FUNC))
    {
        // The cache turns blending off for this pair and records that in the
        // mirror, so a later restore switches it on again.
        GL::blendFunc(GL_ONE, GL_ZERO);
        current->_bits &= ~RS_BLEND_FUNC;
        current->_blendSrc = BLEND_ONE;
        current->_blendDst = BLEND_ZERO;
    }
    if (needsReset(RS_CULL_FACE))
    {
        glDisable(GL_CULL_FACE);
        current->_bits &= ~RS_CULL_FACE;
        current->_cullFaceEnabled = false;
    }
    if (needsReset(RS_CULL_FACE_SIDE))
    {
        glCullFace(GL_BACK);
        current->_bits &= ~RS_CULL_FACE_SIDE;
        current->_cullFaceSide = CULL_FACE_SIDE_BACK;
    }
    if (needsReset(RS_FRONT_FACE))
    {
        glFrontFace(GL_CCW);
        current->_bits &= ~RS_FRONT_FACE;
        current->_frontFace = FRONT_FACE_CCW;
    }
    if (needsReset(RS_DEPTH_TEST))
    {
        glEnable(GL_DEPTH_TEST);
        current->_bits &= ~RS_DEPTH_TEST;
        current->_depthTestEnabled = true;
    }
    if (needsReset(RS_DEPTH_WRITE))
    {
        glDepthMask(GL_FALSE);
        current->_bits &= ~RS_DEPTH_WRITE;
        current->_depthWriteEnabled = false;
    }
    if (needsReset(RS_DEPTH_FUNC))
    {
        glDepthFunc(GL_LESS);
        current->_bits &= ~RS_DEPTH_FUNC;
        current->_depthFunction = DEPTH_LESS;
    }
}

void RenderState::StateBlock::invalidate(long stateBits)
{
    if (!_defaultState)
        return;
    // Replacing the bits claims that these states are away from their defaults, whatever the
    // mirror held. With an override mask of 0, restore then issues their GL calls without
    // comparing values.
    _defaultState->_bits = stateBits;
    restore(0);
}

void RenderState::StateBlock::enableDepthWrite()
{
    StateBlock* current = _defaultState;
    if (!current || current->_depthWriteEnabled)
        return;
    glDepthMask(GL_TRUE);
    current->_depthWriteEnabled = true;
    current->_bits &= ~RS_DEPTH_WRITE;
}

void RenderState::StateBlock::setBlend(bool enabled)
{
    _blendEnabled = enabled;
    // Blending rests in the enabled state, so turning it off is what counts as an override; the
    // depth test follows the same inverted rule.
    setBit(RS_BLEND, !enabled);
}

void RenderState::StateBlock::setBlendFunc(const BlendFunc& blendFunc)
{
    // The second call sees both new factors, so the shared bit ends up right: going from
    // SRC_ALPHA, ONE_MINUS_SRC_ALPHA to ONE, ZERO leaves it set after the source and clears it
    // after the destination.
    setBlendSrc(static_cast<Blend>(blendFunc.src));
    setBlendDst(static_cast<Blend>(blendFunc.dst));
}

void RenderState::StateBlock::setBlendSrc(Blend blend)
{
    _blendSrc = blend;
    // One bit covers both factors and is clear just for the pair ONE, ZERO.
    setBit(RS_BLEND_FUNC, !(_blendSrc == BLEND_ONE && _blendDst == BLEND_ZERO));
}

void RenderState::StateBlock::setBlendDst(Blend blend)
{
    _blendDst = blend;
    setBit(RS_BLEND_FUNC, !(_blendSrc == BLEND_ONE && _blendDst == BLEND_ZERO));
}

void RenderState::StateBlock::setCullFace(bool enabled)
{
    _cullFaceEnabled = enabled;
    setBit(RS_CULL_FACE, enabled);
}

void RenderState::StateBlock::setCullFaceSide(CullFaceSide side)
{
    _cullFaceSide = side;
    setBit(RS_CULL_FACE_SIDE, side != CULL_FACE_SIDE_BACK);
}

void RenderState::StateBlock::setFrontFace(FrontFace winding)
{
    _frontFace = winding;
    setBit(RS_FRONT_FACE, winding != FRONT_FACE_CCW);
}

void RenderState::StateBlock::setDepthTest(bool enabled)
{
    _depthTestEnabled = enabled;
    setBit(RS_DEPTH_TEST, !enabled);
}

void RenderState::StateBlock::setDepthWrite(bool enabled)
{
    _depthWriteEnabled = enabled;
    setBit(RS_DEPTH_WRITE, enabled);
}

void RenderState::StateBlock::setDepthFunction(DepthFunction func)
{
    _depthFunction = func;
    setBit(RS_DEPTH_FUNC, func != DEPTH_LESS);
}

void RenderState::StateBlock::setState(const std::string& name, const std::string& value)
{
    // Keys are case-sensitive, and a known key with unknown text still writes a state, namely the
    // parser's fallback.
    if (name == "blend")
        setBlend(parseBoolean(value));
    else if (name == "blendSrc")
        setBlendSrc(parseBlend(value));
    else if (name == "blendDst")
        setBlendDst(parseBlend(value));
    else if (name == "cullFace")
        setCullFace(parseBoolean(value));
    else if (name == "cullFaceSide")
        setCullFaceSide(parseCullFaceSide(value));
    else if (name == "frontFace")
        setFrontFace(parseFrontFace(value));
    else if (name == "depthTest")
        setDepthTest(parseBoolean(value));
    else if (name == "depthWrite")
        setDepthWrite(parseBoolean(value));
    else if (name == "depthFunc")
        setDepthFunction(parseDepthFunc(value));
}

void RenderState::StateBlock::cloneInto(StateBlock* state) const
{
    // Copied field by field, which leaves the Ref part, and with it the target's reference count,
    // alone.
    state->_cullFaceEnabled = _cullFaceEnabled;
    state->_depthTestEnabled = _depthTestEnabled;
    state->_depthWriteEnabled = _depthWriteEnabled;
    state->_depthFunction = _depthFunction;
    state->_blendEnabled = _blendEnabled;
    state->_blendSrc = _blendSrc;
    state->_blendDst = _blendDst;
    state->_cullFaceSide = _cullFaceSide;
    state->_frontFace = _frontFace;
    state->_stencilTestEnabled = _stencilTestEnabled;
    state->_stencilWrite = _stencilWrite;
    state->_stencilFunction = _stencilFunction;
    state->_stencilFunctionRef = _stencilFunctionRef;
    state->_stencilFunctionMask = _stencilFunctionMask;
    state->_stencilOpSfail = _stencilOpSfail;
    state->_stencilOpDpfail = _stencilOpDpfail;
    state->_stencilOpDppass = _stencilOpDppass;
    // The bits have to travel with the values: without them the copy's bindNoRestore would ignore
    // what was copied.
    state->_bits = _bits;
}

} // namespace kiln
