/*
 * Builds Bullet joints and wraps them in reference-counted objects. Each create method checks its
 * bodies first, then allocates the wrapper, gives it the Bullet constraint, notes type and bodies,
 * and returns it autoreleased. Bullet's constraint refers directly to the Bullet bodies, so those
 * must outlive it. Creating a joint puts it neither into a world nor into a body's constraint
 * list; that is left to the caller.
 */
#include "physics3d/Physics3DConstraint.h"

#include <btBulletDynamicsCommon.h>

#include <new>

#include "base/Log.h"
#include "physics3d/Physics3DRigidBody.h"
#include "physics3d/Physics3DWorld.h"

namespace kiln {

namespace {

// Tests the wrapper before its Bullet body, so a null pointer is logged and refused rather than
// dereferenced. The create methods rely on this when they dereference getRigidBody().
bool hasBulletBody(Physics3DRigidBody* body, const char* what)
{
    if (body && body->getRigidBody())
        return true;
    log("Physics3DConstraint: a %s constraint needs a body, got %p", what, static_cast<void*>(body));
    return false;
}

} // namespace

Physics3DConstraint::Physics3DConstraint()
    : _type(ConstraintType::UNKNOWN)
    , _bodyA(nullptr)
    , _bodyB(nullptr)
{
}

// Defined here, where the Bullet header is included, because the unique_ptr can delete a
// btTypedConstraint only where that type is complete.
Physics3DConstraint::~Physics3DConstraint() = default;

Physics3DConstraint* Physics3DConstraint::createPointToPoint(Physics3DRigidBody* rbA, const Vec3& pivotPointInA)
{
    if (!hasBulletBody(rbA, "point-to-point"))
        return nullptr;
    auto* constraint = new (std::nothrow) Physics3DConstraint();
    if (!constraint)
        return nullptr;
    // Given one body, Bullet ties the pivot to a fixed point of the world, so _bodyB stays null.
    constraint->_constraint.reset(
        new btPoint2PointConstraint(*rbA->getRigidBody(), convertVec3TobtVector3(pivotPointInA)));
    constraint->_type = ConstraintType::POINT_TO_POINT;
    constraint->_bodyA = rbA;
    // The back pointer leads from Bullet's constraint to this wrapper. It is not a reference and
    // does not keep the wrapper alive.
    constraint->_constraint->setUserConstraintPtr(constraint);
    // The caller has to retain the constraint, or hand it to something that does, to keep it
    // beyond the autorelease.
    constraint->autorelease();
    return constraint;
}

Physics3DConstraint* Physics3DConstraint::createPointToPoint(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                                             const Vec3& pivotPointInA, const Vec3& pivotPointInB)
{
    // The second check runs only when the first passes, so two bad bodies give one log line.
    if (!hasBulletBody(rbA, "point-to-point") || !hasBulletBody(rbB, "point-to-point"))
        return nullptr;
    auto* constraint = new (std::nothrow) Physics3DConstraint();
    if (!constraint)
        return nullptr;
    constraint->_constraint.reset(new btPoint2PointConstraint(*rbA->getRigidBody(), *rbB->getRigidBody(),
                                                              convertVec3TobtVector3(pivotPointInA),
                                                              convertVec3TobtVector3(pivotPointInB)));
    constraint->_type = ConstraintType::POINT_TO_POINT;
    constraint->_bodyA = rbA;
    constraint->_bodyB = rbB;
    constraint->_constraint->setUserConstraintPtr(constraint);
    constraint->autorelease();
    return constraint;
}

Physics3DConstraint* Physics3DConstraint::createHinge(Physics3DRigidBody* rbA, const Vec3& pivotInA,
                                                      const Vec3& axisInA)
{
    if (!hasBulletBody(rbA, "hinge"))
        return nullptr;
    auto* constraint = new (std::nothrow) Physics3DConstraint();
    if (!constraint)
        return nullptr;
    constraint->_constraint.reset(new btHingeConstraint(*rbA->getRigidBody(), convertVec3TobtVector3(pivotInA),
                                                        convertVec3TobtVector3(axisInA)));
    constraint->_type = ConstraintType::HINGE;
    constraint->_bodyA = rbA;
    constraint->_constraint->setUserConstraintPtr(constraint);
    constraint->autorelease();
    return constraint;
}

Physics3DConstraint* Physics3DConstraint::createHinge(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                                      const Vec3& pivotInA, const Vec3& pivotInB,
                                                      const Vec3& axisInA, const Vec3& axisInB)
{
    if (!hasBulletBody(rbA, "hinge") || !hasBulletBody(rbB, "hinge"))
        return nullptr;
    auto* constraint = new (std::nothrow) Physics3DConstraint();
    if (!constraint)
        return nullptr;
    // Bullet takes both pivots before both axes. All four are vectors, so a swapped pair would
    // still compile.
    constraint->_constraint.reset(new btHingeConstraint(
        *rbA->getRigidBody(), *rbB->getRigidBody(), convertVec3TobtVector3(pivotInA),
        convertVec3TobtVector3(pivotInB), convertVec3TobtVector3(axisInA), convertVec3TobtVector3(axisInB)));
    constraint->_type = ConstraintType::HINGE;
    constraint->_bodyA = rbA;
    constraint->_bodyB = rbB;
    constraint->_constraint->setUserConstraintPtr(constraint);
    constraint->autorelease();
    return constraint;
}

void Physics3DConstraint::setEnabled(bool enabled)
{
    // There is no null test, as the create methods fill _constraint before they hand the object
    // out.
    _constraint->setEnabled(enabled);
}

bool Physics3DConstraint::isEnabled() const
{
    return _constraint->isEnabled();
}

} // namespace kiln
