#pragma once

#include <memory>

#include "base/Ref.h"
#include "math/Vec3.h"

class btCollisionShape;

namespace kiln {

// The collision shape that 3D rigid bodies and colliders share. One shape may
// serve many objects; each object retains it.
class Physics3DShape : public Ref
{
public:
    enum class ShapeType
    {
        UNKNOWN = 0,
        BOX,
        SPHERE,
        CYLINDER,
        CAPSULE,
        CONVEX_HULL
    };

    // extent: full edge lengths.
    static Physics3DShape* createBox(const Vec3& extent);
    static Physics3DShape* createSphere(float radius);
    // Upright along y; height: the full height.
    static Physics3DShape* createCylinder(float radius, float height);
    // Upright along y; height: the full height including both caps.
    static Physics3DShape* createCapsule(float radius, float height);
    // The convex hull of the points; null for fewer than one point.
    static Physics3DShape* createConvexHull(const Vec3* points, int numPoints);

    ~Physics3DShape() override;

    ShapeType getShapeType() const { return _shapeType; }
    btCollisionShape* getbtShape() const { return _btShape.get(); }

protected:
    Physics3DShape();

    bool initBox(const Vec3& extent);
    bool initSphere(float radius);
    bool initCylinder(float radius, float height);
    bool initCapsule(float radius, float height);
    bool initConvexHull(const Vec3* points, int numPoints);

    ShapeType _shapeType;
    std::unique_ptr<btCollisionShape> _btShape;
};

} // namespace kiln
