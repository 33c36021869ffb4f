/*
 * Declares the listener for accelerometer events, which takes its one callback at creation.
 */
#pragma once

#include <functional>
#include <string>

#include "base/EventAcceleration.h"
#include "base/EventListener.h"

namespace kiln {

// Receives accelerometer readings. Created with its callback and always
// accepted at registration.
class EventListenerAcceleration : public EventListener
{
public:
    static const std::string LISTENER_ID;

    // The first argument points at the reading inside the event, so changes to it are seen by
    // whoever reads that event next.
    typedef std::function<void(Acceleration*, Event*)> AccelerationCallback;

    static EventListenerAcceleration* create(const AccelerationCallback& callback);

    ~EventListenerAcceleration() override;

    bool checkAvailable() override;
    EventListenerAcceleration* clone() override;

    virtual bool init(const AccelerationCallback& callback);

    // May be replaced or emptied after creation; clone() copies its current value.
    AccelerationCallback onAcceleration;

protected:
    EventListenerAcceleration();
};

} // namespace kiln
