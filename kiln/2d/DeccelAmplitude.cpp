/*
 * Wraps an action and scales its amplitude by a falling power of the remaining time; the base
 * class keeps the wrapped action and the rate.
 */
#include "2d/DeccelAmplitude.h"

#include <cmath>
#include <new>

#include "base/Macros.h"

namespace kiln {

DeccelAmplitude* DeccelAmplitude::create(Action* action, float duration)
{
    return autoreleaseIfInitialised(new (std::nothrow) DeccelAmplitude(), [&](DeccelAmplitude* wrapper) {
        return wrapper->initWithAction(action, duration);
    });
}

DeccelAmplitude::DeccelAmplitude() = default;

bool DeccelAmplitude::initWithAction(Action* action, float duration)
{
    return initWrapping("DeccelAmplitude", action, duration);
}

DeccelAmplitude* DeccelAmplitude::clone() const
{
    return autoreleaseIfInitialised(new (std::nothrow) DeccelAmplitude(), [this](DeccelAmplitude* wrapper) {
        return wrapper->initWithAction(_other->clone(), _duration);
    });
}

DeccelAmplitude* DeccelAmplitude::reverse() const
{
    return DeccelAmplitude::create(_other->reverse(), _duration);
}

void DeccelAmplitude::update(float time)
{
    // With _rate 2 the amplitude is 1 at the start, 0.25 at time 0.5 and 0 at the end.
    applyAmplitude(powf(1.0f - time, _rate), time);
}

} // namespace kiln
