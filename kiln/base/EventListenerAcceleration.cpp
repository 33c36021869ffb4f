/*
 * Turns accelerometer events into calls of one user callback. create() builds the listener, and
 * init() hands the base class a wrapper that filters by event type, casts and forwards the
 * reading. The wrapper looks up onAcceleration at dispatch, so replacing that field later takes
 * effect without registering again.
 */
#include "base/EventListenerAcceleration.h"

#include <new>

namespace kiln {

const std::string EventListenerAcceleration::LISTENER_ID = "__cc_acceleration";

EventListenerAcceleration::EventListenerAcceleration() = default;

EventListenerAcceleration::~EventListenerAcceleration() = default;

EventListenerAcceleration* EventListenerAcceleration::create(const AccelerationCallback& callback)
{
    auto* listener = new (std::nothrow) EventListenerAcceleration();
    if (listener && listener->init(callback))
    {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerAcceleration::init(const AccelerationCallback& callback)
{
    auto wrapper = [this](Event* event) {
        // A custom event may carry this listener's ID as its name.
        if (event->getType() != Event::Type::ACCELERATION)
            return;
        auto* accelerationEvent = static_cast<EventAcceleration*>(event);
        if (onAcceleration)
            onAcceleration(&accelerationEvent->_acc, event);
    };
    if (!EventListener::init(Type::ACCELERATION, LISTENER_ID, wrapper))
        return false;
    onAcceleration = callback;
    return true;
}

bool EventListenerAcceleration::checkAvailable()
{
    // An empty callback is accepted too: the wrapper tests it before calling, so such a listener
    // simply does nothing.
    return true;
}

EventListenerAcceleration* EventListenerAcceleration::clone()
{
    return EventListenerAcceleration::create(onAcceleration);
}

} // namespace kiln
