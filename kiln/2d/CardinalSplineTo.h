#pragma once

#include "2d/ActionInterval.h"
#include "math/Vec2.h"

namespace kiln {

class PointArray;

// Moves its node along the cardinal spline through a list of points, in
// equal shares of the duration per segment. Other moves stack with it: a
// change that something else makes to the position while it runs shifts the
// rest of the path.
class CardinalSplineTo : public ActionInterval
{
public:
    // The points are shared, not copied. A spline needs at least two points;
    // with fewer (or none) the action runs its time without moving the node.
    static CardinalSplineTo* create(float duration, PointArray* points, float tension);

    ~CardinalSplineTo() override;

    CardinalSplineTo* clone() const override;
    // The same points, last first.
    CardinalSplineTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    // Writes the position computed by update.
    virtual void updatePosition(Vec2& newPosition);

    // Always true.
    bool initWithDuration(float duration, PointArray* points, float tension);

protected:
    CardinalSplineTo();

    // True when the points form a curve: a list of at least two.
    bool hasCurve() const;

    PointArray* _points;
    // The share of the progress per segment: 1 / (count - 1); 0 while the
    // points form no curve.
    float _deltaT;
    float _tension;
    // Where the last update put the node.
    Vec2 _previousPosition;
    // What others have moved the node by since the start.
    Vec2 _accumulatedDiff;
};

} // namespace kiln
