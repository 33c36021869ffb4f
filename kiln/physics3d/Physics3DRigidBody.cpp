/*
 * Wraps a Bullet rigid body together with its motion state, shape and constraints. create runs
 * init, which builds the Bullet body from the description; after that most methods convert the
 * math types and pass the call on. Apart from setActive, setKinematic and isKinematic, which test
 * for it, the forwarding methods expect the Bullet body to exist. The constraint list holds one
 * reference per entry, and the destructor gives these up before it destroys the Bullet body.
 */
#include "physics3d/Physics3DRigidBody.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <new>

#include "base/Log.h"
#include "physics3d/Physics3DConstraint.h"
#include "physics3d/Physics3DShape.h"
#include "physics3d/Physics3DWorld.h"

namespace kiln {

namespace {

const int kKinematicObject = btCollisionObject::CF_KINEMATIC_OBJECT;

} // namespace

Physics3DRigidBody::Physics3DRigidBody()
    : _physicsShape(nullptr)
{
}

Physics3DRigidBody::~Physics3DRigidBody()
{
    // The world pointer may still be set after the body has left the world, so this branch does
    // not prove that the body is in it.
    if (_physicsWorld)
    {
        // The world drops each constraint from both bodies' lists.
        while (!_constraintList.empty())
        {
            const size_t before = _constraintList.size();
            _physicsWorld->removePhysics3DConstraint(_constraintList.front());
            // An unchanged size means the world did not take the constraint off this list. The
            // body then drops the entry and its reference itself, without which the loop would
            // never end.
            if (_constraintList.size() == before)
            {
                _constraintList.front()->release();
                _constraintList.erase(_constraintList.begin());
            }
        }
    }
    else
    {
        for (Physics3DConstraint* constraint : _constraintList)
            constraint->release();
        _constraintList.clear();
    }
    // The motion state outlives nothing that reads it.
    _btRigidBody.reset();
    // The Bullet body points at both the motion state and the shape, so these go after it. The
    // shape is null when init failed.
    _motionState.reset();
    if (_physicsShape)
        _physicsShape->release();
}

Physics3DRigidBody* Physics3DRigidBody::create(Physics3DRigidBodyDes* info)
{
    auto* body = new (std::nothrow) Physics3DRigidBody();
    if (body && body->init(info))
    {
        body->autorelease();
        return body;
    }
    // Also reached when init refuses the description; the destructor copes with a body that has no
    // Bullet body, shape or constraints.
    delete body;
    return nullptr;
}

bool Physics3DRigidBody::init(Physics3DRigidBodyDes* info)
{
    if (!info || !info->shape || !info->shape->getbtShape())
    {
        log("Physics3DRigidBody: cannot make a body without a shape");
        return false;
    }
    btCollisionShape* shape = info->shape->getbtShape();

    btVector3 localInertia = convertVec3TobtVector3(info->localInertia);
    // With a mass, the shape computes the inertia and overwrites the value from the description.
    // With mass 0 the given value stays, and Bullet treats the body as static.
    if (info->mass != 0.0f)
        shape->calculateLocalInertia(info->mass, localInertia);

    // Bullet reads the starting transform from the motion state, so originalTransform has to be in
    // it before the body is constructed.
    _motionState = std::make_unique<btDefaultMotionState>(convertMat4TobtTransform(info->originalTransform));
    btRigidBody::btRigidBodyConstructionInfo construction(info->mass, _motionState.get(), shape, localInertia);
    _btRigidBody = std::make_unique<btRigidBody>(construction);

    _type = PhysicsObjType::RIGID_BODY;
    _physicsShape = info->shape;
    // Balanced by the release in the destructor. No failure path follows, so a refused description
    // leaves the shape's count untouched.
    _physicsShape->retain();
    if (info->disableSleep)
        _btRigidBody->setActivationState(DISABLE_DEACTIVATION);
    return true;
}

Mat4 Physics3DRigidBody::getWorldTransform() const
{
    // Read from the body itself, not from the motion state, which Bullet may fill with a pose
    // interpolated between fixed steps.
    return convertbtTransformToMat4(_btRigidBody->getWorldTransform());
}

// Forces and velocities

void Physics3DRigidBody::applyForce(const Vec3& force, const Vec3& relPos)
{
    // relPos is the offset from the centre of mass along world axes. With factors of 1, a force
    // (0, 10, 0) at (1, 0, 0) also adds the torque (0, 0, 10). Bullet does not wake a sleeping
    // body for this.
    _btRigidBody->applyForce(convertVec3TobtVector3(force), convertVec3TobtVector3(relPos));
}

void Physics3DRigidBody::applyCentralForce(const Vec3& force)
{
    // Forces add up until Bullet clears them after stepping, so a lasting push has to be applied
    // again for each step.
    _btRigidBody->applyCentralForce(convertVec3TobtVector3(force));
}

void Physics3DRigidBody::applyCentralImpulse(const Vec3& impulse)
{
    // Changes the velocity at once, without waiting for a step: an impulse of 10 on a mass of 2
    // adds 5.
    _btRigidBody->applyCentralImpulse(convertVec3TobtVector3(impulse));
}

void Physics3DRigidBody::applyTorque(const Vec3& torque)
{
    _btRigidBody->applyTorque(convertVec3TobtVector3(torque));
}

void Physics3DRigidBody::applyTorqueImpulse(const Vec3& torque)
{
    _btRigidBody->applyTorqueImpulse(convertVec3TobtVector3(torque));
}

void Physics3DRigidBody::applyImpulse(const Vec3& impulse, const Vec3& relPos)
{
    _btRigidBody->applyImpulse(convertVec3TobtVector3(impulse), convertVec3TobtVector3(relPos));
}

void Physics3DRigidBody::applyDamping(float timeStep)
{
    // Scales the velocities by (1 - damping) to the power of timeStep: damping 0.5 over one second
    // halves them. Bullet damps during its own steps too, so this comes on top.
    _btRigidBody->applyDamping(timeStep);
}

void Physics3DRigidBody::setLinearVelocity(const Vec3& linVel)
{
    _btRigidBody->setLinearVelocity(convertVec3TobtVector3(linVel));
}

Vec3 Physics3DRigidBody::getLinearVelocity() const
{
    return convertbtVector3ToVec3(_btRigidBody->getLinearVelocity());
}

void Physics3DRigidBody::setLinearFactor(const Vec3& linearFactor)
{
    // A multiplier for each world axis: (1, 0, 1) keeps forces from moving the body along y.
    _btRigidBody->setLinearFactor(convertVec3TobtVector3(linearFactor));
}

Vec3 Physics3DRigidBody::getLinearFactor() const
{
    return convertbtVector3ToVec3(_btRigidBody->getLinearFactor());
}

void Physics3DRigidBody::setAngularFactor(const Vec3& angFac)
{
    _btRigidBody->setAngularFactor(convertVec3TobtVector3(angFac));
}

void Physics3DRigidBody::setAngularFactor(float angFac)
{
    // Uses the same factor for all three axes; 0 keeps torques from turning the body.
    _btRigidBody->setAngularFactor(angFac);
}

Vec3 Physics3DRigidBody::getAngularFactor() const
{
    return convertbtVector3ToVec3(_btRigidBody->getAngularFactor());
}

void Physics3DRigidBody::setAngularVelocity(const Vec3& angVel)
{
    _btRigidBody->setAngularVelocity(convertVec3TobtVector3(angVel));
}

Vec3 Physics3DRigidBody::getAngularVelocity() const
{
    return convertbtVector3ToVec3(_btRigidBody->getAngularVelocity());
}

void Physics3DRigidBody::setCenterOfMassTransform(const Mat4& xform)
{
    // Moves the body at once and keeps its velocities. This is the same transform that
    // getWorldTransform reads.
    _btRigidBody->setCenterOfMassTransform(convertMat4TobtTransform(xform));
}

Mat4 Physics3DRigidBody::getCenterOfMassTransform() const
{
    return convertbtTransformToMat4(_btRigidBody->getCenterOfMassTransform());
}

void Physics3DRigidBody::setDamping(float linDamping, float angDamping)
{
    // Bullet clamps both values to the range 0 to 1, so 1.5 reads back as 1.
    _btRigidBody->setDamping(linDamping, angDamping);
}

float Physics3DRigidBody::getLinearDamping() const
{
    return _btRigidBody->getLinearDamping();
}

float Physics3DRigidBody::getAngularDamping() const
{
    return _btRigidBody->getAngularDamping();
}

void Physics3DRigidBody::setGravity(const Vec3& acceleration)
{
    // Bullet overwrites this with the world's gravity when a dynamic body is added to a world,
    // unless the body's flags forbid it, so a gravity of its own is set after adding.
    _btRigidBody->setGravity(convertVec3TobtVector3(acceleration));
}

Vec3 Physics3DRigidBody::getGravity() const
{
    return convertbtVector3ToVec3(_btRigidBody->getGravity());
}

void Physics3DRigidBody::setInvInertiaDiagLocal(const Vec3& diagInvInertia)
{
    // Takes inverses: a moment of inertia of 4 about an axis is passed as 0.25.
    _btRigidBody->setInvInertiaDiagLocal(convertVec3TobtVector3(diagInvInertia));
}

Vec3 Physics3DRigidBody::getInvInertiaDiagLocal() const
{
    return convertbtVector3ToVec3(_btRigidBody->getInvInertiaDiagLocal());
}

void Physics3DRigidBody::setMassProps(float mass, const Vec3& inertia)
{
    // Unlike init, this uses the inertia as given and does not ask the shape. Mass 0 makes the
    // body static, and a zero inertia component stops torques from turning it about that axis.
    _btRigidBody->setMassProps(mass, convertVec3TobtVector3(inertia));
}

float Physics3DRigidBody::getInvMass() const
{
    return _btRigidBody->getInvMass();
}

Vec3 Physics3DRigidBody::getTotalForce() const
{
    return convertbtVector3ToVec3(_btRigidBody->getTotalForce());
}

Vec3 Physics3DRigidBody::getTotalTorque() const
{
    return convertbtVector3ToVec3(_btRigidBody->getTotalTorque());
}

// Collision-object values

void Physics3DRigidBody::setRestitution(float rest)
{
    // By default Bullet multiplies the values of the two touching objects: 0.5 against 0.5 gives
    // 0.25.
    _btRigidBody->setRestitution(rest);
}

float Physics3DRigidBody::getRestitution() const
{
    return _btRigidBody->getRestitution();
}

void Physics3DRigidBody::setFriction(float frict)
{
    _btRigidBody->setFriction(frict);
}

float Physics3DRigidBody::getFriction() const
{
    return _btRigidBody->getFriction();
}

void Physics3DRigidBody::setRollingFriction(float frict)
{
    _btRigidBody->setRollingFriction(frict);
}

float Physics3DRigidBody::getRollingFriction() const
{
    return _btRigidBody->getRollingFriction();
}

void Physics3DRigidBody::setHitFraction(float hitFraction)
{
    _btRigidBody->setHitFraction(hitFraction);
}

float Physics3DRigidBody::getHitFraction() const
{
    return _btRigidBody->getHitFraction();
}

void Physics3DRigidBody::setCcdMotionThreshold(float ccdMotionThreshold)
{
    // Motion within a step has to exceed this distance before Bullet sweeps the body to catch
    // tunnelling; 0 turns the sweep off. The swept sphere radius must be above 0 as well.
    _btRigidBody->setCcdMotionThreshold(ccdMotionThreshold);
}

float Physics3DRigidBody::getCcdMotionThreshold() const
{
    return _btRigidBody->getCcdMotionThreshold();
}

void Physics3DRigidBody::setCcdSweptSphereRadius(float radius)
{
    _btRigidBody->setCcdSweptSphereRadius(radius);
}

float Physics3DRigidBody::getCcdSweptSphereRadius() const
{
    return _btRigidBody->getCcdSweptSphereRadius();
}

// Activation

void Physics3DRigidBody::setActive(bool active)
{
    // Inactive is a request to sleep, not an immediate stop. Bullet ignores either state while the
    // body is set to DISABLE_DEACTIVATION, as disableSleep and setKinematic(true) do.
    if (_btRigidBody)
        _btRigidBody->setActivationState(active ? ACTIVE_TAG : WANTS_DEACTIVATION);
}

void Physics3DRigidBody::setKinematic(bool kinematic)
{
    if (!_btRigidBody)
        return;
    if (kinematic)
    {
        _btRigidBody->setCollisionFlags(_btRigidBody->getCollisionFlags() | kKinematicObject);
        // A kinematic body is moved from outside, not by forces, so it is kept awake for Bullet to
        // go on following its motion.
        _btRigidBody->setActivationState(DISABLE_DEACTIVATION);
    }
    else
    {
        _btRigidBody->setCollisionFlags(_btRigidBody->getCollisionFlags() & ~kKinematicObject);
        // Forced: Bullet keeps a body that may not sleep from every other state.
        _btRigidBody->forceActivationState(ACTIVE_TAG);
    }
}

bool Physics3DRigidBody::isKinematic() const
{
    return _btRigidBody && _btRigidBody->isKinematicObject();
}

// Constraints

void Physics3DRigidBody::addConstraint(Physics3DConstraint* constraint)
{
    if (!constraint)
        return;
    // A constraint is listed once and so retained once, which lets a single removal balance any
    // number of adds.
    if (std::find(_constraintList.begin(), _constraintList.end(), constraint) != _constraintList.end())
        return;
    _constraintList.push_back(constraint);
    constraint->retain();
}

void Physics3DRigidBody::removeConstraint(Physics3DConstraint* constraint)
{
    auto found = std::find(_constraintList.begin(), _constraintList.end(), constraint);
    // Removing a constraint that is not listed does nothing, so a repeated call cannot release it
    // twice.
    if (found == _constraintList.end())
        return;
    _constraintList.erase(found);
    // Released after the erase, because this may be the last reference and the list must not keep
    // a dead pointer. The world and the other body are not told.
    constraint->release();
}

void Physics3DRigidBody::removeConstraint(unsigned int idx)
{
    if (idx >= _constraintList.size())
    {
        log("Physics3DRigidBody: no constraint at index %u of %zu", idx, _constraintList.size());
        return;
    }
    // Later entries move down by one: after index 0 of three is removed, the former index 1 is
    // found at 0.
    removeConstraint(_constraintList[idx]);
}

Physics3DConstraint* Physics3DRigidBody::getConstraint(unsigned int idx) const
{
    // The pointer is not retained for the caller, and an index past the end gives null without a
    // log line.
    return idx < _constraintList.size() ? _constraintList[idx] : nullptr;
}

} // namespace kiln
