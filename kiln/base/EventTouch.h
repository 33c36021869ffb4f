#pragma once

#include <vector>

#include "base/Event.h"

namespace kiln {

class Touch;

// One phase of one or more touches. The touches are not retained: the GL view
// owns them for the whole dispatch.
class EventTouch : public Event
{
public:
    // The GL view has this many touch slots.
    static const int MAX_TOUCHES = 15;

    enum class EventCode
    {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3
    };

    EventTouch();

    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode eventCode) { _eventCode = eventCode; }
    const std::vector<Touch*>& getTouches() const { return _touches; }
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode;
    std::vector<Touch*> _touches;
};

} // namespace kiln
