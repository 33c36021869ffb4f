/*
 * Wraps an action so that its amplitude rises and falls again within one run; new wrappers, copies
 * and reversed ones alike are set up by initWithAction(), and update() shapes the curve.
 */
#include "2d/AccelDeccelAmplitude.h"

#include <cmath>
#include <new>

#include "base/Macros.h"

namespace kiln {

AccelDeccelAmplitude* AccelDeccelAmplitude::create(Action* action, float duration)
{
    return autoreleaseIfInitialised(new (std::nothrow) AccelDeccelAmplitude(), [&](AccelDeccelAmplitude* wrapper) {
        return wrapper->initWithAction(action, duration);
    });
}

AccelDeccelAmplitude::AccelDeccelAmplitude() = default;

bool AccelDeccelAmplitude::initWithAction(Action* action, float duration)
{
    return initWrapping("AccelDeccelAmplitude", action, duration);
}

AccelDeccelAmplitude* AccelDeccelAmplitude::clone() const
{
    return autoreleaseIfInitialised(new (std::nothrow) AccelDeccelAmplitude(), [this](AccelDeccelAmplitude* wrapper) {
        return wrapper->initWithAction(_other->clone(), _duration);
    });
}

AccelDeccelAmplitude* AccelDeccelAmplitude::reverse() const
{
    return AccelDeccelAmplitude::create(_other->reverse(), _duration);
}

void AccelDeccelAmplitude::update(float time)
{
    float f = time * 2.0f;
    // Folds the second half back onto the first: time 0.75 gives f = 1.5, then 0.5, the value at
    // time 0.25. The time passed on below stays unfolded.
    if (f > 1.0f)
        f = 1.0f - (f - 1.0f);
    applyAmplitude(powf(f, _rate), time);
}

} // namespace kiln
