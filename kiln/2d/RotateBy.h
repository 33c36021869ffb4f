#pragma once

#include "2d/ActionInterval.h"
#include "math/Vec3.h"

namespace kiln {

// Turns its node by angles in degrees (clockwise positive) over its
// duration: one angle, separate X and Y skew rotations, or a 3D rotation.
class RotateBy : public ActionInterval
{
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleZ_X, float deltaAngleZ_Y);
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);

    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float deltaAngle);
    bool initWithDuration(float duration, float deltaAngleZ_X, float deltaAngleZ_Y);
    bool initWithDuration(float duration, const Vec3& deltaAngle3D);

protected:
    RotateBy() = default;

    bool _is3D = false;
    Vec3 _deltaAngle;
    Vec3 _startAngle;
};

} // namespace kiln
