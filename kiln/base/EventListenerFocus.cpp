/*
 * Passes focus changes between widgets to onFocusChanged. create() takes no callback, so the
 * caller must set the field before registering, or checkAvailable() reports false. At dispatch the
 * wrapper from init() unpacks the event into its two widgets, either of which may be null.
 */
#include "base/EventListenerFocus.h"

#include <new>

#include "base/EventFocus.h"

namespace kiln {

const std::string EventListenerFocus::LISTENER_ID = "__cc_focus_event";

EventListenerFocus::EventListenerFocus() = default;

EventListenerFocus::~EventListenerFocus() = default;

EventListenerFocus* EventListenerFocus::create()
{
    auto* listener = new (std::nothrow) EventListenerFocus();
    if (listener && listener->init())
    {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerFocus::init()
{
    auto wrapper = [this](Event* event) {
        // A custom event may carry this listener's ID as its name.
        if (event->getType() != Event::Type::FOCUS)
            return;
        auto* focusEvent = static_cast<EventFocus*>(event);
        if (onFocusChanged)
            onFocusChanged(focusEvent->getWidgetLoseFocus(), focusEvent->getWidgetGetFocus());
    };
    return EventListener::init(Type::FOCUS, LISTENER_ID, wrapper);
}

bool EventListenerFocus::checkAvailable()
{
    return static_cast<bool>(onFocusChanged);
}

EventListenerFocus* EventListenerFocus::clone()
{
    auto* copy = EventListenerFocus::create();
    if (!copy)
        return nullptr;
    // Only the callback is copied. The wrapper captured the original's this, so the copy must keep
    // the one its own init() made.
    copy->onFocusChanged = onFocusChanged;
    return copy;
}

} // namespace kiln
