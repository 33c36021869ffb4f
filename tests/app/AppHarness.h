#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "math/Vec2.h"

class AppDelegate;
class TolvarunScene;

namespace kiln {
class Scene;
}

namespace tolvarun {
namespace testing {

// Starts the real designer in this process, as the process entry would, in a
// window on the test's display, with a scratch home so nothing touches the
// user's preferences, data or keyring. Frames are stepped by hand with a
// fixed time step; mouse and keys go in through the GL view's own GLFW
// handlers, in window coordinates, the way GLFW delivers them.
//
// Points passed to the input helpers are design points (the 1024 x 768
// design resolution, origin at the bottom left, as node positions are);
// the harness turns them into window coordinates.
class AppHarness
{
public:
    struct Options
    {
        // Preferences written before the start, as a property-list <dict>
        // body (for example "<key>open</key><true/>"); empty for a first start.
        std::string preferences;
        // Reuse the scratch home of an earlier harness (a second start);
        // empty for a fresh one.
        std::string home;
        // Called before the start with the home's writable folder (where the
        // thumbnails go), to put files there.
        std::function<void(const std::string& writablePath)> prepareHome;
    };

    AppHarness();
    explicit AppHarness(const Options& options);
    // Ends the director and removes the scratch home unless keepHome() was
    // called.
    ~AppHarness();

    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // Whether the app started (a display was there and the scene runs).
    bool started() const;

    TolvarunScene* scene() const;
    kiln::Scene* runningScene() const;
    const std::string& home() const;
    // Leaves the scratch home in place for a later harness.
    void keepHome();

    // One frame of the main loop with the given time step (default 1/60 s).
    void step(float dt = 1.0f / 60.0f);
    // Frames of 1/60 s until at least `seconds` have passed.
    void advance(float seconds);
    // From now on the designer's time of day (its double-tap and wheel
    // clocks) runs with the frames stepped, not with real time: the wheel's
    // burst ends 0.3 s of frames after its last notch, however fast or slow
    // the frames really are. For the harness's life (the scene keeps it).
    void useSteppedClock();
    // Frames of 1/60 s until `done` holds (what other threads bring, such as
    // pictures), or until `timeoutSeconds` of real time have passed;
    // whether it holds.
    bool stepUntil(const std::function<bool()>& done, double timeoutSeconds = 60.0);

    // Mouse: press, move, release at design points; each moves the pointer
    // first, like a real pointer.
    void press(kiln::Vec2 point);
    void moveTo(kiln::Vec2 point);
    void release(kiln::Vec2 point);
    // Releases where the pointer is, without moving it first: the release
    // of a real pointer that has not moved since its last move.
    void release();
    // Press, release, then one frame.
    void click(kiln::Vec2 point);
    // Press at `from`, `steps` moves with one frame each to `to`, release.
    void drag(kiln::Vec2 from, kiln::Vec2 to, int steps = 10);
    // The wheel at a design point.
    void scroll(kiln::Vec2 point, float dx, float dy);
    // The wheel where the pointer is, without moving it first: notches
    // turned at any moment, also while a button is held down (a move there
    // would be a drag step of its own).
    void scrollHere(float dx, float dy);
    // The touches the GL view holds (the pointer's while the button is
    // down); one held with the button up is a touch left behind.
    size_t heldTouches() const;
    // A key press and release (GLFW key code) and typed text.
    void key(int glfwKey, int mods = 0);
    void typeText(const std::string& utf8);
    // The design point under a window point (window units, origin at the
    // top left, as GLFW reports the pointer).
    kiln::Vec2 designPointAt(kiln::Vec2 windowPoint) const;
    // The code points of UTF-8 text, one for each character typed.
    static std::u32string codePoints(const std::string& utf8);

    // The readers below step one frame (time step 0) and then read what the
    // window shows: the picture on screen, as the frame left it, drawn or
    // left out as unchanged.
    // The whole window (RGBA rows, bottom first).
    std::vector<unsigned char> readFrame();
    // The same, without stepping a frame first: what the last frame left.
    std::vector<unsigned char> readShownFrame();
    // A pixel at a design point (RGBA).
    void readPixel(kiln::Vec2 point, unsigned char rgba[4]);
    // The window written as a PNG; false on failure.
    bool saveFrame(const std::string& path);

    // Where failing tests leave their frames (in the build tree).
    static std::string artefactDirectory();
    // When the running test has failed, saves the frame as
    // <artefacts>/<Suite>.<Test>.png, prints the path and returns it;
    // otherwise empty.
    std::string saveFrameIfTestFailed();

private:
    struct Impl;
    Impl* _impl;
};

} // namespace testing
} // namespace tolvarun
