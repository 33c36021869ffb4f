// The first window: a 1024 x 768 window under the director that draws a
// coloured quad over a dark background each frame. After the number of
// frames given as the first argument (default 1) it reads the last frame
// back, prints what it measured and asks the window to close, so that the
// application's run loop ends and its result becomes the exit status.
//
// Output lines:
//   centre R G B A    the pixel in the middle of the window (inside the quad)
//   corner R G B A    the pixel at (4, 4) (background)
//   frames N seconds S    frames drawn and the time they took

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "platform/Application.h"
#include "platform/linux/GLViewImpl.h"

namespace {

constexpr float kWidth = 1024;
constexpr float kHeight = 768;

class FirstWindow : public kiln::Application
{
public:
    explicit FirstWindow(unsigned int frames) : _frames(frames) {}

    void initGLContextAttrs() override
    {
        GLContextAttrs attrs = {8, 8, 8, 8, 24, 8};
        kiln::GLView::setGLContextAttrs(attrs);
    }

    bool applicationDidFinishLaunching() override
    {
        kiln::Director* director = kiln::Director::getInstance();
        if (!director->getOpenGLView())
        {
            kiln::GLViewImpl* view = kiln::GLViewImpl::createWithRect("kiln first window", kiln::Rect(0, 0, kWidth, kHeight), 1.0f);
            if (!view)
                return false;
            director->setOpenGLView(view);
        }
        director->getOpenGLView()->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::SHOW_ALL);
        director->setAnimationInterval(1.0f / 60);
        director->setClearColor(kiln::Color4F(0.1f, 0.1f, 0.2f, 1.0f));

        kiln::EventDispatcher* dispatcher = director->getEventDispatcher();
        dispatcher->addCustomEventListener(kiln::Director::EVENT_AFTER_VISIT, [](kiln::EventCustom*) { drawQuad(); });
        dispatcher->addCustomEventListener(kiln::Director::EVENT_AFTER_DRAW, [this](kiln::EventCustom*) { afterDraw(); });

        director->runWithScene(kiln::Scene::create());
        return true;
    }

    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

private:
    // The quad covers the middle half of the design area.
    static void drawQuad()
    {
        kiln::GLView* view = kiln::Director::getInstance()->getOpenGLView();
        GLfloat previousClear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
        glEnable(GL_SCISSOR_TEST);
        view->setScissorInPoints(kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2);
        glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);
    }

    void afterDraw()
    {
        if (_drawn == 0)
            _start = std::chrono::steady_clock::now();
        if (++_drawn < _frames)
            return;
        glFinish();
        printPixel("centre", static_cast<int>(kWidth / 2), static_cast<int>(kHeight / 2));
        printPixel("corner", 4, 4);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
        // The first frame starts the clock, so the others measured _drawn - 1 intervals.
        std::printf("frames %u seconds %.4f\n", _drawn - 1, seconds);
        std::fflush(stdout);
        auto* view = static_cast<kiln::GLViewImpl*>(kiln::Director::getInstance()->getOpenGLView());
        glfwSetWindowShouldClose(view->getWindow(), GLFW_TRUE);
    }

    static void printPixel(const char* label, int x, int y)
    {
        unsigned char pixel[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        std::printf("%s %d %d %d %d\n", label, pixel[0], pixel[1], pixel[2], pixel[3]);
    }

    unsigned int _frames;
    unsigned int _drawn = 0;
    std::chrono::steady_clock::time_point _start;
};

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1;
    FirstWindow application(frames > 0 ? static_cast<unsigned int>(frames) : 1u);
    return application.run();
}
