#include "base/EventTouch.h"

namespace kiln {

// The builder sets the code before dispatching; BEGAN only keeps the field
// from being read uninitialised.
EventTouch::EventTouch()
    : Event(Type::TOUCH)
    , _eventCode(EventCode::BEGAN)
{
    _touches.reserve(MAX_TOUCHES);
}

} // namespace kiln
