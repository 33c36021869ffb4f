#include "BoardZoom.h"

#include <algorithm>

#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/Sequence.h"
#include "base/EventListenerMouse.h"
#include "base/EventMouse.h"
#include "base/Touch.h"
#include "extensions/GUI/ScrollView/ScrollView.h"

#include "CircuitBoard.h"
#include "CircuitStorage.h"
#include "SavedCircuitList.h"
#include "SideMenu.h"
#include "TolvarunScene.h"

using kiln::Vec2;

namespace {

// Two taps closer than this in time (s) and in space (points) are a double tap.
constexpr double kDoubleTapSeconds = 0.3;
constexpr float kDoubleTapDistance = 30.0f;
// A wheel burst has ended when no turn came for this long (s); each turn
// checks a little later than that, so only the last turn's check finds it.
constexpr double kWheelQuietSeconds = 0.3;
constexpr float kWheelCheckDelay = 0.31f;
// The scene's pending end-of-burst check.
constexpr int kWheelCheckTag = 0x5748;
// A double tap's zoom is animated (the board's animation takes 0.15 s) and
// the board reports no end of it: the scene reports it a frame or so after.
constexpr float kDoubleTapZoomEnd = 0.2f;
constexpr int kDoubleTapZoomEndTag = 0x5754;
// A zoom that ends at or below this leaves the circuit for the list; one
// that ends below the floor springs back to it.
constexpr float kListZoom = 0.3f;
constexpr float kZoomFloor = 0.5f;
// GLFW reports one notch of a mouse wheel as 1 (a touchpad in fractions of
// it). A notch changes the zoom by this much, so a stop between the list and
// the floor can be reached, and ten notches out take zoom 1 to 0.
constexpr float kZoomPerWheelNotch = 0.1f;

void keepWithinBounds(kiln::extension::ScrollView* board)
{
    const Vec2 low = board->minContainerOffset();
    const Vec2 high = board->maxContainerOffset();
    const Vec2 at = board->getContentOffset();
    if (low.x > high.x || low.y > high.y)
        return;
    const Vec2 within(std::min(high.x, std::max(low.x, at.x)), std::min(high.y, std::max(low.y, at.y)));
    if (within != at)
        board->setContentOffset(within, false);
}

double secondsBetween(const timeval& earlier, const timeval& later)
{
    return static_cast<double>(later.tv_sec - earlier.tv_sec) +
           static_cast<double>(later.tv_usec - earlier.tv_usec) / 1000.0 / 1000.0;
}

} // namespace

BoardZoom::BoardZoom(TolvarunScene& scene)
    : _scene(scene)
{
}

void BoardZoom::start()
{
    _lastTapTime = _scene.now();
}

kiln::EventListenerMouse* BoardZoom::createWheelListener()
{
    auto* wheel = kiln::EventListenerMouse::create();
    wheel->onMouseScroll = [this](kiln::EventMouse* event) { onWheelScroll(event); };
    wheel->setEnabled(false);
    _wheelListener = wheel;
    return wheel;
}

void BoardZoom::setWheelEnabled(bool enabled)
{
    if (_wheelListener)
        _wheelListener->setEnabled(enabled);
}

void BoardZoom::scrollViewDidScroll(kiln::extension::ScrollView*)
{
    // Offsets set while the scene is built, before it runs, are no scroll:
    // the scene starts at rest.
    if (!_scene.isRunning())
        return;
    _scrolling = true;
}

void BoardZoom::scrollViewScrollEnd(kiln::extension::ScrollView* view)
{
    _scrolling = false;
    if (view && view == _scene.boardView() && _scene.savedList().isCircuitOpen())
        _scene.storage().setScreenShot();
}

void BoardZoom::scrollViewZoomEnd(kiln::extension::ScrollView* view)
{
    kiln::extension::ScrollView* board = _scene.boardView();
    if (!view || view != board)
        return;
    const float zoom = board->getZoomScale();
    if (zoom <= kListZoom)
    {
        // Whatever the pointer holds, whatever the zoom's cause (the wheel
        // while a part is held, a pinch), ends before the board goes.
        _scene.circuitBoard().endHeldGesture();
        _scene.savedList().openLoadView(true);
        _scene.sideMenu().openMenuBar(false);
    }
    else if (zoom < kZoomFloor)
    {
        board->setZoomScale(kZoomFloor);
    }
}

void BoardZoom::onBoardTouchEnded(kiln::Touch* touch, kiln::Event*)
{
    if (_skipBoardTapEnd)
    {
        _skipBoardTapEnd = false;
        return;
    }
    if (!touch)
        return;
    const timeval tapTime = _scene.now();
    const Vec2 location = touch->getLocation();
    const bool doubleTap = secondsBetween(_lastTapTime, tapTime) < kDoubleTapSeconds &&
                           location.distance(_lastTapLocation) < kDoubleTapDistance;
    kiln::extension::ScrollView* board = _scene.boardView();
    if (doubleTap && board)
    {
        const float zoom = board->getZoomScale();
        float target = 2.0f;
        if (zoom == 2.0f)
            target = 1.0f;
        else if (zoom + 0.5f < 2.0f)
            target = zoom + 1.0f;
        board->setZoomScale(target, true);
        // Ended as a scroll ends, so a change made meanwhile is photographed
        // (left scrolling, the board would photograph no change until some
        // later scroll ended).
        _scene.stopActionByTag(kDoubleTapZoomEndTag);
        auto* reportEnd = kiln::CallFunc::create([this] { _scene.scrollViewScrollEnd(_scene.boardView()); });
        if (auto* end = kiln::Sequence::create(kiln::DelayTime::create(kDoubleTapZoomEnd), reportEnd, nullptr))
        {
            end->setTag(kDoubleTapZoomEndTag);
            _scene.runAction(end);
        }
    }
    _lastTapTime = tapTime;
    _lastTapLocation = location;
}

void BoardZoom::onWheelScroll(kiln::EventMouse* event)
{
    kiln::extension::ScrollView* board = _scene.boardView();
    if (!event || !board)
        return;
    // The GL view already inverts the wheel: a turn away from the user
    // arrives negative and zooms out.
    board->setZoomScale(board->getZoomScale() + event->getScrollY() * kZoomPerWheelNotch);
    _lastWheelTime = _scene.now();
    auto* checkBurstEnd = kiln::CallFunc::create([this] {
        if (secondsBetween(_lastWheelTime, _scene.now()) < kWheelQuietSeconds)
            return;
        // The scene's reports, as the board gives them at the end of a pinch.
        kiln::extension::ScrollView* board = _scene.boardView();
        _scene.scrollViewZoomEnd(board);
        // A zoom about the window's middle can leave the board short of an
        // edge of the window; it ends, as a pinch does, back within it.
        if (board && !_scene.savedList().isOpen())
            keepWithinBounds(board);
        _scene.scrollViewScrollEnd(board);
    });
    // Turns that come within a few milliseconds of each other would each
    // find the burst over and end the zoom twice; only the latest turn's
    // check may run.
    _scene.stopActionByTag(kWheelCheckTag);
    auto* check = kiln::Sequence::create(kiln::DelayTime::create(kWheelCheckDelay), checkBurstEnd, nullptr);
    if (!check)
        return;
    check->setTag(kWheelCheckTag);
    _scene.runAction(check);
}

bool BoardZoom::onTapWatchTouchBegan(kiln::Touch*, kiln::Event*)
{
    _scrollStopTap = false;
    return true;
}

void BoardZoom::onTapWatchTouchMoved(kiln::Touch* touch, kiln::Event*)
{
    if (touch)
        _tapWatchDrag += touch->getDelta();
}

void BoardZoom::onTapWatchTouchEnded(kiln::Touch*, kiln::Event*)
{
    if (_tapWatchDrag == Vec2::ZERO && _scrolling)
    {
        _scrollStopTap = true;
        _scrolling = false;
        if (!_scene.savedList().isOpen())
            _scene.storage().setScreenShot();
    }
    _tapWatchDrag = Vec2::ZERO;
}
