/*
 * Adds a program state and an attribute binding to the inherited render state and applies them
 * around a draw. The caller runs bind(), issues its draw call and then runs unbind(), once for
 * each pass of a technique. The program state and binding are retained, while the parent is a
 * plain pointer, so the technique must stay alive while the pass uses it.
 */
#include "renderer/Pass.h"

#include "base/Macros.h"
#include "math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Material.h"
#include "renderer/Technique.h"
#include "renderer/Texture2D.h"
#include "renderer/VertexAttribBinding.h"

#include <new>

namespace kiln {

Pass* Pass::create(Technique* parent)
{
    Pass* pass = new (std::nothrow) Pass();
    if (pass && pass->init(parent))
    {
        pass->autorelease();
        return pass;
    }
    delete pass;
    return nullptr;
}

Pass* Pass::createWithGLProgramState(Technique* parent, GLProgramState* programState)
{
    Pass* pass = new (std::nothrow) Pass();
    if (pass && pass->initWithGLProgramState(parent, programState))
    {
        pass->autorelease();
        return pass;
    }
    delete pass;
    return nullptr;
}

Pass::Pass()
    : _glProgramState(nullptr)
    , _vertexAttribBinding(nullptr)
{
}

Pass::~Pass()
{
    KL_SAFE_RELEASE(_glProgramState);
    KL_SAFE_RELEASE(_vertexAttribBinding);
}

bool Pass::init(Technique* parent)
{
    _parent = parent;
    return true;
}

bool Pass::initWithGLProgramState(Technique* parent, GLProgramState* glProgramState)
{
    _parent = parent;
    _glProgramState = glProgramState;
    KL_SAFE_RETAIN(_glProgramState);
    return true;
}

void Pass::setGLProgramState(GLProgramState* glProgramState)
{
    if (_glProgramState == glProgramState)
        return;
    // The new state is retained before the old one is released, in case the old one held the last
    // reference to it.
    KL_SAFE_RETAIN(glProgramState);
    KL_SAFE_RELEASE(_glProgramState);
    _glProgramState = glProgramState;
    // The program name is part of getHash(), so the cached value no longer holds.
    _hashDirty = true;
}

void Pass::setVertexAttribBinding(VertexAttribBinding* binding)
{
    if (_vertexAttribBinding == binding)
        return;
    KL_SAFE_RETAIN(binding);
    KL_SAFE_RELEASE(_vertexAttribBinding);
    // The binding is not part of the hash, so _hashDirty stays as it is.
    _vertexAttribBinding = binding;
}

uint32_t Pass::getHash() const
{
    // The state block always reports itself dirty, so the hash is computed
    // on every call.
    if (_hashDirty || (_state && _state->isDirty()))
    {
        const uint32_t program =
            (_glProgramState && _glProgramState->getGLProgram()) ? _glProgramState->getGLProgram()->getProgram() : 0;
        const uint32_t texture = _texture ? _texture->getName() : 0xFFFFFFFFu;
        const uint32_t block = _state ? _state->getHash() : 0;
        // Program 3, texture 5 and a block hash of 8 give 14; without a texture the result is
        // 0xFFFFFFF4.
        _hash = program ^ texture ^ block;
        _hashDirty = false;
    }
    return _hash;
}

void Pass::bind(const Mat4& modelView)
{
    bind(modelView, true);
}

void Pass::bind(const Mat4& modelView, bool bindAttributes)
{
    if (bindAttributes && _vertexAttribBinding)
        _vertexAttribBinding->bind();

    // A pass without a program state of its own would draw with its target
    // node's; nodes do not carry program states yet.
    GLProgramState* glProgramState = _glProgramState;
    if (glProgramState)
    {
        glProgramState->applyGLProgram(modelView);
        glProgramState->applyUniforms();
    }

    RenderState::bind(this);
}

void Pass::unbind()
{
    RenderState::StateBlock::restore(0);
    if (_vertexAttribBinding)
        _vertexAttribBinding->unbind();
}

Pass* Pass::clone() const
{
    Pass* pass = new (std::nothrow) Pass();
    if (!pass)
        return nullptr;
    RenderState::cloneInto(pass);
    if (_glProgramState)
    {
        pass->_glProgramState = _glProgramState->clone();
        // Pairs with the release in the destructor, as does the retain of the shared binding
        // below.
        KL_SAFE_RETAIN(pass->_glProgramState);
    }
    pass->_vertexAttribBinding = _vertexAttribBinding;
    KL_SAFE_RETAIN(pass->_vertexAttribBinding);
    pass->autorelease();
    return pass;
}

Node* Pass::getTarget() const
{
    // The cast relies on the parent being a technique, which is what both init methods store. A
    // pass whose technique has no material yet has no target.
    Technique* technique = static_cast<Technique*>(_parent);
    if (!technique || !technique->getMaterial())
        return nullptr;
    return technique->getMaterial()->getTarget();
}

} // namespace kiln
