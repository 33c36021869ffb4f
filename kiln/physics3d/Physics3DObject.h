#pragma once

#include <cstdint>
#include <functional>

#include "base/Ref.h"
#include "math/Mat4.h"

namespace kiln {

class Physics3DWorld;
struct Physics3DCollisionInfo;

// What takes part in a 3D physics world: a rigid body or a collider. The
// world identifies, transforms and notifies objects through this base.
class Physics3DObject : public Ref
{
public:
    enum class PhysicsObjType : uint32_t
    {
        UNKNOWN = 0,
        RIGID_BODY = 1,
        COLLIDER = 2
    };

    using CollisionCallbackFunc = std::function<void(const Physics3DCollisionInfo&)>;

    ~Physics3DObject() override;

    virtual PhysicsObjType getObjType() const { return _type; }
    // The world transform of the simulated object.
    virtual Mat4 getWorldTransform() const = 0;

    void setUserData(void* userData) { _userData = userData; }
    void* getUserData() const { return _userData; }

    // Set when the object joins a world and kept after it leaves; the world
    // clears it when it goes.
    void setPhysicsWorld(Physics3DWorld* world);
    Physics3DWorld* getPhysicsWorld() const { return _physicsWorld; }

    // Called by the world, inside its step, for every contact of this object.
    void setCollisionCallback(const CollisionCallbackFunc& callback) { _collisionCallbackFunc = callback; }
    const CollisionCallbackFunc& getCollisionCallback() const { return _collisionCallbackFunc; }

    // Kept for the caller.
    void setMask(uint32_t mask) { _mask = mask; }
    uint32_t getMask() const { return _mask; }

protected:
    Physics3DObject();

    friend class Physics3DWorld;

    PhysicsObjType _type;
    void* _userData;
    // Not retained.
    Physics3DWorld* _physicsWorld;
    CollisionCallbackFunc _collisionCallbackFunc;
    uint32_t _mask;
};

} // namespace kiln
