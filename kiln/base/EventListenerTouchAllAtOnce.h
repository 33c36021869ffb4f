#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/EventListener.h"

namespace kiln {

class Touch;

// Receives all touches of a phase together: those that no one-by-one
// listener swallowed.
class EventListenerTouchAllAtOnce : public EventListener
{
public:
    static const std::string LISTENER_ID;

    typedef std::function<void(const std::vector<Touch*>&, Event*)> TouchesCallback;

    static EventListenerTouchAllAtOnce* create();

    ~EventListenerTouchAllAtOnce() override;

    // Needs at least one of the four callbacks.
    bool checkAvailable() override;
    EventListenerTouchAllAtOnce* clone() override;

    virtual bool init();

    TouchesCallback onTouchesBegan;
    TouchesCallback onTouchesMoved;
    TouchesCallback onTouchesEnded;
    TouchesCallback onTouchesCancelled;

protected:
    EventListenerTouchAllAtOnce();
};

} // namespace kiln
