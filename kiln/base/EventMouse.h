#pragma once

#include "base/Event.h"
#include "math/Vec2.h"

namespace kiln {

// A mouse press, release, move or wheel turn. The desktop view passes cursor
// positions already flipped (origin at the bottom left); they are stored as
// given and converted by the director on request, as for touches.
class EventMouse : public Event
{
public:
    enum class MouseEventType
    {
        MOUSE_NONE = 0,
        MOUSE_DOWN = 1,
        MOUSE_UP = 2,
        MOUSE_MOVE = 3,
        MOUSE_SCROLL = 4
    };

    explicit EventMouse(MouseEventType mouseEventCode);

    // Unlike a touch, the first position leaves the previous point at (0, 0).
    void setCursorPosition(float x, float y);
    void setScrollData(float scrollX, float scrollY)
    {
        _scrollX = scrollX;
        _scrollY = scrollY;
    }
    // Button numbers as the view gives them: 0 left, 1 right, 2 middle, up
    // to 7; -1 for none.
    void setMouseButton(int button) { _mouseButton = button; }
    int getMouseButton() const { return _mouseButton; }
    float getCursorX() const { return _x; }
    float getCursorY() const { return _y; }
    float getScrollX() const { return _scrollX; }
    float getScrollY() const { return _scrollY; }
    MouseEventType getMouseEventType() const { return _mouseEventType; }

    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }
    // The stored points through the director's convertToGL.
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    Vec2 getDelta() const;

private:
    MouseEventType _mouseEventType;
    int _mouseButton;
    float _x;
    float _y;
    float _scrollX;
    float _scrollY;
    bool _startPointCaptured;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
};

} // namespace kiln
