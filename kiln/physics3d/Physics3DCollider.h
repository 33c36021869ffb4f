#pragma once

#include <functional>
#include <memory>

#include "math/Mat4.h"
#include "physics3d/Physics3DObject.h"

class btGhostObject;

namespace kiln {

class Physics3DShape;
class btCollider;

struct Physics3DColliderDes
{
    Physics3DShape* shape = nullptr;
    // Not applied: the ghost object starts at the identity until its
    // component moves it.
    Mat4 originalTransform;
    bool isTrigger = false;
    float friction = 0.5f;
    float rollingFriction = 0.0f;
    float restitution = 0.0f;
    float hitFraction = 1.0f;
    float ccdSweptSphereRadius = 0.0f;
    float ccdMotionThreshold = 0.0f;
};

// A volume over a Bullet ghost object. As a trigger it reports the objects
// that enter and leave it and does not push them.
class Physics3DCollider : public Physics3DObject
{
public:
    static Physics3DCollider* create(Physics3DColliderDes* info);

    ~Physics3DCollider() override;

    Mat4 getWorldTransform() const override;

    btGhostObject* getGhostObject() const;
    Physics3DShape* getShape() const { return _physicsShape; }

    void setTrigger(bool isTrigger);
    bool isTrigger() const;

    void setRestitution(float rest);
    float getRestitution() const;
    void setFriction(float frict);
    float getFriction() const;
    void setRollingFriction(float frict);
    float getRollingFriction() const;
    void setHitFraction(float hitFraction);
    float getHitFraction() const;
    void setCcdMotionThreshold(float ccdMotionThreshold);
    float getCcdMotionThreshold() const;
    void setCcdSweptSphereRadius(float radius);
    float getCcdSweptSphereRadius() const;

    // Called from the world's step with the object that entered or left, or
    // null for a Bullet object that no physics object owns.
    std::function<void(Physics3DObject* otherObject)> onTriggerEnter;
    std::function<void(Physics3DObject* otherObject)> onTriggerExit;

    bool init(Physics3DColliderDes* info);

protected:
    Physics3DCollider();

    std::unique_ptr<btCollider> _btGhostObject;
    // Retained.
    Physics3DShape* _physicsShape;
};

} // namespace kiln
