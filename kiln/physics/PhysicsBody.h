#pragma once

#include <string>
#include <vector>

#include "2d/Component.h"
#include "base/Vector.h"
#include "math/Mat4.h"
#include "math/Vec3.h"
#include "physics/PhysicsShape.h"

struct cpBody;

namespace kiln {

class PhysicsJoint;
class PhysicsWorld;

extern const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT;

// The physical body of a node: a component named "PhysicsBody" that owns one
// chipmunk body and a list of shapes, keeps the joints attached to it and
// joins the physics world of its node's scene. Node rotations are degrees,
// clockwise; chipmunk's are radians, counter-clockwise; the chipmunk body's
// position tracks the centre of the node's content.
//
// chipmunk's kind follows from two flags: not dynamic is static; dynamic with
// an infinite mass is kinematic (it moves by its velocity and gravity but no
// collision pushes it); otherwise dynamic.
class PhysicsBody : public Component
{
public:
    static const std::string COMPONENT_NAME;

    static PhysicsBody* create();
    // Null, with a log line, for a mass or moment of 0 or less: chipmunk
    // cannot simulate them.
    static PhysicsBody* create(float mass);
    static PhysicsBody* create(float mass, float moment);
    static PhysicsBody* createCircle(float radius, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                     const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                  const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createPolygon(const Vec2* points, int count,
                                      const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createEdgeSegment(const Vec2& a, const Vec2& b,
                                          const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1.0f);
    static PhysicsBody* createEdgeBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      float border = 1.0f, const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createEdgePolygon(const Vec2* points, int count,
                                          const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1.0f);
    static PhysicsBody* createEdgeChain(const Vec2* points, int count,
                                        const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                        float border = 1.0f);

    ~PhysicsBody() override;

    bool init() override;
    // A disabled body stays in its world's list; its chipmunk objects leave the space.
    void setEnabled(bool enabled) override;
    // Damping, when on.
    void update(float delta) override;
    void onEnter() override;
    void onExit() override;
    void onAdd() override;
    void onRemove() override;

    // Shapes. Null gives null; a shape already here is returned unchanged.
    virtual PhysicsShape* addShape(PhysicsShape* shape, bool addMassAndMoment = true);
    void removeShape(PhysicsShape* shape, bool reduceMassAndMoment = true);
    void removeShape(int tag, bool reduceMassAndMoment = true);
    void removeAllShapes(bool reduceMassAndMoment = true);
    const Vector<PhysicsShape*>& getShapes() const { return _shapes; }
    PhysicsShape* getFirstShape() const { return _shapes.empty() ? nullptr : _shapes.front(); }
    PhysicsShape* getShape(int tag) const;

    // Forces and motion; vectors in world space, angles in chipmunk's radians.
    virtual void applyForce(const Vec2& force, const Vec2& offset = Vec2::ZERO);
    virtual void resetForces();
    virtual void applyImpulse(const Vec2& impulse, const Vec2& offset = Vec2::ZERO);
    // Replaces the torque.
    virtual void applyTorque(float torque);
    virtual void setVelocity(const Vec2& velocity);
    virtual Vec2 getVelocity();
    virtual void setAngularVelocity(float velocity);
    virtual Vec2 getVelocityAtLocalPoint(const Vec2& point);
    virtual Vec2 getVelocityAtWorldPoint(const Vec2& point);
    virtual float getAngularVelocity();
    virtual void setVelocityLimit(float limit);
    virtual float getVelocityLimit();
    virtual void setAngularVelocityLimit(float limit);
    virtual float getAngularVelocityLimit();

    virtual void setPosition(float x, float y);
    Vec2 getPosition() const;
    void setPositionOffset(const Vec2& position);
    const Vec2& getPositionOffset() const { return _positionOffset; }
    // Node degrees.
    virtual void setRotation(float rotation);
    float getRotation();
    void setRotationOffset(float rotation);
    float getRotationOffset() const { return _rotationOffset; }
    virtual void setScale(float scaleX, float scaleY);

    // World membership.
    void removeFromWorld();
    void addToPhysicsWorld();
    void removeFromPhysicsWorld();
    PhysicsWorld* getWorld() const { return _world; }
    Node* getNode() const { return _owner; }

    // Kind and mass.
    bool isDynamic() const { return _dynamic; }
    void setDynamic(bool dynamic);
    // Values of 0 or less are ignored.
    void setMass(float mass);
    float getMass() const { return _mass; }
    void addMass(float mass);
    // Values of 0 or less are refused: chipmunk cannot simulate them.
    void setMoment(float moment);
    float getMoment() const { return _moment; }
    void addMoment(float moment);
    float getDensity() const { return _density; }
    float getArea() const { return _area; }
    bool isRotationEnabled() const { return _rotationEnabled; }
    void setRotationEnable(bool enable);
    bool isGravityEnabled() const { return _gravityEnabled; }
    void setGravityEnable(bool enable);

    // Sleeping is off in every world, so a body never rests.
    bool isResting() const;
    void setResting(bool rest) const;

    bool isDampingEnabled() const { return _dampingEnabled; }
    void setDampingEnabled(bool enabled) { _dampingEnabled = enabled; }
    // Fractions lost per second.
    float getLinearDamping() const { return _linearDamping; }
    void setLinearDamping(float damping) { _linearDamping = damping; }
    float getAngularDamping() const { return _angularDamping; }
    void setAngularDamping(float damping) { _angularDamping = damping; }

    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    // Written into every shape; read from the first, or the defaults without shapes.
    void setCategoryBitmask(int bitmask);
    void setContactTestBitmask(int bitmask);
    void setCollisionBitmask(int bitmask);
    void setGroup(int group);
    int getCategoryBitmask() const;
    int getContactTestBitmask() const;
    int getCollisionBitmask() const;
    int getGroup() const;

    Vec2 world2Local(const Vec2& point);
    Vec2 local2World(const Vec2& point);

    const std::vector<PhysicsJoint*>& getJoints() const { return _joints; }
    void removeJoint(PhysicsJoint* joint);

    cpBody* getCPBody() const { return _cpBody; }

    // The world's node walk.
    void beforeSimulation(const Mat4& parentToWorldTransform, const Mat4& nodeToWorldTransform, float scaleX,
                          float scaleY, float rotation);
    void afterSimulation(const Mat4& parentToWorldTransform, float parentRotation);

protected:
    PhysicsBody();

    template <typename Shape, typename... Args>
    static PhysicsBody* createWithShape(bool edge, Args&&... args);

    PhysicsWorld* sceneWorld() const;
    // The one writer of chipmunk's kind, mass and moment. Switching kind
    // takes the shapes out of the space and puts them back, so that they
    // move to the spatial index of the new kind.
    void applyKindAndMass();
    void switchKind(int type);
    void writeMassAndMoment();
    // A static body is not simulated: its shapes are reindexed when it moves.
    void reindexIfStatic();
    void writeChipmunkPosition(double x, double y);
    const Mat4& worldToParent(const Mat4& parentToWorldTransform);

    friend class PhysicsWorld;
    friend class PhysicsJoint;

    std::vector<PhysicsJoint*> _joints;
    Vector<PhysicsShape*> _shapes;
    PhysicsWorld* _world;
    cpBody* _cpBody;
    bool _dynamic;
    bool _rotationEnabled;
    bool _gravityEnabled;
    bool _massDefault;
    bool _momentDefault;
    float _mass;
    float _area;
    float _density;
    float _moment;
    bool _dampingEnabled;
    float _linearDamping;
    float _angularDamping;
    int _tag;
    bool _massSetByUser;
    bool _momentSetByUser;
    Vec2 _positionOffset;
    float _rotationOffset;
    float _recordRotation;
    double _recordAngle;
    Vec3 _ownerCenterOffset;
    Vec2 _offset;
    float _recordScaleX;
    float _recordScaleY;
    Vec2 _recordPosition;
    // chipmunk 7 has no velocity limits of its own: the velocity function applies them.
    double _velocityLimit;
    double _angularVelocityLimit;
    // Set by the world while the body's chipmunk objects are in its space.
    bool _inSpace;
    Mat4 _parentToWorld;
    Mat4 _worldToParent;
};

} // namespace kiln
