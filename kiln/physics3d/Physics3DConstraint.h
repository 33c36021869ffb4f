#pragma once

#include <memory>

#include "base/Ref.h"
#include "math/Vec3.h"

class btTypedConstraint;

namespace kiln {

class Physics3DRigidBody;

// A joint between one body and the world or between two bodies. The bodies
// are not retained: each body holds the constraints that join it, and a body
// going away takes its constraints out of the world.
class Physics3DConstraint : public Ref
{
public:
    enum class ConstraintType
    {
        UNKNOWN = 0,
        POINT_TO_POINT,
        HINGE
    };

    // Pins a point of the body (in its own space) to where it is now.
    static Physics3DConstraint* createPointToPoint(Physics3DRigidBody* rbA, const Vec3& pivotPointInA);
    static Physics3DConstraint* createPointToPoint(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                                   const Vec3& pivotPointInA, const Vec3& pivotPointInB);
    // Turns the body about an axis through a pivot, both in its own space.
    static Physics3DConstraint* createHinge(Physics3DRigidBody* rbA, const Vec3& pivotInA, const Vec3& axisInA);
    static Physics3DConstraint* createHinge(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB, const Vec3& pivotInA,
                                            const Vec3& pivotInB, const Vec3& axisInA, const Vec3& axisInB);

    ~Physics3DConstraint() override;

    ConstraintType getConstraintType() const { return _type; }
    btTypedConstraint* getbtConstraint() const { return _constraint.get(); }
    // Either may be null.
    Physics3DRigidBody* getBodyA() const { return _bodyA; }
    Physics3DRigidBody* getBodyB() const { return _bodyB; }

    void setEnabled(bool enabled);
    bool isEnabled() const;

protected:
    Physics3DConstraint();

    friend class Physics3DRigidBody;
    friend class Physics3DWorld;

    ConstraintType _type;
    std::unique_ptr<btTypedConstraint> _constraint;
    Physics3DRigidBody* _bodyA;
    Physics3DRigidBody* _bodyB;
};

} // namespace kiln
