#pragma once

#include "2d/BezierBy.h"

namespace kiln {

// Moves its node along a cubic Bézier curve given in the parent's space.
class BezierTo : public BezierBy
{
public:
    static BezierTo* create(float t, const _ccBezierConfig& c);

    BezierTo* clone() const override;
    // A curve to a place has no opposite: null.
    BezierTo* reverse() const override;
    void startWithTarget(Node* target) override;

    bool initWithDuration(float t, const _ccBezierConfig& c);

protected:
    BezierTo() = default;

    _ccBezierConfig _toConfig;
};

} // namespace kiln
