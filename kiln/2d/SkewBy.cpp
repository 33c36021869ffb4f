/*
 * Reuses SkewTo's update for a relative skew by replacing the distances that SkewTo works out on
 * start.
 */
#include "2d/SkewBy.h"

#include <new>

namespace kiln {

SkewBy* SkewBy::create(float duration, float deltaSkewX, float deltaSkewY)
{
    return autoreleaseIfInitialised(new (std::nothrow) SkewBy(), [=](SkewBy* action) {
        return action->initWithDuration(duration, deltaSkewX, deltaSkewY);
    });
}

bool SkewBy::initWithDuration(float duration, float deltaSkewX, float deltaSkewY)
{
    SkewTo::initWithDuration(duration, deltaSkewX, deltaSkewY);
    _skewX = deltaSkewX;
    _skewY = deltaSkewY;
    return true;
}

SkewBy* SkewBy::clone() const
{
    return SkewBy::create(_duration, _skewX, _skewY);
}

SkewBy* SkewBy::reverse() const
{
    return SkewBy::create(_duration, -_skewX, -_skewY);
}

void SkewBy::startWithTarget(Node* target)
{
    SkewTo::startWithTarget(target);
    // This must follow the base start, which reads the start angles but takes the shorter way.
    // From 0, an amount of 270 would otherwise run as -90.
    _deltaX = _skewX;
    _deltaY = _skewY;
    _endSkewX = _startSkewX + _deltaX;
    _endSkewY = _startSkewY + _deltaY;
}

} // namespace kiln
