/*
 * Moves the camera's eye along a spherical path by interpolating a radius and two angles. The
 * start values are stored as given, and startWithTarget fills those that are NaN from the current
 * eye before converting the angles to radians. Each update then computes the eye afresh from start
 * plus change times time, so no error builds up between frames.
 */
#include "2d/OrbitCamera.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace kiln {

namespace {

// The camera's angles keep to float precision throughout.
constexpr float kOrbitRadiansPerDegree = 0.017453292f;
constexpr float kOrbitDegreesPerRadian = 57.29578f;
constexpr float kOrbitPi = 3.1415927f;
// 1 / FLT_EPSILON: turns a distance into the radius unit.
constexpr float kRadiusUnitsPerPoint = 8388608.0f;

} // namespace

OrbitCamera* OrbitCamera::create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                 float angleX, float deltaAngleX)
{
    return autoreleaseIfInitialised(new (std::nothrow) OrbitCamera(), [=](OrbitCamera* camera) {
        return camera->initWithDuration(t, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX);
    });
}

bool OrbitCamera::initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                   float angleX, float deltaAngleX)
{
    ActionInterval::initWithDuration(t);
    _radius = radius;
    _deltaRadius = deltaRadius;
    _angleZ = angleZ;
    _deltaAngleZ = deltaAngleZ;
    _angleX = angleX;
    _deltaAngleX = deltaAngleX;
    // The changes are converted here once; the start angles have to wait for startWithTarget,
    // since they may still be NaN.
    _radDeltaZ = deltaAngleZ * kOrbitRadiansPerDegree;
    _radDeltaX = deltaAngleX * kOrbitRadiansPerDegree;
    return true;
}

OrbitCamera* OrbitCamera::clone() const
{
    return OrbitCamera::create(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
}

void OrbitCamera::startWithTarget(Node* target)
{
    ActionCamera::startWithTarget(target);

    float radius = 0.0f;
    float zenith = 0.0f;
    float azimuth = 0.0f;
    sphericalRadius(&radius, &zenith, &azimuth);
    // Each NaN is replaced on its own, and the measured value overwrites the field. A clone made
    // after the start therefore copies the measured value, while one made before it still carries
    // the NaN.
    if (std::isnan(_radius))
        _radius = radius;
    if (std::isnan(_angleZ))
        _angleZ = zenith * kOrbitDegreesPerRadian;
    if (std::isnan(_angleX))
        _angleX = azimuth * kOrbitDegreesPerRadian;

    _radZ = _angleZ * kOrbitRadiansPerDegree;
    _radX = _angleX * kOrbitRadiansPerDegree;
}

void OrbitCamera::update(float time)
{
    // A radius of 8388608 gives a distance of 1, as FLT_EPSILON is 1/8388608; with an equal
    // deltaRadius the distance is 1.5 at time 0.5.
    const float r = (_radius + _deltaRadius * time) * FLT_EPSILON;
    const float zAngle = _radZ + _radDeltaZ * time;
    const float xAngle = _radX + _radDeltaX * time;

    // At zenith 90 and azimuth 0 degrees the eye sits at the centre plus r along x; at zenith 0
    // the azimuth has no effect.
    _eye.x = std::sin(zAngle) * std::cos(xAngle) * r + _center.x;
    _eye.y = std::sin(zAngle) * std::sin(xAngle) * r + _center.y;
    _eye.z = std::cos(zAngle) * r + _center.z;
    updateTransform();
}

// The arcsine covers only -90 to 90 degrees, so an offset with negative x is mirrored: (-1, 1, 0)
// gives 180 - 45 = 135 degrees.
void OrbitCamera::sphericalRadius(float* newRadius, float* zenith, float* azimuth)
{
    const Vec3 offset = _eye - _center;
    float r = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    float s = std::sqrt(offset.x * offset.x + offset.y * offset.y);
    // An eye on the centre or on the z axis has no direction to measure.
    if (s == 0.0f)
        s = FLT_EPSILON;
    // An eye exactly on the centre thus reports radius 1, zenith 90 degrees and azimuth 0 instead
    // of dividing by zero.
    if (r == 0.0f)
        r = FLT_EPSILON;

    *zenith = std::acos(offset.z / r);
    *azimuth = offset.x < 0.0f ? kOrbitPi - std::asin(offset.y / s) : std::asin(offset.y / s);
    *newRadius = r * kRadiusUnitsPerPoint;
}

} // namespace kiln
