/*
 * Wraps one touching pair of shapes as an event and reads its geometry and material out of
 * chipmunk's arbiter. The arbiter is borrowed as an untyped pointer and is never freed here, while
 * the contact records are owned and go with the contact. setContactInfo has to come before
 * generateContactData, which otherwise does nothing. The pre-solve and post-solve wrappers hold
 * the same pointer and pass calls straight on, without a null check.
 */
#include "physics/PhysicsContact.h"

#include <chipmunk.h>

#include <algorithm>
#include <new>

namespace kiln {

const char* const PHYSICSCONTACT_EVENT_NAME = "PhysicsContactEvent";

namespace {

cpArbiter* arbiter(void* info)
{
    return static_cast<cpArbiter*>(info);
}

Vec2 toVec2(const cpVect& v)
{
    return Vec2(static_cast<float>(v.x), static_cast<float>(v.y));
}

} // namespace

PhysicsContact::PhysicsContact()
    : EventCustom(PHYSICSCONTACT_EVENT_NAME)
    , _world(nullptr)
    , _shapeA(nullptr)
    , _shapeB(nullptr)
    , _eventCode(EventCode::NONE)
    , _notificationEnable(true)
    , _result(true)
    , _data(nullptr)
    , _contactInfo(nullptr)
    , _contactData(nullptr)
    , _preContactData(nullptr)
{
}

PhysicsContact::~PhysicsContact()
{
    delete _contactData;
    delete _preContactData;
}

PhysicsContact* PhysicsContact::construct(PhysicsShape* a, PhysicsShape* b)
{
    auto* contact = new (std::nothrow) PhysicsContact();
    // init refuses a null shape, and the half-built contact is then deleted; after a failed
    // allocation that delete gets null and does nothing.
    if (contact && contact->init(a, b))
        return contact;
    delete contact;
    return nullptr;
}

bool PhysicsContact::init(PhysicsShape* a, PhysicsShape* b)
{
    if (!a || !b)
        return false;
    _shapeA = a;
    _shapeB = b;
    return true;
}

void PhysicsContact::generateContactData()
{
    if (!_contactInfo)
        return;
    cpArbiter* arb = arbiter(_contactInfo);
    // The records shift by one: the older is freed, the current one becomes the previous. If the
    // new allocation fails, the current record is null while the previous one stays readable.
    delete _preContactData;
    _preContactData = _contactData;
    _contactData = new (std::nothrow) PhysicsContactData();
    if (!_contactData)
        return;
    _contactData->count = cpArbiterGetCount(arb);
    const int stored = std::min(_contactData->count, PhysicsContactData::POINT_MAX);
    for (int i = 0; i < stored; ++i)
    {
        // chipmunk 7 reports a point on each surface; the contact is between.
        const cpVect point = cpvlerp(cpArbiterGetPointA(arb, i), cpArbiterGetPointB(arb, i), 0.5);
        _contactData->points[i] = toVec2(point);
    }
    // Without points there is no normal to ask chipmunk for, so it is zero.
    _contactData->normal = _contactData->count > 0 ? toVec2(cpArbiterGetNormal(arb)) : Vec2::ZERO;
}

// Pre-solve and post-solve

float PhysicsContactPreSolve::getRestitution() const
{
    return static_cast<float>(cpArbiterGetRestitution(arbiter(_contactInfo)));
}

float PhysicsContactPreSolve::getFriction() const
{
    return static_cast<float>(cpArbiterGetFriction(arbiter(_contactInfo)));
}

Vec2 PhysicsContactPreSolve::getSurfaceVelocity() const
{
    return toVec2(cpArbiterGetSurfaceVelocity(arbiter(_contactInfo)));
}

// Chipmunk recomputes the pair's material on every step, so a value set here lasts for the current
// step.
void PhysicsContactPreSolve::setRestitution(float restitution)
{
    cpArbiterSetRestitution(arbiter(_contactInfo), restitution);
}

void PhysicsContactPreSolve::setFriction(float friction)
{
    cpArbiterSetFriction(arbiter(_contactInfo), friction);
}

void PhysicsContactPreSolve::setSurfaceVelocity(const Vec2& velocity)
{
    cpArbiterSetSurfaceVelocity(arbiter(_contactInfo), cpv(velocity.x, velocity.y));
}

void PhysicsContactPreSolve::ignore()
{
    cpArbiterIgnore(arbiter(_contactInfo));
}

float PhysicsContactPostSolve::getRestitution() const
{
    return static_cast<float>(cpArbiterGetRestitution(arbiter(_contactInfo)));
}

float PhysicsContactPostSolve::getFriction() const
{
    return static_cast<float>(cpArbiterGetFriction(arbiter(_contactInfo)));
}

Vec2 PhysicsContactPostSolve::getSurfaceVelocity() const
{
    return toVec2(cpArbiterGetSurfaceVelocity(arbiter(_contactInfo)));
}

} // namespace kiln
