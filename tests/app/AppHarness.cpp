#include "app/AppHarness.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <stdlib.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/PoolManager.h"
#include "base/Touch.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/UserDefault.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/HostServices.h"

#include "AppDelegate.h"
#include "TolvarunScene.h"

namespace tolvarun {
namespace testing {

namespace {

const char* const kHomeVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};

std::string makeScratchHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvarun-app-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
    {
        std::perror("AppHarness: mkdtemp");
        return std::string();
    }
    return buffer.data();
}

std::string plistDocument(const std::string& dictionaryBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           dictionaryBody + "</dict>\n</plist>\n";
}

// An X server resets when its last client leaves, and refuses connections
// for a moment while it does: the window of a second start in the same
// process would fail to open. One connection held for the whole process
// keeps the server from resetting.
void holdDisplayOpen()
{
    static Display* held = XOpenDisplay(nullptr);
    (void)held;
}

// Pixels of the window's frame buffer, rows from the bottom, RGBA.
struct Frame
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

} // namespace

struct AppHarness::Impl
{
    // Seconds of frames stepped, for the scene's stepped clock.
    double steppedSeconds = 0.0;
    std::string home;
    bool keepHome = false;
    bool started = false;
    // The picture the last drawn frame put on the window.
    Frame shown;
    kiln::EventListenerCustom* shownListener = nullptr;
    std::vector<std::pair<std::string, std::unique_ptr<std::string>>> savedEnvironment;
    std::unique_ptr<AppDelegate> app;

    void pointHomeAt(const std::string& path)
    {
        const std::filesystem::path root(path);
        const std::filesystem::path data = root / ".local/share";
        const std::filesystem::path config = root / ".config";
        const std::filesystem::path cache = root / ".cache";
        std::error_code ignored;
        for (const auto& dir : {data, config / "tolvarun", cache})
            std::filesystem::create_directories(dir, ignored);
        for (const char* name : kHomeVariables)
        {
            const char* value = std::getenv(name);
            savedEnvironment.emplace_back(name, value ? std::make_unique<std::string>(value) : nullptr);
        }
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }

    void restoreEnvironment()
    {
        for (const auto& [name, value] : savedEnvironment)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        savedEnvironment.clear();
    }

    // Singletons that cache paths or preferences read from the home: each
    // start reads them anew, as a new process would.
    static void forgetCachedHome()
    {
        kiln::UserDefault::destroyInstance();
        kiln::DefaultsStore::setFilePath("");
        kiln::FileUtils::destroyInstance();
    }

    kiln::GLViewImpl* view() const
    {
        auto* director = kiln::Director::getInstance();
        return static_cast<kiln::GLViewImpl*>(director->getOpenGLView());
    }

    // The views keep their touches in slots shared by every view of the
    // process, so a harness that ends with the button held would leave the
    // pointer's touch taken, and the next harness's first press would be
    // dropped as a touch already down. Cancels it, as a closed window does.
    void releaseHeldPointer()
    {
        // As the app's run does when its window closes.
        if (kiln::GLViewImpl* glView = view())
            glView->cancelHeldTouches();
    }

    // The harness alone drives the pointer. The real one's events (the
    // window mapped under it, or entering it) come in whenever the X server
    // sends them, on a busy machine after a test's own press, and moved
    // that press off what it held (a pressed icon let go a frame later).
    // The window's other events, refreshes among them, still come in.
    void shutOutRealPointer()
    {
        kiln::GLViewImpl* glView = view();
        GLFWwindow* window = glView ? glView->getWindow() : nullptr;
        if (!window)
            return;
        glfwSetCursorPosCallback(window, nullptr);
        glfwSetCursorEnterCallback(window, nullptr);
        glfwSetMouseButtonCallback(window, nullptr);
        glfwSetScrollCallback(window, nullptr);
    }

    // Design point to the window coordinates GLFW reports (origin top left).
    kiln::Vec2 toWindow(kiln::Vec2 point) const
    {
        kiln::GLViewImpl* glView = view();
        const kiln::Rect& viewport = glView->getViewPortRect();
        const float zoom = glView->getFrameZoomFactor();
        const float x = point.x * glView->getScaleX() + viewport.origin.x;
        const float y = viewport.origin.y + viewport.size.height - point.y * glView->getScaleY();
        return kiln::Vec2(x * zoom, y * zoom);
    }

    // One frame (time step 0), then what the window shows, whether the
    // frame was drawn or left out as unchanged: a picture left stale is
    // what the test sees.
    Frame renderFrame()
    {
        kiln::Director* director = kiln::Director::getInstance();
        director->setNextDeltaTime(0.0f);
        director->mainLoop();
        return shown;
    }

    // Every drawn frame's picture is read back just before its swap puts it
    // on the window; a frame left out leaves the window, and this copy, as
    // they were. (Reading the window itself would also read the windows of
    // tests running beside this one on the same display.)
    void keepShownPictures()
    {
        kiln::Director* director = kiln::Director::getInstance();
        shownListener = director->getEventDispatcher()->addCustomEventListener(
            kiln::Director::EVENT_AFTER_DRAW, [this](kiln::EventCustom*) {
                int width = 0;
                int height = 0;
                glfwGetFramebufferSize(view()->getWindow(), &width, &height);
                shown = Frame();
                if (width <= 0 || height <= 0)
                    return;
                shown.width = width;
                shown.height = height;
                shown.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, shown.pixels.data());
            });
        shownListener->retain();
    }

    void forgetShownPictures()
    {
        if (!shownListener)
            return;
        if (kiln::Director::hasInstance())
            kiln::Director::getInstance()->getEventDispatcher()->removeEventListener(shownListener);
        shownListener->release();
        shownListener = nullptr;
    }
};

AppHarness::AppHarness()
    : AppHarness(Options())
{
}

AppHarness::AppHarness(const Options& options)
    : _impl(new Impl)
{
    _impl->home = options.home.empty() ? makeScratchHome() : options.home;
    if (_impl->home.empty())
        return;
    _impl->pointHomeAt(_impl->home);
    Impl::forgetCachedHome();
    if (!options.preferences.empty())
    {
        std::ofstream out(kiln::DefaultsStore::getFilePath(), std::ios::binary | std::ios::trunc);
        out << plistDocument(options.preferences);
    }
    kiln::HostServices::setResourceDirectory(KILN_APP_RESOURCE_DIR);
    if (options.prepareHome)
        options.prepareHome(kiln::HostServices::getWritableDirectory());
    holdDisplayOpen();

    // What Application::run does before its loop.
    _impl->app = std::make_unique<AppDelegate>();
    _impl->app->initGLContextAttrs();
    _impl->started = _impl->app->applicationDidFinishLaunching() && kiln::Director::getInstance()->getOpenGLView();
    if (_impl->started)
    {
        _impl->shutOutRealPointer();
        _impl->releaseHeldPointer();
        _impl->keepShownPictures();
        // The first frame makes the scene the running one; the loop's first
        // frame has a zero time step too.
        step(0.0f);
    }
}

AppHarness::~AppHarness()
{
    kiln::Director* director = kiln::Director::getInstance();
    if (_impl->started)
        _impl->releaseHeldPointer();
    // As run ends: the director is purged in the next loop, which also ends
    // the view (and with it the window and GLFW).
    _impl->forgetShownPictures();
    director->end();
    director->mainLoop();
    _impl->app.reset();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    kiln::DefaultsStore::destroyInstance();
    kiln::HostServices::setResourceDirectory("");
    _impl->restoreEnvironment();
    Impl::forgetCachedHome();
    if (!_impl->keepHome && !_impl->home.empty() && !std::getenv("KILN_KEEP_TEST_HOME"))
    {
        std::error_code ignored;
        std::filesystem::remove_all(_impl->home, ignored);
    }
    delete _impl;
}

bool AppHarness::started() const
{
    return _impl->started;
}

TolvarunScene* AppHarness::scene() const
{
    kiln::Scene* running = runningScene();
    if (!running)
        return nullptr;
    for (kiln::Node* child : running->getChildren())
    {
        if (auto* scene = dynamic_cast<TolvarunScene*>(child))
            return scene;
    }
    return nullptr;
}

kiln::Scene* AppHarness::runningScene() const
{
    return _impl->started ? kiln::Director::getInstance()->getRunningScene() : nullptr;
}

const std::string& AppHarness::home() const
{
    return _impl->home;
}

void AppHarness::keepHome()
{
    _impl->keepHome = true;
}

void AppHarness::step(float dt)
{
    if (!_impl->started)
        return;
    kiln::Director* director = kiln::Director::getInstance();
    director->setNextDeltaTime(dt);
    _impl->steppedSeconds += dt;
    director->mainLoop();
}

void AppHarness::useSteppedClock()
{
    TolvarunScene* designer = scene();
    if (!designer)
        return;
    timeval start = {};
    gettimeofday(&start, nullptr);
    const Impl* impl = _impl;
    const double base = impl->steppedSeconds;
    designer->setClock([start, base, impl] {
        const double passed = impl->steppedSeconds - base;
        const long long micros = static_cast<long long>(start.tv_usec) + static_cast<long long>(passed * 1e6);
        timeval now = {};
        now.tv_sec = start.tv_sec + static_cast<time_t>(micros / 1000000);
        now.tv_usec = static_cast<suseconds_t>(micros % 1000000);
        return now;
    });
}

void AppHarness::advance(float seconds)
{
    const float frame = 1.0f / 60.0f;
    for (float passed = 0.0f; passed < seconds; passed += frame)
        step(frame);
}

bool AppHarness::stepUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
    while (!done())
    {
        if (!_impl->started || std::chrono::steady_clock::now() > deadline)
            return false;
        step();
    }
    return true;
}

void AppHarness::press(kiln::Vec2 point)
{
    if (!_impl->started)
        return;
    moveTo(point);
    kiln::GLViewImpl* glView = _impl->view();
    glView->onGLFWMouseCallBack(glView->getWindow(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
}

void AppHarness::moveTo(kiln::Vec2 point)
{
    if (!_impl->started)
        return;
    const kiln::Vec2 window = _impl->toWindow(point);
    // No window: the real pointer's buttons are not asked for.
    _impl->view()->onGLFWMouseMoveCallBack(nullptr, window.x, window.y);
}

void AppHarness::release(kiln::Vec2 point)
{
    if (!_impl->started)
        return;
    moveTo(point);
    kiln::GLViewImpl* glView = _impl->view();
    glView->onGLFWMouseCallBack(glView->getWindow(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
}

void AppHarness::release()
{
    if (!_impl->started)
        return;
    kiln::GLViewImpl* glView = _impl->view();
    glView->onGLFWMouseCallBack(glView->getWindow(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
}

void AppHarness::click(kiln::Vec2 point)
{
    press(point);
    release(point);
    step();
}

void AppHarness::drag(kiln::Vec2 from, kiln::Vec2 to, int steps)
{
    press(from);
    step();
    const int count = steps > 0 ? steps : 1;
    for (int i = 1; i <= count; ++i)
    {
        moveTo(from + (to - from) * (static_cast<float>(i) / count));
        step();
    }
    release(to);
    step();
}

void AppHarness::scroll(kiln::Vec2 point, float dx, float dy)
{
    if (!_impl->started)
        return;
    moveTo(point);
    kiln::GLViewImpl* glView = _impl->view();
    glView->onGLFWMouseScrollCallback(glView->getWindow(), dx, dy);
}

void AppHarness::scrollHere(float dx, float dy)
{
    if (!_impl->started)
        return;
    kiln::GLViewImpl* glView = _impl->view();
    glView->onGLFWMouseScrollCallback(glView->getWindow(), dx, dy);
}

size_t AppHarness::heldTouches() const
{
    kiln::GLViewImpl* glView = _impl->started ? _impl->view() : nullptr;
    return glView ? glView->getAllTouches().size() : 0;
}

void AppHarness::key(int glfwKey, int mods)
{
    if (!_impl->started)
        return;
    kiln::GLViewImpl* glView = _impl->view();
    glView->onGLFWKeyCallback(glView->getWindow(), glfwKey, 0, GLFW_PRESS, mods);
    glView->onGLFWKeyCallback(glView->getWindow(), glfwKey, 0, GLFW_RELEASE, mods);
}

void AppHarness::typeText(const std::string& utf8)
{
    if (!_impl->started)
        return;
    kiln::GLViewImpl* glView = _impl->view();
    // Decoded here so that each character goes in as GLFW types it.
    for (char32_t character : codePoints(utf8))
        glView->onGLFWCharCallback(glView->getWindow(), static_cast<unsigned int>(character));
}

kiln::Vec2 AppHarness::designPointAt(kiln::Vec2 windowPoint) const
{
    if (!_impl->started)
        return kiln::Vec2::ZERO;
    kiln::GLViewImpl* glView = _impl->view();
    const kiln::Rect& viewport = glView->getViewPortRect();
    const float zoom = glView->getFrameZoomFactor();
    const float x = windowPoint.x / zoom;
    const float y = windowPoint.y / zoom;
    return kiln::Vec2((x - viewport.origin.x) / glView->getScaleX(),
                      (viewport.origin.y + viewport.size.height - y) / glView->getScaleY());
}

std::u32string AppHarness::codePoints(const std::string& utf8)
{
    std::u32string points;
    for (size_t i = 0; i < utf8.size();)
    {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        points.push_back(point);
        i += length;
    }
    return points;
}

std::vector<unsigned char> AppHarness::readFrame()
{
    return _impl->started ? _impl->renderFrame().pixels : std::vector<unsigned char>();
}

std::vector<unsigned char> AppHarness::readShownFrame()
{
    return _impl->started ? _impl->shown.pixels : std::vector<unsigned char>();
}

void AppHarness::readPixel(kiln::Vec2 point, unsigned char rgba[4])
{
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    if (!_impl->started)
        return;
    const Frame frame = _impl->renderFrame();
    kiln::GLViewImpl* glView = _impl->view();
    const kiln::Rect& viewport = glView->getViewPortRect();
    const float factor = glView->getRetinaFactor() * glView->getFrameZoomFactor();
    const int x = static_cast<int>((point.x * glView->getScaleX() + viewport.origin.x) * factor);
    const int y = static_cast<int>((point.y * glView->getScaleY() + viewport.origin.y) * factor);
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
        return;
    const unsigned char* pixel = &frame.pixels[(static_cast<size_t>(y) * frame.width + x) * 4];
    for (int i = 0; i < 4; ++i)
        rgba[i] = pixel[i];
}

bool AppHarness::saveFrame(const std::string& path)
{
    if (!_impl->started)
        return false;
    const Frame frame = _impl->renderFrame();
    if (frame.pixels.empty())
        return false;
    // PNG rows go from the top.
    const size_t rowBytes = static_cast<size_t>(frame.width) * 4;
    std::vector<unsigned char> flipped(frame.pixels.size());
    for (int row = 0; row < frame.height; ++row)
        std::copy_n(&frame.pixels[(frame.height - 1 - row) * rowBytes], rowBytes, &flipped[row * rowBytes]);
    kiln::Image image;
    if (!image.initWithRawData(flipped.data(), static_cast<ssize_t>(flipped.size()), frame.width, frame.height, 8))
        return false;
    return image.saveToFile(path, true);
}

std::string AppHarness::artefactDirectory()
{
    return KILN_APP_ARTEFACT_DIR;
}

std::string AppHarness::saveFrameIfTestFailed()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test || !::testing::Test::HasFailure() || !_impl->started)
        return std::string();
    std::error_code ignored;
    std::filesystem::create_directories(artefactDirectory(), ignored);
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
    {
        if (c == '/')
            c = '_';
    }
    const std::string path = artefactDirectory() + "/" + name + ".png";
    if (!saveFrame(path))
        return std::string();
    std::printf("AppHarness: the failing test's frame is in %s\n", path.c_str());
    return path;
}

} // namespace testing
} // namespace tolvarun
