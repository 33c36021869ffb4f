#pragma once

#include <GL/gl.h>

#include <cstdint>

namespace kiln {

// The one place that changes the GL binding state the engine shares: the
// program in use, the texture on each unit, the blend function, the active
// unit, the vertex array object and the enabled vertex attribute arrays.
// Each function remembers what it set last and skips GL when asked for the
// same again, so code that changes this state directly must call
// invalidateStateCache afterwards.
namespace GL {

// Bits of an attribute mask: 1 shifted left by the attribute's fixed location.
enum
{
    VERTEX_ATTRIB_FLAG_NONE = 0,
    VERTEX_ATTRIB_FLAG_POSITION = 1 << 0,
    VERTEX_ATTRIB_FLAG_COLOR = 1 << 1,
    VERTEX_ATTRIB_FLAG_TEX_COORD = 1 << 2,
    VERTEX_ATTRIB_FLAG_NORMAL = 1 << 6,
    VERTEX_ATTRIB_FLAG_POS_COLOR_TEX =
        VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR | VERTEX_ATTRIB_FLAG_TEX_COORD,
};

// Forgets everything cached, so the next request of each kind reaches GL.
// The active texture unit is kept.
void invalidateStateCache();

void useProgram(GLuint program);
// Forgets the program when it is the current one, then deletes it.
void deleteProgram(GLuint program);

// GL_ONE/GL_ZERO turns blending off instead of setting the factors.
void blendFunc(GLenum sfactor, GLenum dfactor);
// Sets the equation to GL_FUNC_ADD and applies the cached factors again.
void blendResetToCache();

void setProjectionMatrixDirty();

// Binds on unit 0.
void bindTexture2D(GLuint textureId);
// Leaves textureUnit the active unit, also when the texture was already
// bound there, so that texture calls after it act on that texture.
void bindTexture2DN(GLuint textureUnit, GLuint textureId);
// The same for any target; a unit's cache entry is shared by all targets.
void bindTextureN(GLuint textureUnit, GLuint textureId, GLenum textureType);

// Forgets the texture on every unit that holds it, then deletes it.
void deleteTexture(GLuint textureId);
void deleteTextureN(GLuint textureUnit, GLuint textureId);

// textureEnum is GL_TEXTURE0 plus the unit.
void activeTexture(GLenum textureEnum);

// Only where the configuration reports shareable vertex array objects.
void bindVAO(GLuint vaoId);

// Enables exactly the vertex attribute arrays whose bits are set and unbinds
// any vertex array object first.
void enableVertexAttribs(uint32_t flags);

} // namespace GL
} // namespace kiln
