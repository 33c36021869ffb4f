#pragma once

#include <unordered_map>
#include <vector>

#include "base/Ref.h"
#include "math/Size.h"
#include "math/Vec2.h"

struct cpBody;
struct cpShape;

namespace kiln {

class PhysicsBody;
class PhysicsWorld;

// Positive infinity: the mass and moment of edges and of static bodies, and
// the default maximum force of joints.
extern const float PHYSICS_INFINITY;

struct PhysicsMaterial
{
    PhysicsMaterial() = default;
    PhysicsMaterial(float aDensity, float aRestitution, float aFriction)
        : density(aDensity)
        , restitution(aRestitution)
        , friction(aFriction)
    {
    }

    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;
};

extern const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT;

class PhysicsShape;
// Every chipmunk shape a PhysicsShape owns leads back to it; the world
// translates what chipmunk reports through this map.
extern std::unordered_map<cpShape*, PhysicsShape*> s_physicsShapeMap;

// Collision geometry of a body: one or more chipmunk shapes with a material,
// their own area, mass and moment, the filter bitmasks and group the world's
// contact rules read, and a scale that follows the node. The seven kinds
// below share this pair: they differ only in the chipmunk shapes they make.
class PhysicsShape : public Ref
{
public:
    enum class Type
    {
        UNKNOWN,
        CIRCLE,
        BOX,
        POLYGON,
        EDGESEGMENT,
        EDGEBOX,
        EDGEPOLYGON,
        EDGECHAIN,
    };

    ~PhysicsShape() override = 0;

    virtual float calculateDefaultMoment() { return 0.0f; }
    virtual Vec2 getOffset() { return Vec2::ZERO; }
    virtual Vec2 getCenter() { return getOffset(); }
    virtual float calculateArea() { return 0.0f; }
    // Ignored within the single-precision epsilon of the current scale.
    virtual void setScale(float scaleX, float scaleY);
    virtual void updateScale();

    PhysicsBody* getBody() const { return _body; }
    Type getType() const { return _type; }
    float getArea() const { return _area; }
    float getMass() const { return _mass; }
    float getMoment() const { return _moment; }
    // Values below 0 are ignored; the body's accounting follows the change.
    void setMass(float mass);
    void setMoment(float moment);

    const PhysicsMaterial& getMaterial() const { return _material; }
    void setMaterial(const PhysicsMaterial& material);
    float getDensity() const { return _material.density; }
    // Below 0 ignored; with zero area the mass stays.
    void setDensity(float density);
    float getRestitution() const { return _material.restitution; }
    void setRestitution(float restitution);
    float getFriction() const { return _material.friction; }
    void setFriction(float friction);

    bool isSensor() const { return _sensor; }
    void setSensor(bool sensor);

    int getCategoryBitmask() const { return _categoryBitmask; }
    void setCategoryBitmask(int bitmask) { _categoryBitmask = bitmask; }
    int getCollisionBitmask() const { return _collisionBitmask; }
    void setCollisionBitmask(int bitmask) { _collisionBitmask = bitmask; }
    int getContactTestBitmask() const { return _contactTestBitmask; }
    void setContactTestBitmask(int bitmask) { _contactTestBitmask = bitmask; }
    // Only negative groups reach chipmunk, which then never pairs the shapes;
    // the world applies zero and positive groups itself.
    int getGroup() const { return _group; }
    void setGroup(int group);
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }

    // World coordinates.
    bool containsPoint(const Vec2& point) const;

    // Detaches from the current body (with its accounting) and binds the
    // chipmunk shapes to the new body, or to the shared static body for null.
    void setBody(PhysicsBody* body);

    const std::vector<cpShape*>& getChipmunkShapes() const { return _cpShapes; }

    // Moves the points so that their centroid is at the origin, then by centre.
    static void recenterPoints(Vec2* points, int count, const Vec2& center = Vec2::ZERO);
    static Vec2 getPolyonCenter(const Vec2* points, int count);

protected:
    PhysicsShape();

    // Registers a chipmunk shape made by an init: owned from here on.
    void addShape(cpShape* shape);
    // Binds the chipmunk shapes that are outside every space to the body's
    // chipmunk body; shapes still in a space are rebound when they leave it.
    void bindChipmunkShapes();
    cpBody* targetChipmunkBody() const;
    // chipmunk keeps world-space geometry that a change of the local one
    // leaves stale until it is recomputed.
    void refreshGeometry();

    static cpBody* sharedBody();

    friend class PhysicsBody;
    friend class PhysicsWorld;

    PhysicsBody* _body;
    std::vector<cpShape*> _cpShapes;
    Type _type;
    float _area;
    float _mass;
    float _moment;
    bool _sensor;
    float _scaleX;
    float _scaleY;
    float _newScaleX;
    float _newScaleY;
    PhysicsMaterial _material;
    int _tag;
    int _categoryBitmask;
    int _collisionBitmask;
    int _contactTestBitmask;
    int _group;
};

class PhysicsShapeCircle : public PhysicsShape
{
public:
    static PhysicsShapeCircle* create(float radius, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2::ZERO);
    static float calculateArea(float radius);
    static float calculateMoment(float mass, float radius, const Vec2& offset = Vec2::ZERO);

    ~PhysicsShapeCircle() override = default;

    float calculateDefaultMoment() override;
    float getRadius() const;
    Vec2 getOffset() override;
    float calculateArea() override;
    void updateScale() override;

    bool init(float radius, const PhysicsMaterial& material, const Vec2& offset);
};

// Stored counter-clockwise, as chipmunk needs it; the points are reported
// in the order they were given.
class PhysicsShapePolygon : public PhysicsShape
{
public:
    static PhysicsShapePolygon* create(const Vec2* points, int count,
                                       const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       const Vec2& offset = Vec2::ZERO);
    // The unsigned area, whatever the winding.
    static float calculateArea(const Vec2* points, int count);
    static float calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset = Vec2::ZERO);

    ~PhysicsShapePolygon() override = default;

    float calculateDefaultMoment() override;
    // Local points, the offset included.
    Vec2 getPoint(int i) const;
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;
    Vec2 getCenter() override;
    float calculateArea() override;
    void updateScale() override;

    PhysicsShapePolygon();
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset);

protected:
    // The stored index of the i-th reported point.
    int storedIndex(int i) const;

    // True when the given points were clockwise and are stored reversed.
    bool _reportReversed;
};

class PhysicsShapeBox : public PhysicsShapePolygon
{
public:
    static PhysicsShapeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                   const Vec2& offset = Vec2::ZERO);

    ~PhysicsShapeBox() override = default;

    Size getSize() const;
    Vec2 getOffset() override { return getCenter(); }

    bool init(const Size& size, const PhysicsMaterial& material, const Vec2& offset);
};

// Edges are massless static outlines: infinite mass and moment.
class PhysicsShapeEdgeSegment : public PhysicsShape
{
public:
    static PhysicsShapeEdgeSegment* create(const Vec2& a, const Vec2& b,
                                           const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1.0f);

    ~PhysicsShapeEdgeSegment() override = default;

    // World space, for the body's current position.
    Vec2 getPointA() const;
    Vec2 getPointB() const;
    Vec2 getCenter() override;
    void updateScale() override;

    bool init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border);
};

class PhysicsShapeEdgePolygon : public PhysicsShape
{
public:
    static PhysicsShapeEdgePolygon* create(const Vec2* points, int count,
                                           const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1.0f);

    ~PhysicsShapeEdgePolygon() override = default;

    Vec2 getCenter() override;
    // The start point of every side.
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;
    void updateScale() override;

    bool init(const Vec2* points, int count, const PhysicsMaterial& material, float border);
};

class PhysicsShapeEdgeBox : public PhysicsShapeEdgePolygon
{
public:
    static PhysicsShapeEdgeBox* create(const Size& size,
                                       const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       float border = 1.0f, const Vec2& offset = Vec2::ZERO);

    ~PhysicsShapeEdgeBox() override = default;

    Vec2 getOffset() override { return getCenter(); }

    bool init(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset);
};

// An open chain: one segment per pair of consecutive points.
class PhysicsShapeEdgeChain : public PhysicsShape
{
public:
    static PhysicsShapeEdgeChain* create(const Vec2* points, int count,
                                         const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                         float border = 1.0f);

    ~PhysicsShapeEdgeChain() override = default;

    // (0, 0) without segments.
    Vec2 getCenter() override;
    // The start point of every segment and the last end point; nothing
    // without segments.
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;
    void updateScale() override;

    bool init(const Vec2* points, int count, const PhysicsMaterial& material, float border);
};

} // namespace kiln
