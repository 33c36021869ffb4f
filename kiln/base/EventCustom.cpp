/*
 * Builds a custom event with its own copy of the name and no user data yet.
 */
#include "base/EventCustom.h"

namespace kiln {

EventCustom::EventCustom(const std::string& eventName)
    : Event(Type::CUSTOM)
    , _userData(nullptr)
    , _eventName(eventName)
{
}

} // namespace kiln
