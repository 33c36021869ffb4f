/*
 * Turns a view-projection matrix into six planes and tests boxes against them for culling. Both
 * init calls end in the matrix form of createPlane, and the box tests then look for one plane that
 * has the whole box in front of it. The planes are a snapshot, so init has to run again when the
 * matrix changes. A box that is not reported as outside may still miss the view, since planes are
 * tested one at a time.
 */
#include "math/Frustum.h"

#include "2d/Camera.h"

namespace kiln {

Frustum::Frustum() : _clipZ(true), _initialized(false)
{
}

bool Frustum::initFrustumFromViewProjection(const Mat4& viewProjection)
{
    _initialized = true;
    createPlane(viewProjection);
    return true;
}

bool Frustum::initFrustum(const Camera* camera)
{
    // A null camera leaves earlier planes and the initialised flag as they were.
    if (!camera)
        return false;
    _initialized = true;
    createPlane(camera);
    return true;
}

void Frustum::createPlane(const Camera* camera)
{
    createPlane(camera->getViewProjectionMatrix());
}

void Frustum::createPlane(const Mat4& viewProjection)
{
    // Clip-space plane extraction: row 3 plus or minus rows 0, 1, 2. The
    // normal is negated so that points outside lie in front of the plane.
    const float* m = viewProjection.m;
    // Inside means x >= -w, that is N.p + D >= 0, or (-N).p <= D, which is why D keeps its sign
    // while N is negated.
    _plane[0].initPlane(-Vec3(m[3] + m[0], m[7] + m[4], m[11] + m[8]), m[15] + m[12]);
    _plane[1].initPlane(-Vec3(m[3] - m[0], m[7] - m[4], m[11] - m[8]), m[15] - m[12]);
    _plane[2].initPlane(-Vec3(m[3] + m[1], m[7] + m[5], m[11] + m[9]), m[15] + m[13]);
    _plane[3].initPlane(-Vec3(m[3] - m[1], m[7] - m[5], m[11] - m[9]), m[15] - m[13]);
    // The depth planes come last so that the tests can skip them by stopping after four.
    _plane[4].initPlane(-Vec3(m[3] + m[2], m[7] + m[6], m[11] + m[10]), m[15] + m[14]);
    _plane[5].initPlane(-Vec3(m[3] - m[2], m[7] - m[6], m[11] - m[10]), m[15] - m[14]);
}

bool Frustum::isOutOfFrustum(const AABB& aabb) const
{
    if (!_initialized)
        return false;

    const int planeCount = _clipZ ? 6 : 4;
    for (int i = 0; i < planeCount; ++i)
    {
        // The corner furthest behind the plane.
        const Vec3& normal = _plane[i].getNormal();
        // If even this corner is in front, the whole box is. A normal of (1, 0, 0) picks the
        // minimum x.
        const Vec3 corner(normal.x < 0 ? aabb._max.x : aabb._min.x, normal.y < 0 ? aabb._max.y : aabb._min.y,
                          normal.z < 0 ? aabb._max.z : aabb._min.z);
        if (_plane[i].getSide(corner) == PointSide::FRONT_PLANE)
            return true;
    }
    return false;
}

bool Frustum::isOutOfFrustum(const OBB& obb) const
{
    if (!_initialized)
        return false;

    const Vec3 halfX = obb._xAxis * obb._extents.x;
    const Vec3 halfY = obb._yAxis * obb._extents.y;
    const Vec3 halfZ = obb._zAxis * obb._extents.z;

    const int planeCount = _clipZ ? 6 : 4;
    for (int i = 0; i < planeCount; ++i)
    {
        // The corner furthest behind the plane.
        const Vec3& normal = _plane[i].getNormal();
        Vec3 corner = obb._center;
        // Each step goes against the normal. With a dot product of zero both ends are equally far
        // from the plane, so either will do.
        corner = normal.dot(obb._xAxis) > 0 ? corner - halfX : corner + halfX;
        corner = normal.dot(obb._yAxis) > 0 ? corner - halfY : corner + halfY;
        corner = normal.dot(obb._zAxis) > 0 ? corner - halfZ : corner + halfZ;
        if (_plane[i].getSide(corner) == PointSide::FRONT_PLANE)
            return true;
    }
    return false;
}

} // namespace kiln
