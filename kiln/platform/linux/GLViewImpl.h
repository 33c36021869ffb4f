#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/GLView.h"

struct GLFWwindow;
struct GLFWmonitor;
struct GLFWvidmode;

namespace kiln {

class AlertSheet;

// The desktop GL view: one GLFW window with its OpenGL context. It keeps the
// window's size in step with the frame size, the frame zoom factor and
// high-density frame buffers, and turns GLFW's input and window callbacks
// into touches, mouse and keyboard events and text input. While an alert
// of the AlertQueue shows, the view draws it over the frame and hands it
// all input instead: the scene gets none.
class GLViewImpl : public GLView
{
public:
    // A 960 x 640 window at zoom 1.
    static GLViewImpl* create(const std::string& viewName);
    static GLViewImpl* createWithRect(const std::string& viewName, Rect rect, float frameZoomFactor = 1.0f);
    // A window covering the primary monitor; null without one.
    static GLViewImpl* createWithFullScreen(const std::string& viewName);
    // Null when `monitor` is null.
    static GLViewImpl* createWithFullScreen(const std::string& viewName, const GLFWvidmode& videoMode,
                                            GLFWmonitor* monitor);

    // `initglfw` starts the GLFW library; the destructor then stops it again.
    explicit GLViewImpl(bool initglfw = true);
    ~GLViewImpl() override;

    bool initWithRect(const std::string& viewName, Rect rect, float frameZoomFactor);
    bool initWithFullScreen(const std::string& viewName);
    bool initWithFullscreen(const std::string& viewname, const GLFWvidmode& videoMode, GLFWmonitor* monitor);
    // No extension loader is needed on this platform.
    bool initGlew() { return true; }

    void end() override;
    bool isOpenGLReady() override;
    void swapBuffers() override;
    void setIMEKeyboardState(bool open) override;
    bool windowShouldClose() override;
    void pollEvents() override;

    void setFrameSize(float width, float height) override;
    void setFrameZoomFactor(float zoomFactor) override;
    float getFrameZoomFactor() const override { return _frameZoomFactor; }
    void setCursorVisible(bool isVisible) override;
    int getRetinaFactor() const override { return _retinaFactor; }
    bool isRetinaDisplay() const override { return _isInRetinaMonitor; }
    // Retina factor 1 when enabled, 2 when not.
    void enableRetina(bool enabled);

    // Like the base, with every term also times retina factor x zoom.
    void setViewPortInPoints(float x, float y, float w, float h) override;
    void setScissorInPoints(float x, float y, float w, float h) override;
    Rect getScissorRect() const override;

    // The X11 window behind the GLFW window, or null.
    void* getCocoaWindow() override;
    // The alert sheet over the window's frame.
    void renderAlerts(Renderer* renderer) override;
    AlertSheet* getAlertSheet() const { return _alertSheet.get(); }
    GLFWwindow* getWindow() const { return _mainWindow; }

    // The GLFW callbacks, reached through GLFWEventHandler.
    void onGLFWError(int errorID, const char* errorDesc);
    // Input changes the look of an alert on screen.
    void redrawUnderAlert();
    void onGLFWMouseCallBack(GLFWwindow* window, int button, int action, int modify);
    void onGLFWMouseMoveCallBack(GLFWwindow* window, double x, double y);
    void onGLFWMouseScrollCallback(GLFWwindow* window, double x, double y);
    void onGLFWKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
    void onGLFWCharCallback(GLFWwindow* window, unsigned int character);
    void onGLFWframebuffersize(GLFWwindow* window, int w, int h);
    void onGLFWWindowSizeFunCallback(GLFWwindow* window, int width, int height);

    const std::string& getGLFWError() const { return _glfwError; }
    bool isCaptured() const { return _captured; }

protected:
    void updateFrameSize();
    // Window units per frame unit, the factor updateFrameSize applies.
    float windowScale() const;
    // The last cursor position in design units, origin bottom left.
    Vec2 cursorInDesign() const;
    void dispatchMouse(int mouseEventType, int button, float scrollX, float scrollY);
    // Whether an alert shows and so takes the input. When it has just
    // appeared, what the scene holds is let go first: the pointer's touch is
    // cancelled and its pressed buttons and keys are released, so nothing
    // stays down in the scene; their real releases then go to the alert.
    bool alertTakesInput();
    void releaseSceneInput();

    bool _captured;
    bool _supportTouch;
    bool _isInRetinaMonitor;
    bool _isRetinaEnabled;
    int _retinaFactor;
    float _frameZoomFactor;
    GLFWwindow* _mainWindow;
    GLFWmonitor* _monitor;
    std::string _glfwError;
    float _mouseX;
    float _mouseY;
    // Whether this view started GLFW and so must stop it.
    bool _ownsGLFW;
    std::unique_ptr<AlertSheet> _alertSheet;
    // Mouse buttons (one bit per GLFW button) and GLFW keys that are down,
    // by where their press went: a release goes where its press went.
    unsigned _sceneButtons;
    unsigned _alertButtons;
    std::set<int> _sceneKeys;
    std::set<int> _alertKeys;
};

// The plain functions GLFW calls; each forwards to the registered view and
// does nothing when none is registered, except the window position one,
// which asks the director for its viewport, and the iconify one, which
// tells the application.
class GLFWEventHandler
{
public:
    static void onGLFWError(int errorID, const char* errorDesc);
    static void onGLFWMouseCallBack(GLFWwindow* window, int button, int action, int modify);
    static void onGLFWMouseMoveCallBack(GLFWwindow* window, double x, double y);
    static void onGLFWMouseScrollCallback(GLFWwindow* window, double x, double y);
    static void onGLFWKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void onGLFWCharCallback(GLFWwindow* window, unsigned int character);
    static void onGLFWWindowPosCallback(GLFWwindow* window, int x, int y);
    static void onGLFWframebuffersize(GLFWwindow* window, int w, int h);
    static void onGLFWWindowSizeFunCallback(GLFWwindow* window, int width, int height);
    static void onGLFWWindowIconifyCallback(GLFWwindow* window, int iconified);
    static void onGLFWWindowRefreshCallback(GLFWwindow* window);

    static void setGLViewImpl(GLViewImpl* view) { _view = view; }
    static GLViewImpl* getGLViewImpl() { return _view; }

private:
    static GLViewImpl* _view;
};

} // namespace kiln
