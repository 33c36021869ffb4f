#pragma once

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

namespace kiln {

class Physics3DCollider;
class Physics3DObject;

// The ghost object of a collider. Bullet's broadphase tells it when another
// object starts and stops overlapping; a trigger passes that on to its
// collider's enter and exit functions.
class btCollider : public btGhostObject
{
public:
    explicit btCollider(Physics3DCollider* owner);
    ~btCollider() override;

    void addOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btBroadphaseProxy* thisProxy = nullptr) override;
    void removeOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btDispatcher* dispatcher,
                                         btBroadphaseProxy* thisProxy = nullptr) override;

    // The object of the owner's world that the Bullet object belongs to;
    // null for one no object owns, or while the owner is in no world.
    Physics3DObject* getPhysicsObject(const btCollisionObject* btObj) const;

private:
    // Not retained: the collider owns this.
    Physics3DCollider* _owner;
};

} // namespace kiln
