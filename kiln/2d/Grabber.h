#pragma once

#include <GL/gl.h>

#include "base/Ref.h"

namespace kiln {

class Texture2D;

// One frame buffer object that renders into a grid's texture. Between
// beforeRender and afterRender everything drawn lands in the texture; the
// frame buffer bound before (the window's, or a render texture's) is bound
// again afterwards.
class Grabber : public Ref
{
public:
    Grabber();
    ~Grabber() override;

    // Attaches the texture as the colour buffer of this frame buffer. The
    // binding found on entry is left in place.
    void grab(Texture2D* texture);
    // Binds this frame buffer and clears it to transparent black, keeping
    // the binding and clear colour found for afterRender.
    void beforeRender(Texture2D* texture);
    void afterRender(Texture2D* texture);

protected:
    GLuint _FBO;
    GLint _oldFBO;
    GLfloat _oldClearColor[4];
};

} // namespace kiln
