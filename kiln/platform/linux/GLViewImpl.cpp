/*
 * Runs the desktop window through GLFW: it creates the window and its GL context, turns GLFW's
 * callbacks into touch, mouse, keyboard and text events, and keeps frame, window and viewport
 * sizes in step. GLFW calls the static functions of GLFWEventHandler, which pass nearly everything
 * on to the registered view. Input goes either to the scene or to the alert sheet, and the view
 * records the buttons and keys held for each. Sizes exist as frame units, window units and frame
 * buffer pixels, and the retina and zoom factors convert between them.
 */
#include "platform/linux/GLViewImpl.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <unordered_map>

#include "2d/Camera.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "base/EventMouse.h"
#include "base/IMEDispatcher.h"
#include "base/Log.h"
#include "base/StringUtils.h"
#include "base/Utils.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/linux/AlertSheet.h"

namespace kiln {

namespace {

// The gap between 1.0f and the next larger float. It is used as an absolute tolerance, which suits
// the zoom and density factors compared here because they lie near 1.
constexpr float kEpsilon = 1.1920929e-07f;

struct KeyCodeItem
{
    int glfwKeyCode;
    int keyCode;
};

// GLFW key -> EventKeyboard::KeyCode number.
const KeyCodeItem g_keyCodeStructArray[] = {
    {GLFW_KEY_UNKNOWN, 0},
    {GLFW_KEY_SPACE, 59},
    {GLFW_KEY_APOSTROPHE, 67},
    {GLFW_KEY_COMMA, 72},
    {GLFW_KEY_MINUS, 73},
    {GLFW_KEY_PERIOD, 74},
    {GLFW_KEY_SLASH, 75},
    {GLFW_KEY_0, 76},
    {GLFW_KEY_1, 77},
    {GLFW_KEY_2, 78},
    {GLFW_KEY_3, 79},
    {GLFW_KEY_4, 80},
    {GLFW_KEY_5, 81},
    {GLFW_KEY_6, 82},
    {GLFW_KEY_7, 83},
    {GLFW_KEY_8, 84},
    {GLFW_KEY_9, 85},
    {GLFW_KEY_SEMICOLON, 87},
    {GLFW_KEY_EQUAL, 89},
    {GLFW_KEY_A, 124},
    {GLFW_KEY_B, 125},
    {GLFW_KEY_C, 126},
    {GLFW_KEY_D, 127},
    {GLFW_KEY_E, 128},
    {GLFW_KEY_F, 129},
    {GLFW_KEY_G, 130},
    {GLFW_KEY_H, 131},
    {GLFW_KEY_I, 132},
    {GLFW_KEY_J, 133},
    {GLFW_KEY_K, 134},
    {GLFW_KEY_L, 135},
    {GLFW_KEY_M, 136},
    {GLFW_KEY_N, 137},
    {GLFW_KEY_O, 138},
    {GLFW_KEY_P, 139},
    {GLFW_KEY_Q, 140},
    {GLFW_KEY_R, 141},
    {GLFW_KEY_S, 142},
    {GLFW_KEY_T, 143},
    {GLFW_KEY_U, 144},
    {GLFW_KEY_V, 145},
    {GLFW_KEY_W, 146},
    {GLFW_KEY_X, 147},
    {GLFW_KEY_Y, 148},
    {GLFW_KEY_Z, 149},
    {GLFW_KEY_LEFT_BRACKET, 119},
    {GLFW_KEY_BACKSLASH, 120},
    {GLFW_KEY_RIGHT_BRACKET, 121},
    {GLFW_KEY_GRAVE_ACCENT, 123},
    {GLFW_KEY_WORLD_1, 123},
    {GLFW_KEY_WORLD_2, 0},
    {GLFW_KEY_ESCAPE, 6},
    {GLFW_KEY_ENTER, 164},
    {GLFW_KEY_TAB, 8},
    {GLFW_KEY_BACKSPACE, 7},
    {GLFW_KEY_INSERT, 20},
    {GLFW_KEY_DELETE, 23},
    {GLFW_KEY_RIGHT, 27},
    {GLFW_KEY_LEFT, 26},
    {GLFW_KEY_DOWN, 29},
    {GLFW_KEY_UP, 28},
    {GLFW_KEY_PAGE_UP, 22},
    {GLFW_KEY_PAGE_DOWN, 25},
    {GLFW_KEY_HOME, 21},
    {GLFW_KEY_END, 24},
    {GLFW_KEY_CAPS_LOCK, 11},
    {GLFW_KEY_SCROLL_LOCK, 2},
    {GLFW_KEY_NUM_LOCK, 30},
    {GLFW_KEY_PRINT_SCREEN, 3},
    {GLFW_KEY_PAUSE, 1},
    {GLFW_KEY_F1, 47},
    {GLFW_KEY_F2, 48},
    {GLFW_KEY_F3, 49},
    {GLFW_KEY_F4, 50},
    {GLFW_KEY_F5, 51},
    {GLFW_KEY_F6, 52},
    {GLFW_KEY_F7, 53},
    {GLFW_KEY_F8, 54},
    {GLFW_KEY_F9, 55},
    {GLFW_KEY_F10, 56},
    {GLFW_KEY_F11, 57},
    {GLFW_KEY_F12, 58},
    {GLFW_KEY_F13, 0},
    {GLFW_KEY_F14, 0},
    {GLFW_KEY_F15, 0},
    {GLFW_KEY_F16, 0},
    {GLFW_KEY_F17, 0},
    {GLFW_KEY_F18, 0},
    {GLFW_KEY_F19, 0},
    {GLFW_KEY_F20, 0},
    {GLFW_KEY_F21, 0},
    {GLFW_KEY_F22, 0},
    {GLFW_KEY_F23, 0},
    {GLFW_KEY_F24, 0},
    {GLFW_KEY_F25, 0},
    {GLFW_KEY_KP_0, 76},
    {GLFW_KEY_KP_1, 77},
    {GLFW_KEY_KP_2, 78},
    {GLFW_KEY_KP_3, 79},
    {GLFW_KEY_KP_4, 80},
    {GLFW_KEY_KP_5, 81},
    {GLFW_KEY_KP_6, 82},
    {GLFW_KEY_KP_7, 83},
    {GLFW_KEY_KP_8, 84},
    {GLFW_KEY_KP_9, 85},
    {GLFW_KEY_KP_DECIMAL, 74},
    {GLFW_KEY_KP_DIVIDE, 34},
    {GLFW_KEY_KP_MULTIPLY, 33},
    {GLFW_KEY_KP_SUBTRACT, 32},
    {GLFW_KEY_KP_ADD, 31},
    {GLFW_KEY_KP_ENTER, 35},
    {GLFW_KEY_KP_EQUAL, 89},
    {GLFW_KEY_LEFT_SHIFT, 12},
    {GLFW_KEY_LEFT_CONTROL, 14},
    {GLFW_KEY_LEFT_ALT, 16},
    {GLFW_KEY_LEFT_SUPER, 19},
    {GLFW_KEY_RIGHT_SHIFT, 13},
    {GLFW_KEY_RIGHT_CONTROL, 15},
    {GLFW_KEY_RIGHT_ALT, 17},
    {GLFW_KEY_RIGHT_SUPER, 19},
    {GLFW_KEY_MENU, 0},
};

// Has to match the GLFW_KEY_BACKSPACE row of the table above, because onGLFWKeyCallback compares
// the mapped code with it to decide on a backward delete.
constexpr int kKeyCodeBackspace = 7;

// GLFW numbers the mouse buttons 0 to 7.
constexpr int kMouseButtonCount = GLFW_MOUSE_BUTTON_LAST + 1;

// Gives button 2 the mask 4. A number outside 0 to 7 gives 0, so testing it is false and setting
// or clearing it changes nothing, and the shift stays in range.
unsigned buttonBit(int button)
{
    return button >= 0 && button < kMouseButtonCount ? 1u << button : 0u;
}

// The map is built on the first call, so it does not depend on the order in which globals of
// different source files are initialised.
std::unordered_map<int, int>& keyCodeMap()
{
    static std::unordered_map<int, int> map;
    return map;
}

// Runs for each new view. Clearing the map also drops the zero entries that operator[] adds when a
// key outside the table is looked up.
void rebuildKeyCodeMap()
{
    std::unordered_map<int, int>& map = keyCodeMap();
    map.clear();
    map.max_load_factor(1.0f);
    for (const KeyCodeItem& item : g_keyCodeStructArray)
        map[item.glfwKeyCode] = item.keyCode;
}

// The chords of a desktop text field. Ctrl turns a caret move into a move
// by words (only sideways), Shift makes any move carry the selection.
bool editingCommandForKey(int key, int mods, IMECommand* command)
{
    const bool control = (mods & GLFW_MOD_CONTROL) != 0;
    const bool shift = (mods & GLFW_MOD_SHIFT) != 0;
    struct Chord
    {
        int key;
        IMECommand plain;
        IMECommand select;
    };
    static const Chord kMoves[] = {
        {GLFW_KEY_LEFT, IMECommand::MoveLeft, IMECommand::SelectLeft},
        {GLFW_KEY_RIGHT, IMECommand::MoveRight, IMECommand::SelectRight},
        {GLFW_KEY_HOME, IMECommand::MoveToLineStart, IMECommand::SelectToLineStart},
        {GLFW_KEY_END, IMECommand::MoveToLineEnd, IMECommand::SelectToLineEnd},
        {GLFW_KEY_UP, IMECommand::MoveUp, IMECommand::SelectUp},
        {GLFW_KEY_DOWN, IMECommand::MoveDown, IMECommand::SelectDown},
    };
    static const Chord kWordMoves[] = {
        {GLFW_KEY_LEFT, IMECommand::MoveWordLeft, IMECommand::SelectWordLeft},
        {GLFW_KEY_RIGHT, IMECommand::MoveWordRight, IMECommand::SelectWordRight},
    };
    // With Ctrl held only the word table is searched: Ctrl+Shift+Left gives SelectWordLeft, while
    // Ctrl+Home matches neither this table nor the commands below and returns false.
    const Chord* moves = control ? kWordMoves : kMoves;
    const size_t moveCount = control ? std::size(kWordMoves) : std::size(kMoves);
    for (size_t i = 0; i < moveCount; ++i)
    {
        if (moves[i].key == key)
        {
            *command = shift ? moves[i].select : moves[i].plain;
            return true;
        }
    }
    struct Plain
    {
        int key;
        bool control;
        IMECommand command;
    };
    static const Plain kCommands[] = {
        {GLFW_KEY_ENTER, false, IMECommand::InsertNewline}, {GLFW_KEY_KP_ENTER, false, IMECommand::InsertNewline},
        {GLFW_KEY_ESCAPE, false, IMECommand::Cancel},       {GLFW_KEY_DELETE, false, IMECommand::DeleteForward},
        {GLFW_KEY_V, true, IMECommand::Paste},              {GLFW_KEY_C, true, IMECommand::Copy},
        {GLFW_KEY_X, true, IMECommand::Cut},                {GLFW_KEY_A, true, IMECommand::SelectAll},
    };
    for (const Plain& plain : kCommands)
    {
        // Entries without the control flag match with or without Ctrl, so Ctrl+Enter still inserts
        // a newline. The letters need Ctrl; without it they are ordinary text, which arrives
        // through onGLFWCharCallback.
        if (plain.key == key && (!plain.control || control))
        {
            *command = plain.command;
            return true;
        }
    }
    // The command is left untouched here, so a caller may use it only after a true result.
    return false;
}

// Without a dispatcher the event is dropped. The callers build their events on the stack, so an
// event lives no longer than this call.
void dispatchEvent(Event* event)
{
    if (EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher())
        dispatcher->dispatchEvent(event);
}

bool nearlyEqual(float a, float b)
{
    // A NaN on either side compares as not equal.
    return std::fabs(a - b) <= kEpsilon;
}

} // namespace

// The view that the static callbacks forward to. The constructor sets it, so a newer view takes
// over from an older one; while it is null the forwarders ignore what GLFW reports.
GLViewImpl* GLFWEventHandler::_view = nullptr;

// Creation

GLViewImpl* GLViewImpl::create(const std::string& viewName)
{
    return createWithRect(viewName, Rect(0, 0, 960, 640), 1.0f);
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, Rect rect, float frameZoomFactor)
{
    GLViewImpl* view = new (std::nothrow) GLViewImpl(true);
    if (view && view->initWithRect(viewName, rect, frameZoomFactor))
    {
        view->autorelease();
        return view;
    }
    // A failed init ends here: the destructor destroys a window that was already made and shuts
    // GLFW down if this view started it. After a failed allocation the pointer is null and delete
    // does nothing.
    delete view;
    return nullptr;
}

GLViewImpl* GLViewImpl::createWithFullScreen(const std::string& viewName)
{
    GLViewImpl* view = new (std::nothrow) GLViewImpl(true);
    if (view && view->initWithFullScreen(viewName))
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

GLViewImpl* GLViewImpl::createWithFullScreen(const std::string& viewName, const GLFWvidmode& videoMode,
                                             GLFWmonitor* monitor)
{
    GLViewImpl* view = new (std::nothrow) GLViewImpl(true);
    if (view && view->initWithFullscreen(viewName, videoMode, monitor))
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

GLViewImpl::GLViewImpl(bool initglfw)
    : _captured(false)
    , _supportTouch(false)
    , _isInRetinaMonitor(false)
    , _isRetinaEnabled(false)
    , _retinaFactor(1)
    , _frameZoomFactor(1.0f)
    , _mainWindow(nullptr)
    , _monitor(nullptr)
    , _mouseX(0.0f)
    , _mouseY(0.0f)
    , _ownsGLFW(false)
    , _alertSheet(std::make_unique<AlertSheet>())
    , _sceneButtons(0)
    , _alertButtons(0)
{
    _viewName = "kiln";
    rebuildKeyCodeMap();
    // Registration and the error callback come before glfwInit, so that an error during start-up
    // is already kept in _glfwError, from where initWithRect adds it to its message.
    GLFWEventHandler::setGLViewImpl(this);
    if (initglfw)
    {
        glfwSetErrorCallback(GLFWEventHandler::onGLFWError);
        // Stays false when glfwInit fails or was not asked for. Window creation, event polling and
        // glfwTerminate all depend on it.
        _ownsGLFW = glfwInit() == GLFW_TRUE;
    }
}

GLViewImpl::~GLViewImpl()
{
    // The alert's GL objects go before the window takes its context along.
    _alertSheet->clear();
    // A view created later may have registered itself in the meantime, and its registration must
    // survive this one's end.
    if (GLFWEventHandler::getGLViewImpl() == this)
        GLFWEventHandler::setGLViewImpl(nullptr);
    if (_mainWindow)
    {
        // Has to happen before glfwTerminate, which invalidates the window handles. After end()
        // the handle is already null, and glfwTerminate destroys the window that is left.
        glfwDestroyWindow(_mainWindow);
        _mainWindow = nullptr;
    }
    if (_ownsGLFW)
        glfwTerminate();
}

bool GLViewImpl::initWithRect(const std::string& viewName, Rect rect, float frameZoomFactor)
{
    setViewName(viewName);
    _frameZoomFactor = frameZoomFactor;

    // Hints affect only windows created afterwards, so all of them have to be set before
    // glfwCreateWindow.
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_RED_BITS, _glContextAttrs.redBits);
    glfwWindowHint(GLFW_GREEN_BITS, _glContextAttrs.greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, _glContextAttrs.blueBits);
    glfwWindowHint(GLFW_ALPHA_BITS, _glContextAttrs.alphaBits);
    glfwWindowHint(GLFW_DEPTH_BITS, _glContextAttrs.depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, _glContextAttrs.stencilBits);

    // The zoom turns frame units into window units, cut to whole numbers: a 960 x 640 frame at
    // zoom 0.5 asks for a window of 480 x 320.
    const int neededWidth = static_cast<int>(rect.size.width * _frameZoomFactor);
    const int neededHeight = static_cast<int>(rect.size.height * _frameZoomFactor);
    // _monitor is null for an ordinary window. The full-screen variants set it before they call
    // this method, and GLFW then makes the window full screen on that monitor.
    _mainWindow = _ownsGLFW ? glfwCreateWindow(neededWidth, neededHeight, _viewName.c_str(), _monitor, nullptr)
                            : nullptr;
    if (!_mainWindow)
    {
        std::string message = "Can't create window";
        if (!_glfwError.empty())
        {
            message.append("\nMore info: \n");
            message.append(_glfwError);
        }
        MessageBox(message.c_str(), "Error launch application");
        return false;
    }

    int realWidth = 0;
    int realHeight = 0;
    glfwGetWindowSize(_mainWindow, &realWidth, &realHeight);
    // The system may grant another size than asked for, and the frame then follows the window:
    // 1600 units at zoom 2 make a frame 800 wide. A side that came out as asked keeps its exact
    // value, free of the truncation above.
    if (realWidth != neededWidth)
        rect.size.width = realWidth / _frameZoomFactor;
    if (realHeight != neededHeight)
        rect.size.height = realHeight / _frameZoomFactor;

    // The GL calls below, glGetString among them, need a current context.
    glfwMakeContextCurrent(_mainWindow);
    glfwSetMouseButtonCallback(_mainWindow, GLFWEventHandler::onGLFWMouseCallBack);
    glfwSetCursorPosCallback(_mainWindow, GLFWEventHandler::onGLFWMouseMoveCallBack);
    glfwSetScrollCallback(_mainWindow, GLFWEventHandler::onGLFWMouseScrollCallback);
    glfwSetCharCallback(_mainWindow, GLFWEventHandler::onGLFWCharCallback);
    glfwSetKeyCallback(_mainWindow, GLFWEventHandler::onGLFWKeyCallback);
    glfwSetWindowPosCallback(_mainWindow, GLFWEventHandler::onGLFWWindowPosCallback);
    glfwSetFramebufferSizeCallback(_mainWindow, GLFWEventHandler::onGLFWframebuffersize);
    glfwSetWindowSizeCallback(_mainWindow, GLFWEventHandler::onGLFWWindowSizeFunCallback);
    glfwSetWindowIconifyCallback(_mainWindow, GLFWEventHandler::onGLFWWindowIconifyCallback);
    glfwSetWindowRefreshCallback(_mainWindow, GLFWEventHandler::onGLFWWindowRefreshCallback);

    // Needs the window to exist, because updateFrameSize reads its sizes to detect a high-density
    // display and may resize it.
    setFrameSize(rect.size.width, rect.size.height);

    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString returns null when it fails. That is handled like a version that is too old, with
    // an empty version in the message.
    if (!version || utils::atof(version) < 1.5)
    {
        char message[256];
        std::snprintf(message, sizeof(message),
                      "OpenGL 1.5 or higher is required (your version is %s). Please upgrade the driver of your "
                      "video card.",
                      version ? version : "");
        MessageBox(message, "OpenGL version too old");
        return false;
    }
    // Lets vertex programs set the size of points.
    glEnable(GL_PROGRAM_POINT_SIZE);
    return true;
}

bool GLViewImpl::initWithFullScreen(const std::string& viewName)
{
    if (!_ownsGLFW)
        return false;
    // The monitor queries need an initialised GLFW, hence the check above. Keeping the monitor in
    // the member is what makes initWithRect open a full-screen window.
    _monitor = glfwGetPrimaryMonitor();
    if (!_monitor)
        return false;
    // The returned mode belongs to GLFW and must not be freed. Its width and height become the
    // window's size, so the monitor keeps its current resolution.
    const GLFWvidmode* videoMode = glfwGetVideoMode(_monitor);
    if (!videoMode)
        return false;
    return initWithRect(viewName, Rect(0, 0, static_cast<float>(videoMode->width), static_cast<float>(videoMode->height)),
                        1.0f);
}

bool GLViewImpl::initWithFullscreen(const std::string& viewname, const GLFWvidmode& videoMode, GLFWmonitor* monitor)
{
    _monitor = monitor;
    if (!_monitor)
        return false;
    // Applies only to full-screen windows. initWithRect does not set this hint, so the value given
    // here still holds when the window is created.
    glfwWindowHint(GLFW_REFRESH_RATE, videoMode.refreshRate);
    glfwWindowHint(GLFW_RED_BITS, videoMode.redBits);
    glfwWindowHint(GLFW_BLUE_BITS, videoMode.blueBits);
    glfwWindowHint(GLFW_GREEN_BITS, videoMode.greenBits);
    return initWithRect(viewname, Rect(0, 0, static_cast<float>(videoMode.width), static_cast<float>(videoMode.height)),
                        1.0f);
}

// Window

void GLViewImpl::end()
{
    // Its GL objects go while the window's context is still current.
    _alertSheet->clear();
    if (_mainWindow)
    {
        // The window is only marked for closing. Dropping the handle makes isOpenGLReady false and
        // windowShouldClose true at once. The release that follows may delete the view, so it has
        // to stay the last step.
        glfwSetWindowShouldClose(_mainWindow, GLFW_TRUE);
        _mainWindow = nullptr;
    }
    // The director's reference.
    release();
}

bool GLViewImpl::isOpenGLReady()
{
    return _mainWindow != nullptr;
}

bool GLViewImpl::windowShouldClose()
{
    // A missing window counts as closed, so a loop that asks this stops once end() has dropped the
    // handle.
    return !_mainWindow || glfwWindowShouldClose(_mainWindow);
}

void GLViewImpl::swapBuffers()
{
    if (_mainWindow)
        glfwSwapBuffers(_mainWindow);
}

void GLViewImpl::pollEvents()
{
    // Pending input reaches the callbacks further down from inside this call.
    if (_ownsGLFW)
        glfwPollEvents();
    // An alert that appeared since the last input takes it over before the
    // scene's timers see another frame with something held down.
    alertTakesInput();
}

// There is nothing to open or close: onGLFWCharCallback passes typed characters on whatever was
// asked for here.
void GLViewImpl::setIMEKeyboardState(bool /*open*/)
{
}

void GLViewImpl::setCursorVisible(bool isVisible)
{
    if (_mainWindow)
        glfwSetInputMode(_mainWindow, GLFW_CURSOR, isVisible ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN);
}

void* GLViewImpl::getCocoaWindow()
{
    if (!_mainWindow)
        return nullptr;
    // An X11 window is an integer id, not an address. It is carried in the pointer and has to be
    // cast back to an integer, never dereferenced.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(glfwGetX11Window(_mainWindow)));
}

void GLViewImpl::renderAlerts(Renderer* renderer)
{
    // The first call after an alert has closed frees what the sheet still holds.
    if (!_alertSheet->isShowing())
    {
        _alertSheet->clear();
        return;
    }
    // The window's own units and pixels; without a window, the size the
    // window size update would give it.
    Size windowSize(_screenSize.width * windowScale(), _screenSize.height * windowScale());
    float pixelsPerUnit = 1.0f;
    if (_mainWindow)
    {
        int width = 0;
        int height = 0;
        int frameBufferWidth = 0;
        int frameBufferHeight = 0;
        glfwGetWindowSize(_mainWindow, &width, &height);
        glfwGetFramebufferSize(_mainWindow, &frameBufferWidth, &frameBufferHeight);
        // Leaves before the division by the width below, and there would be no area to draw on
        // anyway.
        if (width <= 0 || height <= 0)
            return;
        windowSize = Size(static_cast<float>(width), static_cast<float>(height));
        // A window 800 units wide with a frame buffer of 1600 pixels gives 2 pixels per unit.
        pixelsPerUnit = static_cast<float>(frameBufferWidth) / width;
    }
    _alertSheet->render(renderer, windowSize, pixelsPerUnit);
}

// Sizes

void GLViewImpl::setFrameZoomFactor(float zoomFactor)
{
    if (std::fabs(_frameZoomFactor - zoomFactor) < kEpsilon)
        return;
    // The frame size stays as it is and the window changes: a frame 960 wide goes from 960 to 480
    // window units when the zoom goes from 1 to 0.5.
    _frameZoomFactor = zoomFactor;
    updateFrameSize();
}

void GLViewImpl::setFrameSize(float width, float height)
{
    // The base has to take the new size first, because updateFrameSize works the window size out
    // from _screenSize.
    GLView::setFrameSize(width, height);
    updateFrameSize();
}

void GLViewImpl::enableRetina(bool enabled)
{
    _isRetinaEnabled = enabled;
    _retinaFactor = enabled ? 1 : 2;
    updateFrameSize();
}

float GLViewImpl::windowScale() const
{
    // On a high-density display the window holds half as many units as the
    // frame buffer has pixels.
    const float density = _isInRetinaMonitor ? 0.5f : 1.0f;
    // Converts frame units to window units. At zoom 1 on a high-density display, a retina factor
    // of 2 gives 0.5 * 2 = 1, so a frame 960 wide fills 960 units; a factor of 1 gives 0.5, so it
    // fills 480 units backed by 960 pixels.
    return density * _retinaFactor * _frameZoomFactor;
}

void GLViewImpl::updateFrameSize()
{
    // Written as a negated test so that a NaN size is turned away along with zero and negative
    // ones.
    if (!(_screenSize.width > 0 && _screenSize.height > 0))
        return;
    if (!_mainWindow)
        return;

    int w = 0;
    int h = 0;
    glfwGetWindowSize(_mainWindow, &w, &h);
    int frameBufferW = 0;
    int frameBufferH = 0;
    glfwGetFramebufferSize(_mainWindow, &frameBufferW, &frameBufferH);

    // A window of 480 x 320 units with a frame buffer of 960 x 640 pixels is on a high-density
    // display. Both axes must be exactly double; a ratio such as 1.5 counts as normal density.
    if (frameBufferW == 2 * w && frameBufferH == 2 * h)
    {
        _retinaFactor = _isRetinaEnabled ? 1 : 2;
        _isInRetinaMonitor = true;
    }
    else
    {
        if (_isInRetinaMonitor)
            _retinaFactor = 1;
        _isInRetinaMonitor = false;
    }
    // windowScale() reads the density flag and the retina factor, so this has to come after both
    // are settled above.
    const int windowW = static_cast<int>(_screenSize.width * windowScale());
    const int windowH = static_cast<int>(_screenSize.height * windowScale());
    // Setting the size the window already has would only echo a resize.
    if (windowW != w || windowH != h)
        glfwSetWindowSize(_mainWindow, windowW, windowH);
}

void GLViewImpl::setViewPortInPoints(float x, float y, float w, float h)
{
    // Design units go to frame units through the scale and the viewport origin, then to pixels
    // through this factor. With scale 2, origin 10 and factor 1, x = 5 lands on pixel 20. The
    // density part of windowScale() is left out because GL counts pixels, not window units.
    const float factor = _retinaFactor * _frameZoomFactor;
    Camera::setDefaultViewport(experimental::Viewport((x * _scaleX + _viewPortRect.origin.x) * factor,
                                                      (y * _scaleY + _viewPortRect.origin.y) * factor,
                                                      w * _scaleX * factor, h * _scaleY * factor));
}

void GLViewImpl::setScissorInPoints(float x, float y, float w, float h)
{
    // The same mapping as in setViewPortInPoints, except that glScissor takes whole pixels, so
    // fractions are cut off.
    const float factor = _retinaFactor * _frameZoomFactor;
    glScissor(static_cast<GLint>((x * _scaleX + _viewPortRect.origin.x) * factor),
              static_cast<GLint>((y * _scaleY + _viewPortRect.origin.y) * factor),
              static_cast<GLsizei>(w * _scaleX * factor), static_cast<GLsizei>(h * _scaleY * factor));
}

Rect GLViewImpl::getScissorRect() const
{
    GLfloat box[4] = {};
    glGetFloatv(GL_SCISSOR_BOX, box);
    // Undoes setScissorInPoints in reverse order, first the factor, then the origin, then the
    // scale: with origin 10, scale 2 and factor 1, pixel 20 gives 5 again. Fractions cut off when
    // the box was set do not come back.
    const float factor = _retinaFactor * _frameZoomFactor;
    return Rect((box[0] / factor - _viewPortRect.origin.x) / _scaleX,
                (box[1] / factor - _viewPortRect.origin.y) / _scaleY, box[2] / factor / _scaleX,
                box[3] / factor / _scaleY);
}

// Callbacks

void GLViewImpl::onGLFWError(int errorID, const char* errorDesc)
{
    char text[512];
    // Longer texts are cut to fit and still terminated. Each error replaces the one before, so the
    // message box in initWithRect shows the latest.
    std::snprintf(text, sizeof(text), "GLFWError #%d Happen, %s", errorID, errorDesc ? errorDesc : "");
    _glfwError = text;
}

Vec2 GLViewImpl::cursorInDesign() const
{
    // The mouse position counts down from the top, design coordinates count up from the bottom, so
    // y is measured from the viewport's far edge. With origin 0, height 640 and scale 2, a mouse y
    // of 600 gives 20.
    return Vec2((_mouseX - _viewPortRect.origin.x) / _scaleX,
                (_viewPortRect.origin.y + _viewPortRect.size.height - _mouseY) / _scaleY);
}

void GLViewImpl::dispatchMouse(int mouseEventType, int button, float scrollX, float scrollY)
{
    // The callers pass 1 for a press, 2 for a release, 3 for a move and 4 for scrolling. Only type
    // 4 carries scroll data, and a negative button leaves the event's button unset.
    EventMouse event(static_cast<EventMouse::MouseEventType>(mouseEventType));
    const Vec2 cursor = cursorInDesign();
    event.setCursorPosition(cursor.x, cursor.y);
    if (button >= 0)
        event.setMouseButton(button);
    if (mouseEventType == 4)
        event.setScrollData(scrollX, scrollY);
    dispatchEvent(&event);
}

bool GLViewImpl::alertTakesInput()
{
    // This is a test with a side effect: when an alert is showing, whatever the scene still holds
    // is let go before the caller learns that the input is not for the scene. Repeated calls find
    // nothing left to release.
    if (!_alertSheet->isShowing())
        return false;
    releaseSceneInput();
    return true;
}

void GLViewImpl::releaseSceneInput()
{
    // Each piece is taken off its list before its event goes out, so a
    // listener that shows another alert meanwhile changes nothing here.
    if (_captured)
    {
        _captured = false;
        // The mouse acts as touch 0 throughout. The touch is cancelled, not ended, so the scene
        // does not take it for a finished tap.
        intptr_t id = 0;
        handleTouchesCancel(1, &id, &_mouseX, &_mouseY);
    }
    for (int button = 0; button < kMouseButtonCount; ++button)
    {
        const unsigned bit = buttonBit(button);
        if ((_sceneButtons & bit) == 0)
            continue;
        // The scene gets its release now. With the bit moved to _alertButtons, a later release of
        // the real button goes to the sheet and does not reach the scene a second time.
        _sceneButtons &= ~bit;
        _alertButtons |= bit;
        dispatchMouse(2, button, 0.0f, 0.0f);
    }
    while (!_sceneKeys.empty())
    {
        // The first key is looked up afresh on each round, because a listener may change the set
        // while the event is out and a kept iterator could become invalid.
        const int key = *_sceneKeys.begin();
        _sceneKeys.erase(_sceneKeys.begin());
        _alertKeys.insert(key);
        EventKeyboard event(static_cast<EventKeyboard::KeyCode>(keyCodeMap()[key]), false);
        dispatchEvent(&event);
    }
}

void GLViewImpl::redrawUnderAlert()
{
    // The alert's button follows the pointer and the keys.
    if (_alertSheet->isShowing())
        Director::getInstance()->setNeedsRedraw();
}

void GLViewImpl::onGLFWMouseCallBack(GLFWwindow* /*window*/, int button, int action, int /*modify*/)
{
    redrawUnderAlert();
    const unsigned bit = buttonBit(button);
    // Comes before the question whether an alert is showing: a press may have closed the alert,
    // and its release must still go to the sheet, not to the scene.
    if (action == GLFW_RELEASE && (_alertButtons & bit) != 0)
    {
        _alertButtons &= ~bit;
        _alertSheet->mouseButton(button, false);
        return;
    }
    if (alertTakesInput())
    {
        if (action == GLFW_PRESS)
        {
            _alertButtons |= bit;
            _alertSheet->mouseButton(button, true);
        }
        return;
    }

    // Recorded before any event goes out, so that if a listener shows an alert, releaseSceneInput
    // already finds this button among those held.
    if (action == GLFW_PRESS)
        _sceneButtons |= bit;
    else if (action == GLFW_RELEASE)
        _sceneButtons &= ~bit;
    if (button == GLFW_MOUSE_BUTTON_LEFT)
    {
        if (action == GLFW_PRESS)
        {
            _captured = true;
            // With a zero viewport rectangle any position starts a touch. Otherwise only a press
            // inside it does, so a press on the borders around the viewport begins none.
            if (_viewPortRect.equals(Rect::ZERO) || _viewPortRect.containsPoint(Vec2(_mouseX, _mouseY)))
            {
                intptr_t id = 0;
                handleTouchesBegin(1, &id, &_mouseX, &_mouseY);
            }
        }
        else if (action == GLFW_RELEASE && _captured)
        {
            _captured = false;
            intptr_t id = 0;
            handleTouchesEnd(1, &id, &_mouseX, &_mouseY);
        }
    }

    // Listeners get the touch before the mouse event. The mouse event goes out for all buttons and
    // also outside the viewport.
    if (action == GLFW_PRESS)
        dispatchMouse(1, button, 0.0f, 0.0f);
    else if (action == GLFW_RELEASE)
        dispatchMouse(2, button, 0.0f, 0.0f);
}

void GLViewImpl::onGLFWMouseMoveCallBack(GLFWwindow* window, double x, double y)
{
    redrawUnderAlert();
    _mouseX = static_cast<float>(x) / _frameZoomFactor;
    _mouseY = static_cast<float>(y) / _frameZoomFactor;
    // Together with the division by the zoom this undoes windowScale(). With the retina factor at
    // 1 the window has half the frame's units, so x = 240 in a window 480 wide is 480 in a frame
    // of 960.
    if (_isInRetinaMonitor && _retinaFactor == 1)
    {
        _mouseX *= 2;
        _mouseY *= 2;
    }
    // The sheet works in the window units GLFW reports.
    _alertSheet->setCursor(Vec2(static_cast<float>(x), static_cast<float>(y)));
    // The position is updated before this return, so it is current when the alert closes and the
    // scene gets its next press.
    if (alertTakesInput())
        return;

    if (_captured)
    {
        intptr_t id = 0;
        handleTouchesMove(1, &id, &_mouseX, &_mouseY);
    }

    int button = -1;
    if (window)
    {
        // A move reports one button only, the first one held in this order. With left and middle
        // both down it is left; with none of the three it stays -1.
        const int buttons[] = {GLFW_MOUSE_BUTTON_LEFT, GLFW_MOUSE_BUTTON_RIGHT, GLFW_MOUSE_BUTTON_MIDDLE};
        for (int candidate : buttons)
        {
            if (glfwGetMouseButton(window, candidate) == GLFW_PRESS)
            {
                button = candidate;
                break;
            }
        }
    }
    dispatchMouse(3, button, 0.0f, 0.0f);
}

void GLViewImpl::onGLFWMouseScrollCallback(GLFWwindow* /*window*/, double x, double y)
{
    if (alertTakesInput())
        return;
    // Only y changes its sign: an offset of 1 from GLFW reaches listeners as -1. The -1 in front
    // means that no button is involved.
    dispatchMouse(4, -1, static_cast<float>(x), -static_cast<float>(y));
}

void GLViewImpl::onGLFWKeyCallback(GLFWwindow* /*window*/, int key, int /*scancode*/, int action, int mods)
{
    redrawUnderAlert();
    // Repeats and the release of a key pressed for the alert stay with it,
    // even when the press closed it.
    if (_alertKeys.count(key) != 0)
    {
        // Once the key is up it is free again, and its next press is judged anew.
        if (action == GLFW_RELEASE)
            _alertKeys.erase(key);
        return;
    }
    if (alertTakesInput())
    {
        if (action == GLFW_PRESS)
        {
            _alertKeys.insert(key);
            _alertSheet->keyPressed(key);
        }
        return;
    }

    // A key missing from the table is entered as "no key" on first sight.
    const int keyCode = keyCodeMap()[key];
    // The set holds GLFW keys, not mapped codes, because several keys share a code. The 0 of the
    // main row and of the keypad both map to 76, yet each needs its own release.
    if (action == GLFW_PRESS)
        _sceneKeys.insert(key);
    else if (action == GLFW_RELEASE)
        _sceneKeys.erase(key);
    // A repeat sends no keyboard event, but it does go on to text input below, so holding
    // Backspace keeps deleting.
    if (action == GLFW_PRESS || action == GLFW_RELEASE)
    {
        EventKeyboard event(static_cast<EventKeyboard::KeyCode>(keyCode), action == GLFW_PRESS);
        dispatchEvent(&event);
    }
    if (action != GLFW_PRESS && action != GLFW_REPEAT)
        return;
    // GLFW types no character for these keys, so text input hears them here.
    IMEDispatcher* ime = IMEDispatcher::sharedDispatcher();
    // Only a starting value. It is never sent as it stands, since dispatchCommand runs only after
    // editingCommandForKey has stored a match.
    IMECommand command = IMECommand::Cancel;
    if (keyCode == kKeyCodeBackspace)
        ime->dispatchDeleteBackward();
    else if (editingCommandForKey(key, mods, &command))
        ime->dispatchCommand(command);
}

void GLViewImpl::onGLFWCharCallback(GLFWwindow* /*window*/, unsigned int character)
{
    if (alertTakesInput())
        return;
    std::u16string wideString;
    // Zero and values above 0x10FFFF match neither branch and leave the string empty.
    if (character > 0xFFFF && character <= 0x10FFFF)
    {
        // Beyond the basic plane a character takes a surrogate pair.
        const unsigned int offset = character - 0x10000;
        // For 0x1F600 the offset is 0xF600: the upper bits give 0xD83D here and the lower ten give
        // 0xDE00 on the next line.
        wideString.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
        wideString.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
    else if (character != 0 && character <= 0xFFFF)
    {
        wideString.push_back(static_cast<char16_t>(character));
    }
    std::string utf8String;
    StringUtils::UTF16ToUTF8(wideString, utf8String);
    IMEDispatcher::sharedDispatcher()->dispatchInsertText(utf8String.c_str(), utf8String.size());
}

void GLViewImpl::onGLFWframebuffersize(GLFWwindow* window, int w, int h)
{
    Director::getInstance()->setNeedsRedraw();
    // A size of zero would make the divisions below run by zero.
    if (w <= 0 || h <= 0)
        return;
    // Compares the pixels expected with the pixels present. A frame 960 wide at factor 1 and zoom
    // 1 with 1920 pixels gives 0.5, so the window has come to a high-density display. At retina
    // factor 2 with 960 pixels it gives 2, so it has left one.
    const float factorX = _screenSize.width / w * _retinaFactor * _frameZoomFactor;
    const float factorY = _screenSize.height / h * _retinaFactor * _frameZoomFactor;
    if (nearlyEqual(factorX, 0.5f) && nearlyEqual(factorY, 0.5f))
    {
        _isInRetinaMonitor = true;
        _retinaFactor = _isRetinaEnabled ? 1 : 2;
    }
    else if (nearlyEqual(factorX, 2.0f) && nearlyEqual(factorY, 2.0f))
    {
        _isInRetinaMonitor = false;
        _retinaFactor = 1;
    }
    else
    {
        // Any other ratio is no change of density, and the flags and the window stay as they are.
        return;
    }
    if (window)
    {
        // windowScale() already uses the density flag and factor set above, so this must not move
        // ahead of them.
        glfwSetWindowSize(window, static_cast<int>(_screenSize.width * windowScale()),
                          static_cast<int>(_screenSize.height * windowScale()));
    }
}

void GLViewImpl::onGLFWWindowSizeFunCallback(GLFWwindow* /*window*/, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // The design size and policy are copied before setFrameSize, so the values applied again below
    // are those in force before the resize.
    const Size designSize = _designResolutionSize;
    const ResolutionPolicy policy = _resolutionPolicy;
    // The window reports window units; the frame is kept in frame units, so
    // that the window size update sets exactly the size reported here.
    const float scale = windowScale();
    // At scale 0.5 a window 1200 units wide makes a frame of 2400. updateFrameSize turns that back
    // into 1200 and has nothing to set, which keeps the resize from echoing.
    setFrameSize(width / scale, height / scale);
    // With a policy in place, the same design size is fitted to the new frame first, and only then
    // is the director told to set its viewport.
    if (policy != ResolutionPolicy::UNKNOWN)
    {
        setDesignResolutionSize(designSize.width, designSize.height, policy);
        Director::getInstance()->setViewport();
    }
}

// GLFWEventHandler

void GLFWEventHandler::onGLFWError(int errorID, const char* errorDesc)
{
    // GLFW can report an error at a time when no view is registered; it is then dropped.
    if (_view)
        _view->onGLFWError(errorID, errorDesc);
}

void GLFWEventHandler::onGLFWMouseCallBack(GLFWwindow* window, int button, int action, int modify)
{
    if (_view)
        _view->onGLFWMouseCallBack(window, button, action, modify);
}

void GLFWEventHandler::onGLFWMouseMoveCallBack(GLFWwindow* window, double x, double y)
{
    if (_view)
        _view->onGLFWMouseMoveCallBack(window, x, y);
}

void GLFWEventHandler::onGLFWMouseScrollCallback(GLFWwindow* window, double x, double y)
{
    if (_view)
        _view->onGLFWMouseScrollCallback(window, x, y);
}

void GLFWEventHandler::onGLFWKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    if (_view)
        _view->onGLFWKeyCallback(window, key, scancode, action, mods);
}

void GLFWEventHandler::onGLFWCharCallback(GLFWwindow* window, unsigned int character)
{
    if (_view)
        _view->onGLFWCharCallback(window, character);
}

void GLFWEventHandler::onGLFWWindowPosCallback(GLFWwindow* /*window*/, int /*x*/, int /*y*/)
{
    // Does not involve the view: a moved window only has the director set its viewport again.
    Director::getInstance()->setViewport();
}

void GLFWEventHandler::onGLFWframebuffersize(GLFWwindow* window, int w, int h)
{
    if (_view)
        _view->onGLFWframebuffersize(window, w, h);
}

void GLFWEventHandler::onGLFWWindowSizeFunCallback(GLFWwindow* window, int width, int height)
{
    if (_view)
        _view->onGLFWWindowSizeFunCallback(window, width, height);
}

void GLFWEventHandler::onGLFWWindowRefreshCallback(GLFWwindow* /*window*/)
{
    // The window's contents were lost (uncovered, mapped again): draw them anew.
    Director::getInstance()->setNeedsRedraw();
}

void GLFWEventHandler::onGLFWWindowIconifyCallback(GLFWwindow* /*window*/, int iconified)
{
    Director::getInstance()->setNeedsRedraw();
    Application* application = Application::getInstance();
    if (!application)
        return;
    // Minimising counts as going to the background and restoring as coming back. Without an
    // application only the redraw above is requested.
    if (iconified == GLFW_TRUE)
        application->applicationDidEnterBackground();
    else
        application->applicationWillEnterForeground();
}

} // namespace kiln
