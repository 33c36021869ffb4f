/*
 * Moves a node along a cubic curve whose points are offsets from the node's start. startWithTarget
 * has to run before update, because it records the origin that update adds the offsets to. update
 * then moves that origin by any shift others gave the node since its own last write.
 */
#include "2d/BezierBy.h"

#include <cmath>
#include <new>

#include "2d/Node.h"

namespace kiln {

namespace {

// One coordinate of the cubic curve through a, b, c, d at t.
float bezierAt(float a, float b, float c, float d, float t)
{
    // The four weights add up to 1, so t = 0 gives a and t = 1 gives d. For points 0, 0, 10, 10 at
    // t = 0.5 the sum is 3.75 + 1.25 = 5.
    return std::pow(1 - t, 3.0f) * a + 3 * t * std::pow(1 - t, 2.0f) * b + 3 * std::pow(t, 2.0f) * (1 - t) * c +
           std::pow(t, 3.0f) * d;
}

} // namespace

BezierBy* BezierBy::create(float t, const _ccBezierConfig& c)
{
    return autoreleaseIfInitialised(new (std::nothrow) BezierBy(),
                                    [t, &c](BezierBy* action) { return action->initWithDuration(t, c); });
}

bool BezierBy::initWithDuration(float t, const _ccBezierConfig& c)
{
    ActionInterval::initWithDuration(t);
    _config = c;
    return true;
}

BezierBy* BezierBy::clone() const
{
    return BezierBy::create(_duration, _config);
}

BezierBy* BezierBy::reverse() const
{
    _ccBezierConfig r;
    r.endPosition = -_config.endPosition;
    // The control points swap places and are measured from the old end. With end (10, 0) and
    // controls (2, 5) and (8, 5), the new ones are (-2, 5) and (-8, 5).
    r.controlPoint_1 = _config.controlPoint_2 + (-_config.endPosition);
    r.controlPoint_2 = _config.controlPoint_1 + (-_config.endPosition);
    return BezierBy::create(_duration, r);
}

void BezierBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _previousPosition = _startPosition = target->getPosition();
}

void BezierBy::update(float time)
{
    if (!_target)
        return;
    const float x = bezierAt(0.0f, _config.controlPoint_1.x, _config.controlPoint_2.x, _config.endPosition.x, time);
    const float y = bezierAt(0.0f, _config.controlPoint_1.y, _config.controlPoint_2.y, _config.endPosition.y, time);

    const Vec2 currentPos = _target->getPosition();
    // If the last write was x = 5 and the node now stands at 8, the origin moves by 3 and the
    // other move survives.
    _startPosition = _startPosition + (currentPos - _previousPosition);
    const Vec2 newPos = _startPosition + Vec2(x, y);
    _target->setPosition(newPos);
    _previousPosition = newPos;
}

} // namespace kiln
