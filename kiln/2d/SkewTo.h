#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// Skews its node to angles in degrees over its duration. Without a target
// an update does nothing.
class SkewTo : public ActionInterval
{
public:
    static SkewTo* create(float duration, float sx, float sy);

    SkewTo* clone() const override;
    // A skew to an angle has no opposite: null.
    SkewTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float sx, float sy);

protected:
    SkewTo() = default;

    // The relative amounts of a SkewBy.
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    float _startSkewX = 0.0f;
    float _startSkewY = 0.0f;
    float _endSkewX = 0.0f;
    float _endSkewY = 0.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
};

} // namespace kiln
