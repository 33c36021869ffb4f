/*
 * Builds a plane as normal . p = distance with a unit normal from any of three kinds of input, so
 * that a point's distance is one dot product and one subtraction.
 */
#include "math/Plane.h"

namespace kiln {

Plane::Plane() : _normal(0.0f, 0.0f, 1.0f), _dist(0.0f)
{
}

Plane::Plane(const Vec3& p1, const Vec3& p2, const Vec3& p3)
{
    initPlane(p1, p2, p3);
}

Plane::Plane(const Vec3& normal, float dist)
{
    initPlane(normal, dist);
}

Plane::Plane(const Vec3& normal, const Vec3& point)
{
    initPlane(normal, point);
}

void Plane::initPlane(const Vec3& p1, const Vec3& p2, const Vec3& p3)
{
    // p32 gives the same cross product as p3 - p1 would, since the two differ by p21.
    const Vec3 p21 = p2 - p1;
    const Vec3 p32 = p3 - p2;
    Vec3::cross(p21, p32, &_normal);
    _normal.normalize();
    _dist = _normal.dot(p1);
}

void Plane::initPlane(const Vec3& normal, float dist)
{
    // The distance shrinks with the normal to keep the same points: (0, 0, 2) with 6 becomes (0,
    // 0, 1) with 3.
    const float oneOverLength = 1.0f / normal.length();
    _normal = normal * oneOverLength;
    _dist = dist * oneOverLength;
}

void Plane::initPlane(const Vec3& normal, const Vec3& point)
{
    _normal = normal;
    _normal.normalize();
    _dist = _normal.dot(point);
}

float Plane::dist2Plane(const Vec3& p) const
{
    return _normal.dot(p) - _dist;
}

PointSide Plane::getSide(const Vec3& point) const
{
    const float d = dist2Plane(point);
    // No tolerance is applied, so rounding can put a point just off the plane.
    if (d > 0)
        return PointSide::FRONT_PLANE;
    if (d < 0)
        return PointSide::BEHIND_PLANE;
    return PointSide::IN_PLANE;
}

} // namespace kiln
