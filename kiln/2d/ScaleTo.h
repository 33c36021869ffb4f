#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// Scales its node to factors on each axis over its duration.
class ScaleTo : public ActionInterval
{
public:
    // One factor for all three axes.
    static ScaleTo* create(float duration, float s);
    // Z goes to 1.
    static ScaleTo* create(float duration, float sx, float sy);
    static ScaleTo* create(float duration, float sx, float sy, float sz);

    ScaleTo* clone() const override;
    // A scale to a size has no opposite: null.
    ScaleTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float s);
    bool initWithDuration(float duration, float sx, float sy);
    bool initWithDuration(float duration, float sx, float sy, float sz);

protected:
    ScaleTo() = default;

    float _startScaleX = 1.0f;
    float _startScaleY = 1.0f;
    float _startScaleZ = 1.0f;
    float _endScaleX = 1.0f;
    float _endScaleY = 1.0f;
    float _endScaleZ = 1.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
    float _deltaZ = 0.0f;
};

} // namespace kiln
