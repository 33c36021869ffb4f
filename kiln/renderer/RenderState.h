#pragma once

#include "base/Ref.h"
#include "base/Types.h"

#include <GL/gl.h>

#include <cstdint>
#include <string>

namespace kiln {

class Texture2D;

// A state block with an optional texture and a parent whose blocks apply
// first, so that a child's states win.
class RenderState : public Ref
{
public:
    enum Blend
    {
        BLEND_ZERO = GL_ZERO,
        BLEND_ONE = GL_ONE,
        BLEND_SRC_COLOR = GL_SRC_COLOR,
        BLEND_ONE_MINUS_SRC_COLOR = GL_ONE_MINUS_SRC_COLOR,
        BLEND_DST_COLOR = GL_DST_COLOR,
        BLEND_ONE_MINUS_DST_COLOR = GL_ONE_MINUS_DST_COLOR,
        BLEND_SRC_ALPHA = GL_SRC_ALPHA,
        BLEND_ONE_MINUS_SRC_ALPHA = GL_ONE_MINUS_SRC_ALPHA,
        BLEND_DST_ALPHA = GL_DST_ALPHA,
        BLEND_ONE_MINUS_DST_ALPHA = GL_ONE_MINUS_DST_ALPHA,
        BLEND_CONSTANT_ALPHA = GL_CONSTANT_ALPHA,
        BLEND_ONE_MINUS_CONSTANT_ALPHA = GL_ONE_MINUS_CONSTANT_ALPHA,
        BLEND_SRC_ALPHA_SATURATE = GL_SRC_ALPHA_SATURATE,
    };

    enum DepthFunction
    {
        DEPTH_NEVER = GL_NEVER,
        DEPTH_LESS = GL_LESS,
        DEPTH_EQUAL = GL_EQUAL,
        DEPTH_LEQUAL = GL_LEQUAL,
        DEPTH_GREATER = GL_GREATER,
        DEPTH_NOTEQUAL = GL_NOTEQUAL,
        DEPTH_GEQUAL = GL_GEQUAL,
        DEPTH_ALWAYS = GL_ALWAYS,
    };

    enum CullFaceSide
    {
        CULL_FACE_SIDE_BACK = GL_BACK,
        CULL_FACE_SIDE_FRONT = GL_FRONT,
        CULL_FACE_SIDE_FRONT_AND_BACK = GL_FRONT_AND_BACK,
    };

    enum FrontFace
    {
        FRONT_FACE_CW = GL_CW,
        FRONT_FACE_CCW = GL_CCW,
    };

    // The fixed-function states of a draw, with one override bit per state
    // that differs from the engine's resting value (see the RS_* bits).
    class StateBlock : public Ref
    {
    public:
        // Override bits; the stencil ones are reserved and never applied.
        enum
        {
            RS_BLEND = 1,
            RS_BLEND_FUNC = 2,
            RS_CULL_FACE = 4,
            RS_DEPTH_TEST = 8,
            RS_DEPTH_WRITE = 16,
            RS_DEPTH_FUNC = 32,
            RS_CULL_FACE_SIDE = 64,
            RS_STENCIL_TEST = 128,
            RS_STENCIL_WRITE = 256,
            RS_STENCIL_FUNC = 512,
            RS_STENCIL_OP = 1024,
            RS_FRONT_FACE = 2048,

            RS_ALL_ONES = 0xFFFFFFFF,
        };

        static StateBlock* create();

        // Restores the states nobody here overrides, then applies this block.
        void bind();
        // Applies the states of this block's bits that GL does not hold yet.
        void bindNoRestore();

        // Puts back to their defaults the states that are away from them and
        // not in overrideBits.
        static void restore(long overrideBits);
        // Forces exactly the states of stateBits back to their defaults.
        static void invalidate(long stateBits);
        static void enableDepthWrite();

        void setBlend(bool enabled);
        void setBlendFunc(const BlendFunc& blendFunc);
        void setBlendSrc(Blend blend);
        void setBlendDst(Blend blend);
        void setCullFace(bool enabled);
        void setCullFaceSide(CullFaceSide side);
        void setFrontFace(FrontFace winding);
        void setDepthTest(bool enabled);
        void setDepthWrite(bool enabled);
        void setDepthFunction(DepthFunction func);

        // One state from a key and a text value, as material descriptions
        // give them; an unknown key changes nothing.
        void setState(const std::string& name, const std::string& value);

        void cloneInto(StateBlock* renderState) const;

        bool isDirty() const { return true; }
        uint32_t getHash() const { return 0x12345678; }

        long getBits() const { return _bits; }

        // Mirror of what GL currently holds; its bits name the states that are
        // away from their defaults. Code that sets these states directly
        // records the new value here.
        static StateBlock* _defaultState;

        bool _cullFaceEnabled;
        bool _depthTestEnabled;
        bool _depthWriteEnabled;
        DepthFunction _depthFunction;
        bool _blendEnabled;
        Blend _blendSrc;
        Blend _blendDst;
        CullFaceSide _cullFaceSide;
        FrontFace _frontFace;
        bool _stencilTestEnabled;
        unsigned int _stencilWrite;
        GLenum _stencilFunction;
        int _stencilFunctionRef;
        unsigned int _stencilFunctionMask;
        GLenum _stencilOpSfail;
        GLenum _stencilOpDpfail;
        GLenum _stencilOpDppass;

        long _bits;

    protected:
        StateBlock();
        ~StateBlock() override;

        void setBit(long bit, bool set);
    };

    // Creates the default state block when there is none; finalize releases it.
    static void initialize();
    static void finalize();

    std::string getName() const { return _name; }

    void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return _texture; }

    // Binds the texture, then the blocks of the whole parent chain, topmost
    // first.
    void bind(class Pass* pass);

    void setStateBlock(StateBlock* state);
    StateBlock* getStateBlock() const { return _state; }

    void setParent(RenderState* parent) { _parent = parent; }

protected:
    RenderState();
    ~RenderState() override;

    bool init(RenderState* parent);
    void cloneInto(RenderState* state) const;

    // The ancestor (or this state) whose parent is below or that has none;
    // null when this state is below itself.
    RenderState* getTopmost(RenderState* below);

    mutable uint32_t _hash;
    mutable bool _hashDirty;

    StateBlock* _state;
    // Not owned.
    RenderState* _parent;
    std::string _name;
    Texture2D* _texture;
};

} // namespace kiln
