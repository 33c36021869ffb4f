/*
 * Builds Bullet collision shapes behind a reference-counted wrapper. Each create method allocates
 * an empty wrapper, has the matching init method check the input and build the Bullet shape, and
 * returns the wrapper autoreleased, or null when the allocation or the check fails. The init
 * methods turn full sizes into the half sizes and cap distances that Bullet takes, and set the
 * type only once the Bullet shape exists.
 */
#include "physics3d/Physics3DShape.h"

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <new>

#include "base/Log.h"

namespace kiln {

namespace {

bool positiveAndFinite(float value)
{
    // Infinity would pass the comparison alone, hence isfinite; NaN fails both.
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

Physics3DShape::Physics3DShape()
    : _shapeType(ShapeType::UNKNOWN)
{
}

// Defined here, where Bullet's header makes btCollisionShape complete: unique_ptr needs the full
// type to delete it, and the class header only names it.
Physics3DShape::~Physics3DShape() = default;

Physics3DShape* Physics3DShape::createBox(const Vec3& extent)
{
    auto* shape = new (std::nothrow) Physics3DShape();
    if (shape && shape->initBox(extent))
    {
        shape->autorelease();
        return shape;
    }
    // Null after a failed allocation, where delete does nothing; otherwise a wrapper whose init
    // refused the input.
    delete shape;
    return nullptr;
}

Physics3DShape* Physics3DShape::createSphere(float radius)
{
    auto* shape = new (std::nothrow) Physics3DShape();
    if (shape && shape->initSphere(radius))
    {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

Physics3DShape* Physics3DShape::createCylinder(float radius, float height)
{
    auto* shape = new (std::nothrow) Physics3DShape();
    if (shape && shape->initCylinder(radius, height))
    {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

Physics3DShape* Physics3DShape::createCapsule(float radius, float height)
{
    auto* shape = new (std::nothrow) Physics3DShape();
    if (shape && shape->initCapsule(radius, height))
    {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

Physics3DShape* Physics3DShape::createConvexHull(const Vec3* points, int numPoints)
{
    auto* shape = new (std::nothrow) Physics3DShape();
    if (shape && shape->initConvexHull(points, numPoints))
    {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool Physics3DShape::initBox(const Vec3& extent)
{
    if (!positiveAndFinite(extent.x) || !positiveAndFinite(extent.y) || !positiveAndFinite(extent.z))
    {
        log("Physics3DShape: a box needs positive extents, not (%g, %g, %g)", extent.x, extent.y, extent.z);
        return false;
    }
    // btBoxShape takes half extents: edges of (2, 4, 6) become (1, 2, 3).
    _btShape.reset(new btBoxShape(btVector3(extent.x, extent.y, extent.z) * 0.5f));
    _shapeType = ShapeType::BOX;
    return true;
}

bool Physics3DShape::initSphere(float radius)
{
    if (!positiveAndFinite(radius))
    {
        log("Physics3DShape: a sphere needs a positive radius, not %g", radius);
        return false;
    }
    _btShape.reset(new btSphereShape(radius));
    _shapeType = ShapeType::SPHERE;
    return true;
}

bool Physics3DShape::initCylinder(float radius, float height)
{
    if (!positiveAndFinite(radius) || !positiveAndFinite(height))
    {
        log("Physics3DShape: a cylinder needs a positive radius and height, not %g and %g", radius, height);
        return false;
    }
    // Half extents again, with y as the axis: radius 1 and height 3 give (1, 1.5, 1).
    _btShape.reset(new btCylinderShape(btVector3(radius, height * 0.5f, radius)));
    _shapeType = ShapeType::CYLINDER;
    return true;
}

bool Physics3DShape::initCapsule(float radius, float height)
{
    // Bullet's height is that of the cylinder between the two caps.
    if (!positiveAndFinite(radius) || !std::isfinite(height) || height < 2.0f * radius)
    {
        log("Physics3DShape: a capsule needs a positive radius and a height of at least twice it, not %g and %g",
            radius, height);
        return false;
    }
    // Radius 0.5 and height 2 leave 1 between the cap centres. A height of exactly twice the
    // radius leaves 0, which is a sphere.
    _btShape.reset(new btCapsuleShape(radius, height - 2.0f * radius));
    _shapeType = ShapeType::CAPSULE;
    return true;
}

bool Physics3DShape::initConvexHull(const Vec3* points, int numPoints)
{
    if (!points || numPoints < 1)
    {
        log("Physics3DShape: a convex hull needs points, not %d", numPoints);
        return false;
    }
    auto hull = std::make_unique<btConvexHullShape>();
    for (int i = 0; i < numPoints; ++i)
        hull->addPoint(btVector3(points[i].x, points[i].y, points[i].z), false);
    // addPoint was told not to refresh the bounds for each point, so they are computed once here;
    // without this the hull's bounds would not cover its points.
    hull->recalcLocalAabb();
    _btShape = std::move(hull);
    _shapeType = ShapeType::CONVEX_HULL;
    return true;
}

} // namespace kiln
