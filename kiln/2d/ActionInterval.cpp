/*
 * Turns frame times into progress: startWithTarget rewinds the clock, step advances it and clamps
 * the ratio to 0..1, and update gets the result unless a JavaScript engine handles the event.
 * isDone compares the same clock with the duration, so an overlong last step still delivers 1.
 */
#include "2d/ActionInterval.h"

#include <algorithm>
#include <cfloat>

#include "base/ScriptSupport.h"

namespace kiln {

float ActionInterval::getAmplitudeRate()
{
    return 0.0f;
}

void ActionInterval::setAmplitudeRate(float)
{
}

ActionInterval* ActionInterval::clone() const
{
    return nullptr;
}

ActionInterval* ActionInterval::reverse() const
{
    return nullptr;
}

bool ActionInterval::initWithDuration(float d)
{
    _duration = d == 0.0f ? FLT_EPSILON : d;
    _elapsed = 0.0f;
    _firstTick = true;
    return true;
}

bool ActionInterval::isDone() const
{
    return _elapsed >= _duration;
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
}

bool ActionInterval::sendUpdateEventToScript(float dt, Action* actionObject)
{
    if (_scriptType != kScriptTypeJavascript)
        return false;
    return ScriptEngineManager::sendActionEventToJS(actionObject, kActionUpdate, &dt);
}

void ActionInterval::step(float dt)
{
    // The first step shows the start: its dt is dropped.
    float time = 0.0f;
    if (_firstTick)
    {
        _firstTick = false;
        _elapsed = 0.0f;
    }
    else
    {
        _elapsed += dt;
        time = _elapsed;
    }

    // With a duration of 2, an elapsed 0.5 gives 0.25, and 2.5 gives 1.25, cut to 1 below. The
    // floor keeps the divisor positive even for a negative duration.
    float progress = time / std::max(FLT_EPSILON, _duration);
    // Written so that NaN ends the action.
    if (!(progress < 1.0f))
        progress = 1.0f;
    else if (!(progress > 0.0f))
        progress = 0.0f;

    if (sendUpdateEventToScript(progress, this))
        return;
    update(progress);
}

} // namespace kiln
