/*
 * Holds a retained interval action and drives it from a wrapping action, which must have passed
 * initWrapping before it starts because starting and stepping both use _other.
 */
#include "2d/AmplitudeWrapper.h"

#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

AmplitudeWrapper::AmplitudeWrapper()
    : _rate(1.0f)
    , _other(nullptr)
{
}

AmplitudeWrapper::~AmplitudeWrapper()
{
    KL_SAFE_RELEASE(_other);
}

bool AmplitudeWrapper::initWrapping(const char* wrapperName, Action* action, float duration)
{
    auto* interval = dynamic_cast<ActionInterval*>(action);
    if (!interval)
    {
        log("%s: %s to wrap", wrapperName, action ? "not an interval action" : "no action");
        return false;
    }
    ActionInterval::initWithDuration(duration);
    _rate = 1.0f;
    // Retaining first keeps the action alive when it is the one already wrapped.
    interval->retain();
    KL_SAFE_RELEASE(_other);
    _other = interval;
    return true;
}

void AmplitudeWrapper::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _other->startWithTarget(target);
}

void AmplitudeWrapper::applyAmplitude(float amplitudeRate, float time)
{
    // The rate goes first so that the update below runs with this step's amplitude.
    _other->setAmplitudeRate(amplitudeRate);
    _other->update(time);
}

} // namespace kiln
