#pragma once

#include "2d/ActionInterval.h"
#include "math/Vec3.h"

namespace kiln {

// Turns its node to angles in degrees the shorter way round.
class RotateTo : public ActionInterval
{
public:
    static RotateTo* create(float duration, float dstAngle);
    static RotateTo* create(float duration, float dstAngleX, float dstAngleY);
    static RotateTo* create(float duration, const Vec3& dstAngle3D);

    // Reduces the start angle to -360..360 and sets the difference to the
    // destination the shorter way round (-180..180).
    void calculateAngles(float& startAngle, float& diffAngle, float dstAngle);

    RotateTo* clone() const override;
    // A turn to an angle has no opposite: null.
    RotateTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float dstAngle);
    bool initWithDuration(float duration, float dstAngleX, float dstAngleY);
    bool initWithDuration(float duration, const Vec3& dstAngle3D);

protected:
    RotateTo() = default;

    bool _is3D = false;
    Vec3 _dstAngle;
    Vec3 _startAngle;
    Vec3 _diffAngle;
};

} // namespace kiln
