#pragma once

#include <memory>
#include <vector>

#include "base/Ref.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec3.h"

// Bullet's types are only named here, so that including the world does not
// need Bullet's headers; the sources that call into Bullet include them.
class btCollisionDispatcher;
class btCollisionObject;
class btDbvtBroadphase;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btGhostPairCallback;
class btQuaternion;
class btSequentialImpulseConstraintSolver;
class btTransform;
class btVector3;

namespace kiln {

class Physics3DComponent;
class Physics3DConstraint;
class Physics3DDebugDrawer;
class Physics3DObject;
class Physics3DShape;
class Renderer;

struct Physics3DWorldDes
{
    bool isDebugDrawEnabled = false;
    Vec3 gravity = Vec3(0.0f, -9.8f, 0.0f);
};

// What a world hands to collision callbacks: the two objects of one contact
// manifold and its points.
struct Physics3DCollisionInfo
{
    struct CollisionPoint
    {
        Vec3 localPositionOnA;
        Vec3 worldPositionOnA;
        Vec3 localPositionOnB;
        Vec3 worldPositionOnB;
        Vec3 worldNormalOnB;
    };

    Physics3DObject* objA = nullptr;
    Physics3DObject* objB = nullptr;
    std::vector<CollisionPoint> collisionPointList;
};

// The 3D physics simulation of one scene, over a Bullet discrete dynamics
// world. It keeps its objects (retained) and the components to synchronise
// around each step (not retained), reports contacts to objects that ask for
// them and answers ray and sweep queries.
class Physics3DWorld : public Ref
{
public:
    struct HitResult
    {
        Vec3 hitPosition;
        Vec3 hitNormal;
        // Null when nothing was hit.
        Physics3DObject* hitObj = nullptr;
    };

    static Physics3DWorld* create(Physics3DWorldDes* info);

    ~Physics3DWorld() override;

    void setGravity(const Vec3& gravity);
    Vec3 getGravity() const;

    // Disabling keeps the drawer; enabling again reuses it.
    void setDebugDrawEnable(bool enableDebugDraw);
    bool isDebugDrawEnabled() const;

    void addPhysics3DObject(Physics3DObject* physicsObj);
    void removePhysics3DObject(Physics3DObject* physicsObj);
    void removeAllPhysics3DObjects();
    const std::vector<Physics3DObject*>& getPhysicsObjects() const { return _objects; }

    // Each of the constraint's bodies holds it.
    void addPhysics3DConstraint(Physics3DConstraint* constraint, bool disableCollisionsBetweenLinkedObjs = true);
    void removePhysics3DConstraint(Physics3DConstraint* constraint);
    void removeAllPhysics3DConstraints();

    // dt: seconds; run as fixed steps of 1/60 s, at most 3 of them.
    void stepSimulate(float dt);

    void debugDraw(Renderer* renderer);
    // Null unless debug drawing was asked for at least once.
    Physics3DDebugDrawer* getDebugDrawer() const { return _debugDrawer.get(); }

    bool rayCast(const Vec3& startPos, const Vec3& endPos, HitResult* result);
    // The shape must be convex.
    bool sweepShape(Physics3DShape* shape, const Mat4& startTransform, const Mat4& endTransform,
                    HitResult* result);

    // The listed object that owns the Bullet object; null when none does.
    Physics3DObject* getPhysicsObject(const btCollisionObject* btObj) const;

    bool needCollisionChecking();
    void collisionChecking();
    void setGhostPairCallback();

    btDiscreteDynamicsWorld* getbtWorld() const { return _btPhysicsWorld.get(); }

protected:
    Physics3DWorld();
    bool init(Physics3DWorldDes* info);

    friend class Physics3DComponent;
    friend class Physics3DObject;

    // The objects whose world pointer names this world, listed or not.
    void rememberObject(Physics3DObject* object);
    void forgetObject(Physics3DObject* object);
    void addToBullet(Physics3DObject* physicsObj);
    void removeFromBullet(Physics3DObject* physicsObj);
    void detachConstraintsFromBodies();
    void detachKnownObjects();

    std::vector<Physics3DObject*> _objects;
    std::vector<Physics3DComponent*> _physicsComponents;
    bool _needCollisionChecking;
    bool _collisionCheckingFlag;
    bool _needGhostPairCallbackChecking;

    std::unique_ptr<btDefaultCollisionConfiguration> _collisionConfiguration;
    std::unique_ptr<btCollisionDispatcher> _dispatcher;
    std::unique_ptr<btDbvtBroadphase> _broadphase;
    std::unique_ptr<btGhostPairCallback> _ghostCallback;
    std::unique_ptr<btSequentialImpulseConstraintSolver> _constraintSolver;
    std::unique_ptr<btDiscreteDynamicsWorld> _btPhysicsWorld;
    std::unique_ptr<Physics3DDebugDrawer> _debugDrawer;

    std::vector<Physics3DObject*> _knownObjects;
};

// Bullet's vectors carry a fourth component, 0 here.
btVector3 convertVec3TobtVector3(const Vec3& vec3);
Vec3 convertbtVector3ToVec3(const btVector3& btVec3);
btQuaternion convertQuatTobtQuat(const Quaternion& quat);
Quaternion convertbtQuatToQuat(const btQuaternion& btQuat);
btTransform convertMat4TobtTransform(const Mat4& mat4);
Mat4 convertbtTransformToMat4(const btTransform& btTrans);

// "bullet2.82": the interface the engine is written against.
const char* physics3dVersion();

} // namespace kiln
