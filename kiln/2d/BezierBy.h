#pragma once

#include "2d/ActionInterval.h"
#include "math/Vec2.h"

namespace kiln {

// A cubic Bézier curve from the node's position: the end and the two
// control points.
struct _ccBezierConfig
{
    Vec2 endPosition;
    Vec2 controlPoint_1;
    Vec2 controlPoint_2;
};

// Moves its node along a cubic Bézier curve whose points are relative to
// where the node starts. Stacks with other moves, as moves do.
class BezierBy : public ActionInterval
{
public:
    static BezierBy* create(float t, const _ccBezierConfig& c);

    BezierBy* clone() const override;
    // The same curve travelled back from its end.
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float t, const _ccBezierConfig& c);

protected:
    BezierBy() = default;

    _ccBezierConfig _config;
    Vec2 _startPosition;
    Vec2 _previousPosition;
};

} // namespace kiln
