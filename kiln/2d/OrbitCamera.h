#pragma once

#include "2d/ActionCamera.h"

namespace kiln {

// Moves the camera's eye over a sphere around the centre. Angles are in
// degrees: Z is the zenith (0 looks down the z axis), X the azimuth in the
// x-y plane. A NaN radius or start angle means "where the camera is": it is
// taken from the eye at the first start and kept for later starts.
class OrbitCamera : public ActionCamera
{
public:
    // The radius and its change are in units of FLT_EPSILON: the eye's
    // distance is radius x FLT_EPSILON.
    static OrbitCamera* create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                               float deltaAngleX);

    OrbitCamera* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    // Always true.
    bool initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                          float deltaAngleX);

    // The current eye relative to the centre: the radius in units of
    // FLT_EPSILON, the zenith and the azimuth in radians.
    void sphericalRadius(float* newRadius, float* zenith, float* azimuth);

protected:
    OrbitCamera() = default;

    float _radius = 0.0f;
    float _deltaRadius = 0.0f;
    float _angleZ = 0.0f;
    float _deltaAngleZ = 0.0f;
    float _angleX = 0.0f;
    float _deltaAngleX = 0.0f;
    float _radZ = 0.0f;
    float _radDeltaZ = 0.0f;
    float _radX = 0.0f;
    float _radDeltaX = 0.0f;
};

} // namespace kiln
