/*
 * Builds an event that is not stopped and has no target yet.
 */
#include "base/Event.h"

namespace kiln {

Event::Event(Type type)
    : _type(type)
    , _isStopped(false)
    , _currentTarget(nullptr)
{
}

Event::~Event() = default;

} // namespace kiln
