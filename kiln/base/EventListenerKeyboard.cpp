/*
 * Splits keyboard events into separate press and release callbacks. create() leaves both empty;
 * the caller fills in at least one before registering, and the wrapper made by init() picks
 * between them at each dispatch.
 */
#include "base/EventListenerKeyboard.h"

#include <new>

namespace kiln {

const std::string EventListenerKeyboard::LISTENER_ID = "__cc_keyboard";

EventListenerKeyboard::EventListenerKeyboard() = default;

EventListenerKeyboard* EventListenerKeyboard::create()
{
    auto* listener = new (std::nothrow) EventListenerKeyboard();
    if (listener && listener->init())
    {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerKeyboard::init()
{
    auto wrapper = [this](Event* event) {
        // A custom event may carry this listener's ID as its name: only real
        // keyboard events are read as such.
        if (event->getType() != Event::Type::KEYBOARD)
            return;
        auto* keyboardEvent = static_cast<EventKeyboard*>(event);
        // A press without a press callback ends here and never falls through to the release
        // callback. For example, pressing KEY_A with only onKeyReleased set calls nothing, and
        // letting it go calls onKeyReleased with KEY_A.
        if (keyboardEvent->isPressed())
        {
            if (onKeyPressed)
                onKeyPressed(keyboardEvent->getKeyCode(), event);
        }
        else if (onKeyReleased)
        {
            onKeyReleased(keyboardEvent->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, wrapper);
}

bool EventListenerKeyboard::checkAvailable()
{
    return onKeyPressed || onKeyReleased;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    auto* copy = EventListenerKeyboard::create();
    if (!copy)
        return nullptr;
    copy->onKeyPressed = onKeyPressed;
    // An empty callback is copied as empty, so the copy accepts the same phases.
    copy->onKeyReleased = onKeyReleased;
    return copy;
}

} // namespace kiln
