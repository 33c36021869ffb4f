#include "2d/AccelDeccelAmplitude.h"

#include <cmath>
#include <new>

#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

AccelDeccelAmplitude* AccelDeccelAmplitude::create(Action* action, float duration)
{
    return autoreleaseIfInitialised(new (std::nothrow) AccelDeccelAmplitude(), [&](AccelDeccelAmplitude* wrapper) {
        return wrapper->initWithAction(action, duration);
    });
}

AccelDeccelAmplitude::AccelDeccelAmplitude()
    : _rate(1.0f)
    , _other(nullptr)
{
}

AccelDeccelAmplitude::~AccelDeccelAmplitude()
{
    KL_SAFE_RELEASE(_other);
}

bool AccelDeccelAmplitude::initWithAction(Action* action, float duration)
{
    auto* interval = dynamic_cast<ActionInterval*>(action);
    if (!interval)
    {
        log("AccelDeccelAmplitude: %s to wrap", action ? "not an interval action" : "no action");
        return false;
    }
    ActionInterval::initWithDuration(duration);
    _rate = 1.0f;
    interval->retain();
    KL_SAFE_RELEASE(_other);
    _other = interval;
    return true;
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

void AccelDeccelAmplitude::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _other->startWithTarget(target);
}

void AccelDeccelAmplitude::update(float time)
{
    float f = time * 2.0f;
    if (f > 1.0f)
        f = 1.0f - (f - 1.0f);
    _other->setAmplitudeRate(powf(f, _rate));
    _other->update(time);
}

} // namespace kiln
