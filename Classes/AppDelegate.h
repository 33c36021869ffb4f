#pragma once

#include "platform/Application.h"

// The designer's application object: opens the window, fixes the frame rate
// and the design resolution, makes sure the thumbnail folder exists and runs
// the designer scene.
class AppDelegate : public kiln::Application
{
public:
    AppDelegate();
    ~AppDelegate() override;

    // 8 bits per colour and alpha, 24 depth, 8 stencil.
    void initGLContextAttrs() override;
    // True once the scene runs; false only when no window could be opened.
    bool applicationDidFinishLaunching() override;
    // The window was minimised: no frames, no updates.
    void applicationDidEnterBackground() override;
    // The window was restored.
    void applicationWillEnterForeground() override;
};
