#pragma once

#include "2d/CardinalSplineTo.h"

namespace kiln {

// A cardinal spline whose points are relative to where the node starts.
class CardinalSplineBy : public CardinalSplineTo
{
public:
    static CardinalSplineBy* create(float duration, PointArray* points, float tension);

    CardinalSplineBy* clone() const override;
    // The same curve travelled back from its end to where it began.
    CardinalSplineBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void updatePosition(Vec2& newPosition) override;

protected:
    CardinalSplineBy() = default;

    // The points of a relative path travelled backwards; the list itself for
    // fewer than two points, which make no path.
    PointArray* reversedRelativePoints() const;

    Vec2 _startPosition;
};

} // namespace kiln
