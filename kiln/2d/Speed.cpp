/*
 * Changes the pace of an interval action by multiplying the time steps it is given. The wrapper
 * keeps one retained reference to the inner action and forwards start, stop and step to it; a null
 * inner action turns these into calls on the base class alone, or into nothing.
 */
#include "2d/Speed.h"

#include <new>

#include "2d/ActionInterval.h"
#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

Speed* Speed::create(ActionInterval* action, float speed)
{
    return autoreleaseIfInitialised(new (std::nothrow) Speed(),
                                    [action, speed](Speed* created) { return created->initWithAction(action, speed); });
}

Speed::Speed()
    : _speed(0.0f)
    , _innerAction(nullptr)
{
}

Speed::~Speed()
{
    KL_SAFE_RELEASE(_innerAction);
}

bool Speed::initWithAction(ActionInterval* action, float speed)
{
    if (!action)
    {
        log("Speed: no action given to run at speed %g", static_cast<double>(speed));
        return false;
    }
    setInnerAction(action);
    _speed = speed;
    return true;
}

void Speed::setInnerAction(ActionInterval* action)
{
    if (_innerAction == action)
        return;
    // The new action is retained before the old one is released, in case the old one holds the
    // last other reference to it.
    KL_SAFE_RETAIN(action);
    KL_SAFE_RELEASE(_innerAction);
    _innerAction = action;
}

Speed* Speed::clone() const
{
    if (!_innerAction)
    {
        log("Speed: no inner action to clone");
        return nullptr;
    }
    // A null clone is passed on to create, where initWithAction rejects it, so the result is null
    // as well.
    return Speed::create(_innerAction->clone(), _speed);
}

Speed* Speed::reverse() const
{
    if (!_innerAction)
    {
        log("Speed: no inner action to reverse");
        return nullptr;
    }
    return Speed::create(_innerAction->reverse(), _speed);
}

bool Speed::isDone() const
{
    return !_innerAction || _innerAction->isDone();
}

void Speed::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    if (_innerAction)
        _innerAction->startWithTarget(target);
}

void Speed::stop()
{
    if (_innerAction)
        _innerAction->stop();
    Action::stop();
}

void Speed::step(float dt)
{
    // At speed 2 a step of 0.1 reaches the inner action as 0.2; at speed 0 it receives steps of no
    // length and stands still.
    if (_innerAction)
        _innerAction->step(dt * _speed);
}

} // namespace kiln
