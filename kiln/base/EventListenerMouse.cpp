/*
 * Routes mouse events to one of four callbacks according to the kind of mouse event. The wrapper
 * installed by init() does the routing and reads the callback fields at dispatch, so they can be
 * set or changed at any time after create().
 */
#include "base/EventListenerMouse.h"

#include <new>

#include "base/EventMouse.h"

namespace kiln {

const std::string EventListenerMouse::LISTENER_ID = "__cc_mouse";

EventListenerMouse::EventListenerMouse() = default;

EventListenerMouse* EventListenerMouse::create()
{
    auto* listener = new (std::nothrow) EventListenerMouse();
    if (listener && listener->init())
    {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerMouse::init()
{
    auto wrapper = [this](Event* event) {
        // A custom event may carry this listener's ID as its name.
        if (event->getType() != Event::Type::MOUSE)
            return;
        auto* mouseEvent = static_cast<EventMouse*>(event);
        // Points at the chosen member instead of copying the std::function. A MOUSE_MOVE event,
        // for example, makes it point at onMouseMove, while MOUSE_NONE leaves it null.
        const MouseCallback* callback = nullptr;
        switch (mouseEvent->getMouseEventType())
        {
        case EventMouse::MouseEventType::MOUSE_DOWN:
            callback = &onMouseDown;
            break;
        case EventMouse::MouseEventType::MOUSE_UP:
            callback = &onMouseUp;
            break;
        case EventMouse::MouseEventType::MOUSE_MOVE:
            callback = &onMouseMove;
            break;
        case EventMouse::MouseEventType::MOUSE_SCROLL:
            callback = &onMouseScroll;
            break;
        default:
            break;
        }
        // Two separate cases are skipped: no callback belongs to this kind of event, or the one
        // that does was never set.
        if (callback && *callback)
            (*callback)(mouseEvent);
    };
    return EventListener::init(Type::MOUSE, LISTENER_ID, wrapper);
}

bool EventListenerMouse::checkAvailable()
{
    return true;
}

EventListenerMouse* EventListenerMouse::clone()
{
    auto* copy = EventListenerMouse::create();
    if (!copy)
        return nullptr;
    copy->onMouseDown = onMouseDown;
    copy->onMouseUp = onMouseUp;
    copy->onMouseMove = onMouseMove;
    copy->onMouseScroll = onMouseScroll;
    return copy;
}

} // namespace kiln
