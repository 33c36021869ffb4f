#include "2d/AccelAmplitude.h"

#include <cmath>
#include <new>

#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

AccelAmplitude* AccelAmplitude::create(Action* action, float duration)
{
    return autoreleaseIfInitialised(new (std::nothrow) AccelAmplitude(), [&](AccelAmplitude* wrapper) {
        return wrapper->initWithAction(action, duration);
    });
}

AccelAmplitude::AccelAmplitude()
    : _rate(1.0f)
    , _other(nullptr)
{
}

AccelAmplitude::~AccelAmplitude()
{
    KL_SAFE_RELEASE(_other);
}

bool AccelAmplitude::initWithAction(Action* action, float duration)
{
    auto* interval = dynamic_cast<ActionInterval*>(action);
    if (!interval)
    {
        log("AccelAmplitude: %s to wrap", action ? "not an interval action" : "no action");
        return false;
    }
    ActionInterval::initWithDuration(duration);
    _rate = 1.0f;
    interval->retain();
    KL_SAFE_RELEASE(_other);
    _other = interval;
    return true;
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

void AccelAmplitude::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _other->startWithTarget(target);
}

void AccelAmplitude::update(float time)
{
    _other->setAmplitudeRate(powf(time, _rate));
    _other->update(time);
}

} // namespace kiln
