#pragma once

#include "base/Event.h"

namespace kiln {

// One accelerometer reading, in units of g, with the time it was taken in
// seconds.
struct Acceleration
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double timestamp = 0.0;
};

// An accelerometer reading. The desktop platform has no accelerometer, so
// only code that feeds readings by hand builds one.
class EventAcceleration : public Event
{
public:
    explicit EventAcceleration(const Acceleration& acc);

    const Acceleration& getAcceleration() const { return _acc; }

private:
    Acceleration _acc;

    friend class EventListenerAcceleration;
};

} // namespace kiln
