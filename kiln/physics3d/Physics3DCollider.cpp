/*
 * Wraps a Bullet ghost object as a reference-counted collider that holds one shape. A collider
 * comes from create, which runs init to check the shape, retain it, build the ghost object and
 * copy the descriptor's settings into it. After that the ghost object is the single store for
 * those settings: the setters write to it and the getters read from it, so init must have
 * succeeded first.
 */
#include "physics3d/Physics3DCollider.h"

#include <new>

#include "base/Log.h"
#include "physics3d/Physics3DShape.h"
#include "physics3d/Physics3DWorld.h"
#include "physics3d/btCollider.h"

namespace kiln {

namespace {

const int kNoContactResponse = btCollisionObject::CF_NO_CONTACT_RESPONSE;

} // namespace

Physics3DCollider::Physics3DCollider()
    : _physicsShape(nullptr)
{
}

Physics3DCollider::~Physics3DCollider()
{
    // The ghost object goes first because it points at the Bullet shape. Left to the member's own
    // destructor, it would outlive the release below.
    _btGhostObject.reset();
    if (_physicsShape)
        _physicsShape->release();
}

Physics3DCollider* Physics3DCollider::create(Physics3DColliderDes* info)
{
    auto* collider = new (std::nothrow) Physics3DCollider();
    if (collider && collider->init(info))
    {
        collider->autorelease();
        return collider;
    }
    delete collider;
    return nullptr;
}

// On failure nothing has been retained or built yet, so create can delete the collider as it is.
bool Physics3DCollider::init(Physics3DColliderDes* info)
{
    if (!info || !info->shape || !info->shape->getbtShape())
    {
        // A ghost object without a shape would crash Bullet's broadphase.
        log("Physics3DCollider: cannot make a collider without a shape");
        return false;
    }
    _physicsShape = info->shape;
    _physicsShape->retain();
    _btGhostObject = std::make_unique<btCollider>(this);
    _btGhostObject->setCollisionShape(_physicsShape->getbtShape());
    // Works on the ghost object's flags, so it has to follow the object's creation.
    setTrigger(info->isTrigger);
    _btGhostObject->setFriction(info->friction);
    _btGhostObject->setRollingFriction(info->rollingFriction);
    _btGhostObject->setRestitution(info->restitution);
    _btGhostObject->setHitFraction(info->hitFraction);
    _btGhostObject->setCcdSweptSphereRadius(info->ccdSweptSphereRadius);
    _btGhostObject->setCcdMotionThreshold(info->ccdMotionThreshold);
    _type = PhysicsObjType::COLLIDER;
    return true;
}

Mat4 Physics3DCollider::getWorldTransform() const
{
    return convertbtTransformToMat4(_btGhostObject->getWorldTransform());
}

// Borrowed: the collider keeps ownership, and the pointer dies with it.
btGhostObject* Physics3DCollider::getGhostObject() const
{
    return _btGhostObject.get();
}

// Changes one bit and keeps the others. Bullet's no-contact bit is 4, so flags of 1 become 5 when
// it is set and 1 again when it is cleared.
void Physics3DCollider::setTrigger(bool isTrigger)
{
    const int flags = _btGhostObject->getCollisionFlags();
    _btGhostObject->setCollisionFlags(isTrigger ? flags | kNoContactResponse : flags & ~kNoContactResponse);
}

bool Physics3DCollider::isTrigger() const
{
    return (_btGhostObject->getCollisionFlags() & kNoContactResponse) != 0;
}

void Physics3DCollider::setRestitution(float rest)
{
    _btGhostObject->setRestitution(rest);
}

float Physics3DCollider::getRestitution() const
{
    return _btGhostObject->getRestitution();
}

void Physics3DCollider::setFriction(float frict)
{
    _btGhostObject->setFriction(frict);
}

float Physics3DCollider::getFriction() const
{
    return _btGhostObject->getFriction();
}

void Physics3DCollider::setRollingFriction(float frict)
{
    _btGhostObject->setRollingFriction(frict);
}

float Physics3DCollider::getRollingFriction() const
{
    return _btGhostObject->getRollingFriction();
}

void Physics3DCollider::setHitFraction(float hitFraction)
{
    _btGhostObject->setHitFraction(hitFraction);
}

float Physics3DCollider::getHitFraction() const
{
    return _btGhostObject->getHitFraction();
}

void Physics3DCollider::setCcdMotionThreshold(float ccdMotionThreshold)
{
    _btGhostObject->setCcdMotionThreshold(ccdMotionThreshold);
}

float Physics3DCollider::getCcdMotionThreshold() const
{
    return _btGhostObject->getCcdMotionThreshold();
}

void Physics3DCollider::setCcdSweptSphereRadius(float radius)
{
    _btGhostObject->setCcdSweptSphereRadius(radius);
}

float Physics3DCollider::getCcdSweptSphereRadius() const
{
    return _btGhostObject->getCcdSweptSphereRadius();
}

} // namespace kiln
