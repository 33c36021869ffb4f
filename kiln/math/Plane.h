#pragma once

#include "math/Vec3.h"

namespace kiln {

// Which side of a plane a point lies on.
enum class PointSide
{
    IN_PLANE = 0,
    FRONT_PLANE = 1,
    BEHIND_PLANE = 2,
};

// The points p with normal . p = distance; the normal points to the front.
class Plane
{
public:
    // Normal (0, 0, 1), distance 0.
    Plane();
    // Through three points; the normal follows their counter-clockwise order.
    Plane(const Vec3& p1, const Vec3& p2, const Vec3& p3);
    Plane(const Vec3& normal, float dist);
    Plane(const Vec3& normal, const Vec3& point);

    void initPlane(const Vec3& p1, const Vec3& p2, const Vec3& p3);
    // Scales both by 1/|normal|; a zero normal is not checked.
    void initPlane(const Vec3& normal, float dist);
    void initPlane(const Vec3& normal, const Vec3& point);

    // Signed: positive in front.
    float dist2Plane(const Vec3& p) const;
    PointSide getSide(const Vec3& point) const;

    const Vec3& getNormal() const { return _normal; }
    float getDist() const { return _dist; }

protected:
    Vec3 _normal;
    float _dist;
};

} // namespace kiln
