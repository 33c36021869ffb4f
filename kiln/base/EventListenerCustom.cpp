/*
 * Delivers the custom events of one name to one callback. init() stores the callback and gives the
 * base class a wrapper under that name, so the listener ID and onCustomEvent are all that clone()
 * needs to build an equal listener.
 */
#include "base/EventListenerCustom.h"

#include <new>

#include "base/EventCustom.h"

namespace kiln {

EventListenerCustom::EventListenerCustom() = default;

EventListenerCustom::~EventListenerCustom() = default;

EventListenerCustom* EventListenerCustom::create(const std::string& eventName, const CustomCallback& callback)
{
    auto* listener = new (std::nothrow) EventListenerCustom();
    if (listener && listener->init(eventName, callback))
    {
        listener->autorelease();
        return listener;
    }
    // Covers both failures: a failed allocation leaves null, which delete ignores, and a failed
    // init() leaves an object not yet autoreleased.
    delete listener;
    return nullptr;
}

bool EventListenerCustom::init(const ListenerID& listenerId, const CustomCallback& callback)
{
    onCustomEvent = callback;
    auto wrapper = [this](Event* event) {
        // A custom name may equal a built-in listener ID, and then keyboard,
        // mouse or other events share this listener's list.
        if (event->getType() != Event::Type::CUSTOM)
            return;
        if (onCustomEvent)
            onCustomEvent(static_cast<EventCustom*>(event));
    };
    return EventListener::init(Type::CUSTOM, listenerId, wrapper);
}

bool EventListenerCustom::checkAvailable()
{
    // init() always supplies a wrapper, so the base test alone would accept an empty
    // onCustomEvent.
    return EventListener::checkAvailable() && static_cast<bool>(onCustomEvent);
}

EventListenerCustom* EventListenerCustom::clone()
{
    return EventListenerCustom::create(_listenerID, onCustomEvent);
}

} // namespace kiln
