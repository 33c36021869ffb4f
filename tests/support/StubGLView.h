#pragma once

#include "platform/GLView.h"

namespace kiln {
namespace testing {

// A GL view without a window or context: enough for the director, the
// design-resolution maths and touches fed through handleTouches*.
class StubGLView : public GLView
{
public:
    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    void* getCocoaWindow() override { return nullptr; }
};

} // namespace testing
} // namespace kiln
