/*
 * Plays a wrapped action from its end to its start by handing it 1 minus the progress. The wrapped
 * action is started and stopped together with this one, so it takes its starting values from the
 * node as it is when the backwards run begins.
 */
#include "2d/ReverseTime.h"

#include <new>

#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

ReverseTime* ReverseTime::create(FiniteTimeAction* action)
{
    if (!action)
    {
        log("ReverseTime: no action given");
        return nullptr;
    }
    // The copy keeps this run apart from the caller's action. If cloning gives null,
    // initWithAction rejects it.
    auto* copy = static_cast<FiniteTimeAction*>(action->clone());
    return autoreleaseIfInitialised(new (std::nothrow) ReverseTime(),
                                    [copy](ReverseTime* reverseTime) { return reverseTime->initWithAction(copy); });
}

ReverseTime::ReverseTime()
    : _other(nullptr)
{
}

ReverseTime::~ReverseTime()
{
    KL_SAFE_RELEASE(_other);
}

bool ReverseTime::initWithAction(FiniteTimeAction* action)
{
    if (!action)
    {
        log("ReverseTime: no action to run backwards");
        return false;
    }
    ActionInterval::initWithDuration(action->getDuration());
    action->retain();
    KL_SAFE_RELEASE(_other);
    _other = action;
    return true;
}

ReverseTime* ReverseTime::clone() const
{
    // Calls initWithAction directly, since create would clone the action a second time.
    return autoreleaseIfInitialised(new (std::nothrow) ReverseTime(), [this](ReverseTime* reverseTime) {
        return reverseTime->initWithAction(static_cast<FiniteTimeAction*>(_other->clone()));
    });
}

ActionInterval* ReverseTime::reverse() const
{
    if (dynamic_cast<const ActionInterval*>(_other))
        return static_cast<ActionInterval*>(_other->clone());
    return clone();
}

void ReverseTime::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _other->startWithTarget(target);
}

void ReverseTime::stop()
{
    _other->stop();
    ActionInterval::stop();
}

void ReverseTime::update(float time)
{
    // Progress 0.25 shows the action at 0.75. A RotateBy of 90 on a node at 0 therefore jumps to
    // 90 first and turns back to 0.
    if (_other && !sendUpdateEventToScript(1.0f - time, _other))
        _other->update(1.0f - time);
}

} // namespace kiln
