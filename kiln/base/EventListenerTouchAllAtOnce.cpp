/*
 * Holds the four phase callbacks for touches delivered as a group. Unlike the keyboard or mouse
 * kinds it installs no wrapper, so this code only creates, validates and copies the listener, and
 * the dispatcher calls the fields itself.
 */
#include "base/EventListenerTouchAllAtOnce.h"

#include <new>

namespace kiln {

const std::string EventListenerTouchAllAtOnce::LISTENER_ID = "__cc_touch_all_at_once";

EventListenerTouchAllAtOnce::EventListenerTouchAllAtOnce() = default;

EventListenerTouchAllAtOnce::~EventListenerTouchAllAtOnce() = default;

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    auto* listener = new (std::nothrow) EventListenerTouchAllAtOnce();
    if (listener && listener->init())
    {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerTouchAllAtOnce::init()
{
    // The null callback leaves _onEvent empty, so the base checkAvailable() would reject the
    // listener; the override below tests the phase callbacks instead.
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    return onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    auto* copy = EventListenerTouchAllAtOnce::create();
    if (!copy)
        return nullptr;
    copy->onTouchesBegan = onTouchesBegan;
    copy->onTouchesMoved = onTouchesMoved;
    copy->onTouchesEnded = onTouchesEnded;
    copy->onTouchesCancelled = onTouchesCancelled;
    return copy;
}

} // namespace kiln
