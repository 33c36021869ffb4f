#pragma once

#include <GL/gl.h>

namespace kiln {

// Nested stencil clipping. Each level owns one bit of the stencil buffer:
// the shape drawn between onBeforeVisit and onAfterDrawStencil sets its bit
// (clears it when inverted), and the content drawn until onAfterVisit shows
// only where the bits of this level and of every enclosing level are set.
// The owner runs the three steps as custom commands inside one group
// command, around the shape's and the content's commands.
//
// A plain value object, owned by the node that clips; main thread only.
class StencilStateManager
{
public:
    StencilStateManager();

    // Below 1, only shape fragments whose alpha exceeds the threshold clip in.
    void setAlphaThreshold(GLfloat alphaThreshold) { _alphaThreshold = alphaThreshold; }
    GLfloat getAlphaThreshold() const { return _alphaThreshold; }
    // Clips to the outside of the shape.
    void setInverted(bool inverted) { _inverted = inverted; }
    bool isInverted() const { return _inverted; }

    // A level deeper than the stencil buffer has bits is refused with a log
    // line: its shape draws nothing and its content is clipped by the
    // enclosing levels only.
    void onBeforeVisit();
    void onAfterDrawStencil();
    void onAfterVisit();

    // A quad over the whole viewport, drawn with the current stencil settings.
    void drawFullScreenQuadClearStencil();

protected:
    // The innermost level in use, shared by all managers; -1 when no
    // clipping is active.
    static GLint s_layer;

private:
    void saveStencilState();
    void restoreStencilState();

    GLfloat _alphaThreshold;
    bool _inverted;

    GLboolean _currentStencilEnabled;
    GLuint _currentStencilWriteMask;
    GLenum _currentStencilFunc;
    GLint _currentStencilRef;
    GLuint _currentStencilValueMask;
    GLenum _currentStencilFail;
    GLenum _currentStencilPassDepthFail;
    GLenum _currentStencilPassDepthPass;
    GLboolean _currentDepthWriteMask;

    GLboolean _currentAlphaTestEnabled;
    GLenum _currentAlphaTestFunc;
    GLclampf _currentAlphaTestRef;

    // This level's bit and every enclosing level's.
    GLint _maskOfLayersUpToThis;
    // Whether this level was refused for want of stencil bits.
    bool _refused;
};

} // namespace kiln
