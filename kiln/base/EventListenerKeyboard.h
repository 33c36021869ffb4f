#pragma once

#include <functional>
#include <string>

#include "base/EventKeyboard.h"
#include "base/EventListener.h"

namespace kiln {

// Receives key presses and releases.
class EventListenerKeyboard : public EventListener
{
public:
    static const std::string LISTENER_ID;

    typedef std::function<void(EventKeyboard::KeyCode, Event*)> KeyCallback;

    static EventListenerKeyboard* create();

    // Needs at least one of the two callbacks.
    bool checkAvailable() override;
    EventListenerKeyboard* clone() override;

    virtual bool init();

    KeyCallback onKeyPressed;
    KeyCallback onKeyReleased;

protected:
    EventListenerKeyboard();
};

} // namespace kiln
