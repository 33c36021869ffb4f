#include "2d/CardinalSplineBy.h"

#include <new>

#include "2d/Node.h"
#include "2d/PointArray.h"

namespace kiln {

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension)
{
    return autoreleaseIfInitialised(new (std::nothrow) CardinalSplineBy(), [=](CardinalSplineBy* spline) {
        return spline->initWithDuration(duration, points, tension);
    });
}

CardinalSplineBy* CardinalSplineBy::clone() const
{
    return CardinalSplineBy::create(_duration, _points ? _points->clone() : nullptr, _tension);
}

CardinalSplineBy* CardinalSplineBy::reverse() const
{
    return CardinalSplineBy::create(_duration, reversedRelativePoints(), _tension);
}

PointArray* CardinalSplineBy::reversedRelativePoints() const
{
    if (!hasCurve())
        return _points ? _points->clone() : nullptr;

    PointArray* copy = _points->clone();
    if (!copy)
        return nullptr;
    const int64_t count = copy->count();

    // From positions relative to the start to steps between neighbours,
    // walking down so that each step reads its neighbour's old value.
    for (int64_t i = count - 1; i >= 1; --i)
    {
        const Vec2 step = copy->getControlPointAtIndex(i) - copy->getControlPointAtIndex(i - 1);
        copy->replaceControlPoint(step, i);
    }

    PointArray* reversed = copy->reverse();
    if (!reversed)
        return nullptr;

    // The old first point (normally the origin) leads the reversed list,
    // negated; the steps taken backwards then walk from it.
    Vec2 position = -reversed->getControlPointAtIndex(count - 1);
    reversed->removeControlPointAtIndex(count - 1);
    reversed->insertControlPoint(position, 0);
    for (int64_t i = 1; i < count; ++i)
    {
        position = position - reversed->getControlPointAtIndex(i);
        reversed->replaceControlPoint(position, i);
    }
    return reversed;
}

void CardinalSplineBy::startWithTarget(Node* target)
{
    CardinalSplineTo::startWithTarget(target);
    _startPosition = target->getPosition();
}

void CardinalSplineBy::updatePosition(Vec2& newPosition)
{
    const Vec2 position = newPosition + _startPosition;
    _target->setPosition(position);
    _previousPosition = position;
}

} // namespace kiln
