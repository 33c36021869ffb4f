/*
 * Moves a node along a cardinal spline through a list of control points. startWithTarget gives
 * each segment an equal share of the time, update turns time into a segment and a place within it,
 * and the virtual updatePosition moves the node.
 */
#include "2d/CardinalSplineTo.h"

#include <new>

#include "2d/Node.h"
#include "2d/PointArray.h"
#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension)
{
    return autoreleaseIfInitialised(new (std::nothrow) CardinalSplineTo(), [=](CardinalSplineTo* spline) {
        return spline->initWithDuration(duration, points, tension);
    });
}

CardinalSplineTo::CardinalSplineTo()
    : _points(nullptr)
    , _deltaT(0.0f)
    , _tension(0.0f)
{
}

CardinalSplineTo::~CardinalSplineTo()
{
    KL_SAFE_RELEASE(_points);
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension)
{
    ActionInterval::initWithDuration(duration);
    // The list is shared, not copied, so later changes to it alter the path.
    KL_SAFE_RETAIN(points);
    KL_SAFE_RELEASE(_points);
    _points = points;
    _tension = tension;
    return true;
}

bool CardinalSplineTo::hasCurve() const
{
    return _points && _points->count() >= 2;
}

CardinalSplineTo* CardinalSplineTo::clone() const
{
    return CardinalSplineTo::create(_duration, _points ? _points->clone() : nullptr, _tension);
}

CardinalSplineTo* CardinalSplineTo::reverse() const
{
    return CardinalSplineTo::create(_duration, _points ? _points->reverse() : nullptr, _tension);
}

void CardinalSplineTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (hasCurve())
    {
        // Five points make four segments of 0.25 each.
        _deltaT = 1.0f / static_cast<float>(_points->count() - 1);
    }
    else
    {
        // 1 / (count - 1) would be infinite or negative: no segment to follow.
        _deltaT = 0.0f;
        log("Spline action: %lld control points make no curve; the node stays where it is",
            static_cast<long long>(_points ? _points->count() : 0));
    }
    _previousPosition = target->getPosition();
    _accumulatedDiff = Vec2::ZERO;
}

void CardinalSplineTo::update(float time)
{
    if (!_target || _deltaT <= 0.0f || !hasCurve())
        return;

    int64_t segment;
    float localTime;
    // The end takes the last point exactly, free of rounding in the division.
    if (time == 1.0f)
    {
        segment = _points->count() - 1;
        localTime = 1.0f;
    }
    else
    {
        // With _deltaT 0.25, time 0.6 gives segment 2 and local time (0.6 - 0.5) / 0.25 = 0.4.
        segment = static_cast<int64_t>(time / _deltaT);
        localTime = (time - _deltaT * static_cast<float>(segment)) / _deltaT;
    }

    // Asks for index -1 in the first segment and for count + 1 at the end, so the list has to
    // accept indices outside its range.
    Vec2 newPosition = klCardinalSplineAt(
        _points->getControlPointAtIndex(segment - 1), _points->getControlPointAtIndex(segment),
        _points->getControlPointAtIndex(segment + 1), _points->getControlPointAtIndex(segment + 2), _tension, localTime);

    // Movement by others since the last update is kept as an offset to the curve.
    const Vec2 diff = _target->getPosition() - _previousPosition;
    if (diff.x != 0.0f || diff.y != 0.0f)
        _accumulatedDiff = _accumulatedDiff + diff;
    newPosition = newPosition + _accumulatedDiff;

    updatePosition(newPosition);
}

void CardinalSplineTo::updatePosition(Vec2& newPosition)
{
    _target->setPosition(newPosition);
    // Has to match the position just set, or the next update would count this action's own step as
    // outside movement.
    _previousPosition = newPosition;
}

} // namespace kiln
