/*
 * Moves a node's skew in a straight line from its angles at the start to the given ones.
 * startWithTarget reads the node's current skew and fixes the distance for each axis; update only
 * scales that distance, so it depends on a start having run.
 */
#include "2d/SkewTo.h"

#include <cmath>
#include <new>

#include "2d/Node.h"

namespace kiln {

namespace {

// The way from start to end reduced to -180..180 degrees.
float shorterSkewDelta(float start, float end)
{
    // From 170 to -170 the difference is -340, which becomes 20, so the node takes the short way
    // round.
    float delta = end - start;
    if (delta > 180.0f)
        delta -= 360.0f;
    if (delta < -180.0f)
        delta += 360.0f;
    return delta;
}

} // namespace

SkewTo* SkewTo::create(float duration, float sx, float sy)
{
    return autoreleaseIfInitialised(new (std::nothrow) SkewTo(),
                                    [=](SkewTo* action) { return action->initWithDuration(duration, sx, sy); });
}

bool SkewTo::initWithDuration(float duration, float sx, float sy)
{
    ActionInterval::initWithDuration(duration);
    _endSkewX = sx;
    _endSkewY = sy;
    return true;
}

SkewTo* SkewTo::clone() const
{
    return SkewTo::create(_duration, _endSkewX, _endSkewY);
}

SkewTo* SkewTo::reverse() const
{
    return nullptr;
}

void SkewTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    const float skewX = target->getSkewX();
    // fmod keeps the sign of the angle: 200 becomes 20 and -200 becomes -20.
    _startSkewX = std::fmod(skewX, skewX > 0.0f ? 180.0f : -180.0f);
    const float skewY = target->getSkewY();
    _startSkewY = std::fmod(skewY, skewY > 0.0f ? 360.0f : -360.0f);
    _deltaX = shorterSkewDelta(_startSkewX, _endSkewX);
    _deltaY = shorterSkewDelta(_startSkewY, _endSkewY);
}

void SkewTo::update(float time)
{
    if (!_target)
        return;
    // Computed from the start angle and not from the current one, so progress may skip or run
    // backwards without building up error.
    _target->setSkewX(_startSkewX + _deltaX * time);
    _target->setSkewY(_startSkewY + _deltaY * time);
}

} // namespace kiln
