/*
 * Loops an interval action by stepping it with real time and starting it again on the same target
 * whenever it reports done. Since isDone stays false, the loop goes on until something outside
 * stops it. The inner action keeps the clock, and step reads its elapsed time to carry the excess
 * over.
 */
#include "2d/RepeatForever.h"

#include <cmath>
#include <new>

#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    return autoreleaseIfInitialised(new (std::nothrow) RepeatForever(),
                                    [action](RepeatForever* repeat) { return repeat->initWithAction(action); });
}

RepeatForever::RepeatForever()
    : _innerAction(nullptr)
{
}

RepeatForever::~RepeatForever()
{
    KL_SAFE_RELEASE(_innerAction);
}

bool RepeatForever::initWithAction(ActionInterval* action)
{
    if (!action)
    {
        log("RepeatForever: no action given to repeat");
        return false;
    }
    action->retain();
    KL_SAFE_RELEASE(_innerAction);
    _innerAction = action;
    return true;
}

RepeatForever* RepeatForever::clone() const
{
    return RepeatForever::create(_innerAction->clone());
}

RepeatForever* RepeatForever::reverse() const
{
    // Null when the inner action has no reverse, as initWithAction refuses null.
    return RepeatForever::create(_innerAction->reverse());
}

bool RepeatForever::isDone() const
{
    return false;
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void RepeatForever::step(float dt)
{
    _innerAction->step(dt);
    if (!_innerAction->isDone())
        return;

    // Taken before the restart, because it belongs to the cycle just finished. With a duration of
    // 2 and 5 elapsed, the overshoot is 3 and is cut to 1: the whole cycle in between is dropped
    // without being shown.
    float overshoot = _innerAction->getElapsed() - _innerAction->getDuration();
    if (overshoot > _innerAction->getDuration())
        overshoot = std::fmod(overshoot, _innerAction->getDuration());
    _innerAction->startWithTarget(_target);
    // The restarted action shows its start, then takes the overshoot.
    _innerAction->step(0.0f);
    _innerAction->step(overshoot);
}

} // namespace kiln
