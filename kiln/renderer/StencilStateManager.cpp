/*
 * Turns the stencil test into nested clip regions through three calls that run in a fixed order
 * for each level. onBeforeVisit saves the GL state, claims a stencil bit and prepares it,
 * onAfterDrawStencil switches from writing that bit to testing it, and onAfterVisit puts the saved
 * state back and frees the bit. The static s_layer carries the depth from one object to the next,
 * so levels have to close in the reverse order of opening. The saved settings are read from GL
 * itself, which is how an inner level hands the enclosing level's test back to it.
 */
#include "renderer/StencilStateManager.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "base/Director.h"
#include "base/Log.h"
#include "math/Vec2.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"

namespace kiln {

GLint StencilStateManager::s_layer = -1;

namespace {

// The default state block mirrors the depth mask that the renderer compares
// later state blocks against.
void recordDepthWrite(bool enabled)
{
    // The default state block may not exist yet, in which case there is nothing to keep in step.
    if (RenderState::StateBlock::_defaultState)
        RenderState::StateBlock::_defaultState->setDepthWrite(enabled);
}

GLint integerState(GLenum name)
{
    // glGetIntegerv leaves its output alone when it raises an error, so a failed query yields 0.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

StencilStateManager::StencilStateManager()
    : _alphaThreshold(1.0f)
    , _inverted(false)
    , _currentStencilEnabled(GL_FALSE)
    , _currentStencilWriteMask(~0u)
    , _currentStencilFunc(GL_ALWAYS)
    , _currentStencilRef(0)
    , _currentStencilValueMask(~0u)
    , _currentStencilFail(GL_KEEP)
    , _currentStencilPassDepthFail(GL_KEEP)
    , _currentStencilPassDepthPass(GL_KEEP)
    , _currentDepthWriteMask(GL_TRUE)
    , _currentAlphaTestEnabled(GL_FALSE)
    , _currentAlphaTestFunc(GL_ALWAYS)
    , _currentAlphaTestRef(1.0f)
    , _maskOfLayersUpToThis(0)
    , _refused(false)
{
}

void StencilStateManager::saveStencilState()
{
    // The saved values live in the object, so one manager cannot be opened again before its
    // onAfterVisit has run.
    _currentStencilEnabled = glIsEnabled(GL_STENCIL_TEST);
    _currentStencilWriteMask = static_cast<GLuint>(integerState(GL_STENCIL_WRITEMASK));
    _currentStencilFunc = static_cast<GLenum>(integerState(GL_STENCIL_FUNC));
    _currentStencilRef = integerState(GL_STENCIL_REF);
    _currentStencilValueMask = static_cast<GLuint>(integerState(GL_STENCIL_VALUE_MASK));
    _currentStencilFail = static_cast<GLenum>(integerState(GL_STENCIL_FAIL));
    _currentStencilPassDepthFail = static_cast<GLenum>(integerState(GL_STENCIL_PASS_DEPTH_FAIL));
    _currentStencilPassDepthPass = static_cast<GLenum>(integerState(GL_STENCIL_PASS_DEPTH_PASS));
}

void StencilStateManager::restoreStencilState()
{
    glStencilFunc(_currentStencilFunc, _currentStencilRef, _currentStencilValueMask);
    glStencilOp(_currentStencilFail, _currentStencilPassDepthFail, _currentStencilPassDepthPass);
    glStencilMask(_currentStencilWriteMask);
    // Only the disabling case needs a call, because onBeforeVisit leaves the test enabled on both
    // of its paths.
    if (!_currentStencilEnabled)
        glDisable(GL_STENCIL_TEST);
}

void StencilStateManager::onBeforeVisit()
{
    // Each level takes one bit, so the buffer's bits bound the nesting.
    const GLint stencilBits = integerState(GL_STENCIL_BITS);
    // With 8 stencil bits, levels 0 to 7 are accepted and level 8 is refused; with no stencil
    // buffer, 0 >= 0 refuses level 0 already.
    _refused = s_layer + 1 >= stencilBits;

    saveStencilState();
    glGetBooleanv(GL_DEPTH_WRITEMASK, &_currentDepthWriteMask);

    if (_refused)
    {
        log("StencilStateManager: clipping level %d refused, the stencil buffer has %d bits", s_layer + 1,
            stencilBits);
        // The shape must neither show nor touch the enclosing levels' bits.
        glEnable(GL_STENCIL_TEST);
        glStencilMask(0);
        // GL_NEVER rejects the shape's fragments before they reach colour or depth, while the zero
        // write mask and GL_KEEP leave the stencil untouched.
        glStencilFunc(GL_NEVER, 0, 0);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        // s_layer has not been raised here, so onAfterVisit must not lower it; _refused tells it
        // so.
        return;
    }

    s_layer++;
    const GLint maskLayer = 1 << s_layer;
    // At layer 2 the level's own bit is 4, and 4 | 3 gives 7, the bits of layers 0, 1 and 2.
    _maskOfLayersUpToThis = maskLayer | (maskLayer - 1);

    glEnable(GL_STENCIL_TEST);
    // Confining writes to this level's bit lets GL_ZERO and GL_REPLACE below run without erasing
    // the enclosing levels' bits.
    glStencilMask(maskLayer);

    glDepthMask(GL_FALSE);
    recordDepthWrite(false);

    // Every fragment fails, so the bit becomes 0 everywhere (1 when inverted).
    glStencilFunc(GL_NEVER, maskLayer, maskLayer);
    glStencilOp(!_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
    drawFullScreenQuadClearStencil();

    // The shape writes its bit (clears it when inverted) and draws no colour.
    glStencilFunc(GL_NEVER, maskLayer, maskLayer);
    glStencilOp(!_inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);

    // The alpha test is set up after the clearing quad, so it filters the shape's fragments and
    // not the quad's. The threshold must stay on the same side of 1 until onAfterDrawStencil,
    // which repeats this check to decide whether to undo it.
    if (_alphaThreshold < 1)
    {
        _currentAlphaTestEnabled = glIsEnabled(GL_ALPHA_TEST);
        _currentAlphaTestFunc = static_cast<GLenum>(integerState(GL_ALPHA_TEST_FUNC));
        glGetFloatv(GL_ALPHA_TEST_REF, &_currentAlphaTestRef);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, _alphaThreshold);
    }
}

void StencilStateManager::onAfterDrawStencil()
{
    if (_refused)
    {
        // The content is clipped as the enclosing levels left it.
        restoreStencilState();
        return;
    }

    if (_alphaThreshold < 1)
    {
        glAlphaFunc(_currentAlphaTestFunc, _currentAlphaTestRef);
        if (!_currentAlphaTestEnabled)
            glDisable(GL_ALPHA_TEST);
    }

    // Depth writes return before the content is drawn; they were off for the quad and the shape
    // alone.
    glDepthMask(_currentDepthWriteMask);
    recordDepthWrite(_currentDepthWriteMask != GL_FALSE);

    // At layer 2 a fragment passes when its low three bits are all 1, and GL_KEEP stops the
    // content from altering them.
    glStencilFunc(GL_EQUAL, _maskOfLayersUpToThis, _maskOfLayersUpToThis);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void StencilStateManager::onAfterVisit()
{
    // For a refused level this repeats the restore of onAfterDrawStencil with the same saved
    // values.
    restoreStencilState();
    if (_refused)
    {
        _refused = false;
        return;
    }
    s_layer--;
}

void StencilStateManager::drawFullScreenQuadClearStencil()
{
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // With both matrices at identity, the corners from -1 to 1 are clip-space positions and the
    // quad covers the viewport under whatever camera is active.
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    const Vec2 vertices[] = {Vec2(-1.0f, -1.0f), Vec2(1.0f, -1.0f), Vec2(1.0f, 1.0f), Vec2(-1.0f, 1.0f)};

    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (program)
    {
        const GLint colorLocation = program->getUniformLocation("u_color");
        program->use();
        program->setUniformsForBuiltins();
        program->setUniformLocationWith4f(colorLocation, 1.0f, 1.0f, 1.0f, 1.0f);

        // With buffer 0 bound, glVertexAttribPointer takes the vertices argument as a client
        // memory address, not as an offset into a buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

        if (Renderer* renderer = director->getRenderer())
        {
            renderer->addDrawnBatches(1);
            renderer->addDrawnVertices(4);
        }
    }
    else
    {
        log("StencilStateManager: the program %s is missing; the stencil is not cleared",
            GLProgram::SHADER_NAME_POSITION_U_COLOR);
    }

    // The pops run even when the program is missing, in the reverse order of the pushes, so both
    // stacks stay balanced.
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

} // namespace kiln
