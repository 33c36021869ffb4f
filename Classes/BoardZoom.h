#pragma once

#include <sys/time.h>

#include "math/Vec2.h"

namespace kiln {
class Event;
class EventListenerMouse;
class EventMouse;
class Touch;
namespace extension {
class ScrollView;
}
}

class TolvarunScene;

// The bookkeeping of the board's zoom and of scrolling: the double tap that
// steps the zoom, the wheel that zooms, the end of a zoom (far enough out,
// the circuit is left for the saved-circuit list), the tap that stops a
// glide, and the flag that tells every other job a scroll of the board or
// the list is under way. The scene hands it the scroll views' reports and
// the touches of the board layer and the tap-watch layer.
class BoardZoom
{
public:
    explicit BoardZoom(TolvarunScene& scene);


    // Starts the double-tap clock: the last tap counts as made now.
    void start();
    // The mouse listener whose scroll zooms the board; created disabled.
    kiln::EventListenerMouse* createWheelListener();
    // The wheel zooms only while the board is in reach: neither the list nor
    // the whole menu covers it.
    void setWheelEnabled(bool enabled);

    // A scroll of the board or the list is under way.
    bool isScrolling() const { return _scrolling; }
    // The tap that ended this touch's glide stopped a scroll.
    bool scrollStopTap() const { return _scrollStopTap; }
    // The next touch end seen by the board layer belongs to a part.
    void skipNextBoardTapEnd() { _skipBoardTapEnd = true; }
    // The board's zoom-out and its reset report as scrolls; left set, the
    // flag would make the list's first tap stop a glide that is not there.
    void stopScrolling() { _scrolling = false; }

    // The scroll views' reports, for both the board and the list.
    void scrollViewDidScroll(kiln::extension::ScrollView* view);
    void scrollViewScrollEnd(kiln::extension::ScrollView* view);
    void scrollViewZoomEnd(kiln::extension::ScrollView* view);

    // Board layer and tap-watch layer touches.
    void onBoardTouchEnded(kiln::Touch* touch, kiln::Event* event);
    bool onTapWatchTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onTapWatchTouchMoved(kiln::Touch* touch, kiln::Event* event);
    void onTapWatchTouchEnded(kiln::Touch* touch, kiln::Event* event);

private:
    friend struct TolvarunSceneProbe;

    void onWheelScroll(kiln::EventMouse* event);

    TolvarunScene& _scene;
    // Owned by the event dispatcher.
    kiln::EventListenerMouse* _wheelListener = nullptr;
    bool _scrolling = false;
    bool _scrollStopTap = false;
    bool _skipBoardTapEnd = false;
    // Accumulated touch movement seen by the tap-watch layer, in window points.
    kiln::Vec2 _tapWatchDrag;
    timeval _lastTapTime = {};
    timeval _lastWheelTime = {};
    kiln::Vec2 _lastTapLocation;
};
