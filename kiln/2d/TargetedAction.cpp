/*
 * Lets the node that runs this action drive an inner action on another node. The base class keeps
 * time against the runner, while startWithTarget and update hand start and progress to the inner
 * action, which works on the forced node. Both the inner action and that node are retained until
 * they are replaced or this object is destroyed.
 */
#include "2d/TargetedAction.h"

#include <new>

#include "2d/Node.h"
#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action)
{
    return autoreleaseIfInitialised(new (std::nothrow) TargetedAction(), [target, action](TargetedAction* targeted) {
        return targeted->initWithTarget(target, action);
    });
}

TargetedAction::TargetedAction()
    : _action(nullptr)
    , _forcedTarget(nullptr)
{
}

TargetedAction::~TargetedAction()
{
    KL_SAFE_RELEASE(_forcedTarget);
    KL_SAFE_RELEASE(_action);
}

bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action)
{
    if (!action)
    {
        log("TargetedAction: no action given for node %p", static_cast<void*>(target));
        return false;
    }
    ActionInterval::initWithDuration(action->getDuration());
    setForcedTarget(target);
    // Retained before the old one is released, so that a repeated call with the same action cannot
    // free it.
    action->retain();
    KL_SAFE_RELEASE(_action);
    _action = action;
    return true;
}

void TargetedAction::setForcedTarget(Node* forcedTarget)
{
    if (_forcedTarget == forcedTarget)
        return;
    KL_SAFE_RETAIN(forcedTarget);
    KL_SAFE_RELEASE(_forcedTarget);
    _forcedTarget = forcedTarget;
}

TargetedAction* TargetedAction::clone() const
{
    return TargetedAction::create(_forcedTarget, static_cast<FiniteTimeAction*>(_action->clone()));
}

TargetedAction* TargetedAction::reverse() const
{
    // An inner action without an opposite, such as a TintTo, gives null here; create then logs
    // that and returns null as well.
    return TargetedAction::create(_forcedTarget, static_cast<FiniteTimeAction*>(_action->reverse()));
}

bool TargetedAction::isDone() const
{
    return ActionInterval::isDone() || _action->isDone();
}

void TargetedAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _action->startWithTarget(_forcedTarget);
}

void TargetedAction::stop()
{
    _action->stop();
}

void TargetedAction::update(float time)
{
    if (!sendUpdateEventToScript(time, _action))
        _action->update(time);
}

} // namespace kiln
