#pragma once

#include <functional>
#include <string>

#include "base/EventListener.h"

namespace kiln {

class EventMouse;

// Receives mouse presses, releases, moves and wheel turns. Always accepted
// at registration, even without callbacks.
class EventListenerMouse : public EventListener
{
public:
    static const std::string LISTENER_ID;

    typedef std::function<void(EventMouse*)> MouseCallback;

    static EventListenerMouse* create();

    bool checkAvailable() override;
    EventListenerMouse* clone() override;

    virtual bool init();

    MouseCallback onMouseDown;
    MouseCallback onMouseUp;
    MouseCallback onMouseMove;
    MouseCallback onMouseScroll;

protected:
    EventListenerMouse();
};

} // namespace kiln
