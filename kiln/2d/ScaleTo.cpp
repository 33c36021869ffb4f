/*
 * Moves a node's three scales in a straight line from their values at the start to fixed end
 * values. The init methods all end in the one with three factors, startWithTarget works out the
 * deltas, and update applies them. ScaleBy depends on this split: it replaces the deltas after the
 * start and inherits update.
 */
#include "2d/ScaleTo.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

ScaleTo* ScaleTo::create(float duration, float s)
{
    return autoreleaseIfInitialised(new (std::nothrow) ScaleTo(),
                                    [=](ScaleTo* action) { return action->initWithDuration(duration, s); });
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy)
{
    return autoreleaseIfInitialised(new (std::nothrow) ScaleTo(),
                                    [=](ScaleTo* action) { return action->initWithDuration(duration, sx, sy); });
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy, float sz)
{
    return autoreleaseIfInitialised(new (std::nothrow) ScaleTo(),
                                    [=](ScaleTo* action) { return action->initWithDuration(duration, sx, sy, sz); });
}

bool ScaleTo::initWithDuration(float duration, float s)
{
    return initWithDuration(duration, s, s, s);
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy)
{
    return initWithDuration(duration, sx, sy, 1.0f);
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy, float sz)
{
    ActionInterval::initWithDuration(duration);
    _endScaleX = sx;
    _endScaleY = sy;
    _endScaleZ = sz;
    return true;
}

ScaleTo* ScaleTo::clone() const
{
    // The form with three factors is used however the action was made, so the stored Z is kept.
    return ScaleTo::create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleTo* ScaleTo::reverse() const
{
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    // Worked out at every start, so a rerun begins from the node's present scale.
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
    _deltaZ = _endScaleZ - _startScaleZ;
}

void ScaleTo::update(float time)
{
    if (!_target)
        return;
    // From 0.5 to 2 the delta is 1.5, and halfway gives 1.25. Progress is not clamped, so a value
    // above 1 scales past the end.
    _target->setScaleX(_startScaleX + _deltaX * time);
    _target->setScaleY(_startScaleY + _deltaY * time);
    _target->setScaleZ(_startScaleZ + _deltaZ * time);
}

} // namespace kiln
