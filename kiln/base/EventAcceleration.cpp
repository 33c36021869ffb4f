/*
 * Stores a copy of one reading in an acceleration event.
 */
#include "base/EventAcceleration.h"

namespace kiln {

EventAcceleration::EventAcceleration(const Acceleration& acc)
    : Event(Type::ACCELERATION)
    , _acc(acc)
{
}

} // namespace kiln
