/*
 * Wraps one Bullet rigid body together with its motion state, its shape and the constraints
 * attached to it. A descriptor goes in through create and init; the remaining methods cover
 * forces, velocities, mass and contact settings. Physics3DWorld registers the object that
 * getRigidBody returns and finds its way back from a contact or a ray hit by comparing that
 * pointer. A constraint is listed on each body it links, and the world empties those lists when it
 * drops its constraints.
 */
#pragma once

#include <memory>
#include <vector>

#include "math/Mat4.h"
#include "math/Vec3.h"
#include "physics3d/Physics3DObject.h"

class btRigidBody;
class btDefaultMotionState;

namespace kiln {

class Physics3DConstraint;
class Physics3DShape;

struct Physics3DRigidBodyDes
{
    // Bullet treats a body of mass 0 as static: neither forces nor gravity move it.
    float mass = 0.0f;
    // Replaced by the shape's own for a mass other than 0.
    Vec3 localInertia;
    // Required.
    Physics3DShape* shape = nullptr;
    // The body's starting world transform.
    Mat4 originalTransform;
    bool disableSleep = false;
};

// A simulated body over a Bullet rigid body.
class Physics3DRigidBody : public Physics3DObject
{
public:
    // Null when the descriptor has no shape.
    static Physics3DRigidBody* create(Physics3DRigidBodyDes* info);

    ~Physics3DRigidBody() override;

    Mat4 getWorldTransform() const override;

    // Still owned by this object. The world compares this pointer with the collision objects
    // Bullet reports, so it must not change while the body is listed there.
    btRigidBody* getRigidBody() const { return _btRigidBody.get(); }
    Physics3DShape* getShape() const { return _physicsShape; }

    void applyForce(const Vec3& force, const Vec3& relPos);
    void applyCentralForce(const Vec3& force);
    void applyCentralImpulse(const Vec3& impulse);
    void applyTorque(const Vec3& torque);
    void applyTorqueImpulse(const Vec3& torque);
    void applyImpulse(const Vec3& impulse, const Vec3& relPos);
    // timeStep: seconds.
    void applyDamping(float timeStep);

    void setLinearVelocity(const Vec3& linVel);
    Vec3 getLinearVelocity() const;
    void setLinearFactor(const Vec3& linearFactor);
    Vec3 getLinearFactor() const;
    void setAngularFactor(const Vec3& angFac);
    void setAngularFactor(float angFac);
    Vec3 getAngularFactor() const;
    void setAngularVelocity(const Vec3& angVel);
    Vec3 getAngularVelocity() const;
    void setCenterOfMassTransform(const Mat4& xform);
    Mat4 getCenterOfMassTransform() const;
    void setDamping(float linDamping, float angDamping);
    float getLinearDamping() const;
    float getAngularDamping() const;
    void setGravity(const Vec3& acceleration);
    Vec3 getGravity() const;
    void setInvInertiaDiagLocal(const Vec3& diagInvInertia);
    Vec3 getInvInertiaDiagLocal() const;
    void setMassProps(float mass, const Vec3& inertia);
    float getInvMass() const;
    Vec3 getTotalForce() const;
    Vec3 getTotalTorque() const;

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

    // Active or wanting to sleep.
    void setActive(bool active);
    void setKinematic(bool kinematic);
    bool isKinematic() const;

    // Each listed constraint is retained.
    void addConstraint(Physics3DConstraint* constraint);
    void removeConstraint(Physics3DConstraint* constraint);
    void removeConstraint(unsigned int idx);
    Physics3DConstraint* getConstraint(unsigned int idx) const;
    unsigned int getConstraintCount() const { return static_cast<unsigned int>(_constraintList.size()); }

    bool init(Physics3DRigidBodyDes* info);

protected:
    Physics3DRigidBody();

    // The world swaps _constraintList out directly when it drops all constraints, so that no list
    // changes under its loop.
    friend class Physics3DWorld;

    std::unique_ptr<btRigidBody> _btRigidBody;
    std::unique_ptr<btDefaultMotionState> _motionState;
    // Retained.
    Physics3DShape* _physicsShape;
    // One reference per entry: a constraint between two bodies sits in both lists and is held
    // twice. Code that takes an entry out has to release it.
    std::vector<Physics3DConstraint*> _constraintList;
};

} // namespace kiln
