#include "2d/DeccelAmplitude.h"

#include <cmath>
#include <new>

#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

DeccelAmplitude* DeccelAmplitude::create(Action* action, float duration)
{
    return autoreleaseIfInitialised(new (std::nothrow) DeccelAmplitude(), [&](DeccelAmplitude* wrapper) {
        return wrapper->initWithAction(action, duration);
    });
}

DeccelAmplitude::DeccelAmplitude()
    : _rate(1.0f)
    , _other(nullptr)
{
}

DeccelAmplitude::~DeccelAmplitude()
{
    KL_SAFE_RELEASE(_other);
}

bool DeccelAmplitude::initWithAction(Action* action, float duration)
{
    auto* interval = dynamic_cast<ActionInterval*>(action);
    if (!interval)
    {
        log("DeccelAmplitude: %s to wrap", action ? "not an interval action" : "no action");
        return false;
    }
    ActionInterval::initWithDuration(duration);
    _rate = 1.0f;
    interval->retain();
    KL_SAFE_RELEASE(_other);
    _other = interval;
    return true;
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

void DeccelAmplitude::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _other->startWithTarget(target);
}

void DeccelAmplitude::update(float time)
{
    _other->setAmplitudeRate(powf(1.0f - time, _rate));
    _other->update(time);
}

} // namespace kiln
