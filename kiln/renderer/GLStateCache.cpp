/*
 * Filters GL state changes through static variables that remember the last value set, so a
 * repeated request costs a comparison instead of a GL call. A request that differs updates the
 * variable and then calls GL. Texture binds select their unit first, and attribute changes unbind
 * the vertex array object first.
 */
#include "renderer/GLStateCache.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "renderer/RenderState.h"

#include <GL/glext.h>

namespace kiln {
namespace GL {

namespace {

// All bits set never equals a program or texture name or a blend factor,
// so the first request after start or after invalidation reaches GL.
const uint32_t UNKNOWN = 0xFFFFFFFFu;
const int MAX_CACHED_TEXTURE_UNITS = 16;
const int MAX_CACHED_VERTEX_ATTRIBS = 16;

uint32_t s_currentShaderProgram = UNKNOWN;
// Raising MAX_CACHED_TEXTURE_UNITS needs more initializers here: entries left out would start as
// 0, which reads as texture 0 already bound.
uint32_t s_currentBoundTexture[MAX_CACHED_TEXTURE_UNITS] = {
    UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN,
    UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN,
};
uint32_t s_blendingSource = UNKNOWN;
uint32_t s_blendingDest = UNKNOWN;
// Holds GL_TEXTURE0 plus the unit, not the bare unit index.
uint32_t s_activeTexture = UNKNOWN;
uint32_t s_attributeFlags = 0;
uint32_t s_VAO = 0;

// Also records the change in the render-state mirror, which must know what
// GL holds so that state blocks restore it.
void SetBlending(GLenum sfactor, GLenum dfactor)
{
    RenderState::StateBlock* mirror = RenderState::StateBlock::_defaultState;
    // Source times one plus destination times zero is just the source, so turning blending off
    // gives the same result.
    if (sfactor == GL_ONE && dfactor == GL_ZERO)
    {
        glDisable(GL_BLEND);
        if (mirror)
        {
            mirror->_blendEnabled = false;
            mirror->_bits |= RenderState::StateBlock::RS_BLEND;
        }
    }
    else
    {
        glEnable(GL_BLEND);
        glBlendFunc(sfactor, dfactor);
        if (mirror)
        {
            mirror->_blendEnabled = true;
            mirror->_blendSrc = static_cast<RenderState::Blend>(sfactor);
            mirror->_blendDst = static_cast<RenderState::Blend>(dfactor);
        }
    }
}

} // namespace

void invalidateStateCache()
{
    Director::getInstance()->resetMatrixStack();

    s_attributeFlags = 0;
    s_currentShaderProgram = UNKNOWN;
    for (uint32_t& texture : s_currentBoundTexture)
        texture = UNKNOWN;
    s_blendingSource = UNKNOWN;
    s_blendingDest = UNKNOWN;
    s_VAO = 0;
}

void useProgram(GLuint program)
{
    if (program != s_currentShaderProgram)
    {
        s_currentShaderProgram = program;
        glUseProgram(program);
    }
}

void deleteProgram(GLuint program)
{
    // GL may give a deleted name to a new program. If the old name stayed cached, useProgram would
    // take the new program for the current one and skip it.
    if (program == s_currentShaderProgram)
        s_currentShaderProgram = UNKNOWN;
    glDeleteProgram(program);
}

void blendFunc(GLenum sfactor, GLenum dfactor)
{
    if (sfactor != s_blendingSource || dfactor != s_blendingDest)
    {
        s_blendingSource = sfactor;
        s_blendingDest = dfactor;
        SetBlending(sfactor, dfactor);
    }
}

void blendResetToCache()
{
    glBlendEquation(GL_FUNC_ADD);
    // Goes past blendFunc, which would find the factors equal to the cached ones and never reach
    // GL.
    SetBlending(s_blendingSource, s_blendingDest);
}

void setProjectionMatrixDirty()
{
}

void bindTexture2D(GLuint textureId)
{
    bindTexture2DN(0, textureId);
}

void bindTexture2DN(GLuint textureUnit, GLuint textureId)
{
    bindTextureN(textureUnit, textureId, GL_TEXTURE_2D);
}

void bindTextureN(GLuint textureUnit, GLuint textureId, GLenum textureType)
{
    // glBindTexture acts on the active unit, so the unit has to be selected before either bind
    // below.
    activeTexture(GL_TEXTURE0 + textureUnit);
    // Units past the cached ones are bound every time.
    if (textureUnit >= static_cast<GLuint>(MAX_CACHED_TEXTURE_UNITS))
    {
        glBindTexture(textureType, textureId);
        return;
    }
    if (s_currentBoundTexture[textureUnit] != textureId)
    {
        s_currentBoundTexture[textureUnit] = textureId;
        glBindTexture(textureType, textureId);
    }
}

void deleteTexture(GLuint textureId)
{
    // One texture can be bound on several units, so the search doesn't stop at the first match. A
    // stale entry would suppress the bind of a later texture that receives the same name.
    for (uint32_t& texture : s_currentBoundTexture)
    {
        if (texture == textureId)
            texture = UNKNOWN;
    }
    glDeleteTextures(1, &textureId);
}

void deleteTextureN(GLuint /*textureUnit*/, GLuint textureId)
{
    deleteTexture(textureId);
}

void activeTexture(GLenum textureEnum)
{
    if (s_activeTexture != textureEnum)
    {
        s_activeTexture = textureEnum;
        glActiveTexture(textureEnum);
    }
}

void bindVAO(GLuint vaoId)
{
    if (s_VAO == vaoId || !Configuration::getInstance()->supportsShareableVAO())
        return;
    s_VAO = vaoId;
    glBindVertexArray(vaoId);
}

void enableVertexAttribs(uint32_t flags)
{
    // Array enables are stored in the bound vertex array object, so object 0 has to be bound
    // before they change.
    bindVAO(0);
    for (int i = 0; i < MAX_CACHED_VERTEX_ATTRIBS; ++i)
    {
        // Only bits that differ reach GL: going from flags 7 to 3 makes one call, disabling array
        // 2.
        const uint32_t bit = 1u << i;
        const bool enabled = (flags & bit) != 0;
        const bool wasEnabled = (s_attributeFlags & bit) != 0;
        if (enabled == wasEnabled)
            continue;
        if (enabled)
            glEnableVertexAttribArray(i);
        else
            glDisableVertexAttribArray(i);
    }
    s_attributeFlags = flags;
}

} // namespace GL
} // namespace kiln
