/*
 * Wraps an action so that its amplitude grows along a power curve, with create(), clone() and
 * reverse() each building a new wrapper through initWithAction() and update() feeding it the
 * curve's value.
 */
#include "2d/AccelAmplitude.h"

#include <cmath>
#include <new>

#include "base/Macros.h"

namespace kiln {

AccelAmplitude* AccelAmplitude::create(Action* action, float duration)
{
    return autoreleaseIfInitialised(new (std::nothrow) AccelAmplitude(), [&](AccelAmplitude* wrapper) {
        return wrapper->initWithAction(action, duration);
    });
}

AccelAmplitude::AccelAmplitude() = default;

bool AccelAmplitude::initWithAction(Action* action, float duration)
{
    return initWrapping("AccelAmplitude", action, duration);
}

AccelAmplitude* AccelAmplitude::clone() const
{
    return autoreleaseIfInitialised(new (std::nothrow) AccelAmplitude(), [this](AccelAmplitude* wrapper) {
        return wrapper->initWithAction(_other->clone(), _duration);
    });
}

AccelAmplitude* AccelAmplitude::reverse() const
{
    return AccelAmplitude::create(_other->reverse(), _duration);
}

void AccelAmplitude::update(float time)
{
    // With a rate of 2, half time gives an amplitude rate of 0.25, and time 1 gives 1.
    applyAmplitude(powf(time, _rate), time);
}

} // namespace kiln
