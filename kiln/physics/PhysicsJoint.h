#pragma once

#include <vector>

#include "math/Vec2.h"

struct cpConstraint;

namespace kiln {

class PhysicsBody;
class PhysicsWorld;

// Connects two bodies through one or two chipmunk constraints. `construct`
// records the values and registers the joint with both bodies; the world
// makes the constraints at its first step after `addJoint`. Anchors and
// grooves are in their body's local space. The eleven kinds share this pair.
//
// Accessors used before the joint is active keep and return the values
// given at construction.
class PhysicsJoint
{
public:
    virtual ~PhysicsJoint() = 0;

    PhysicsBody* getBodyA() const { return _bodyA; }
    PhysicsBody* getBodyB() const { return _bodyB; }
    PhysicsWorld* getWorld() const { return _world; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    bool isEnabled() const { return _enable; }
    // Adds the joint to its world, or takes it out without destroying it.
    void setEnable(bool enable);
    bool isCollisionEnabled() const { return _collisionEnable; }
    // Off: the shapes of the two bodies never collide.
    void setCollisionEnable(bool enable) { _collisionEnable = enable; }
    void removeFormWorld();
    float getMaxForce() const { return _maxForce; }
    void setMaxForce(float force);

    // Creates the constraints once and adds them to the world's space.
    bool initJoint();
    const std::vector<cpConstraint*>& getConstraints() const { return _cpConstraints; }

protected:
    PhysicsJoint();
    bool init(PhysicsBody* a, PhysicsBody* b);
    virtual bool createConstraints() { return false; }
    // Appends; false for null.
    bool addConstraint(cpConstraint* constraint);
    cpConstraint* first() const { return _cpConstraints.empty() ? nullptr : _cpConstraints.front(); }
    // Wakes both bodies before a write.
    void wakeBodies() const;

    friend class PhysicsWorld;
    friend class PhysicsBody;
    friend struct PhysicsJointAccess;

    std::vector<cpConstraint*> _cpConstraints;
    PhysicsBody* _bodyA;
    PhysicsBody* _bodyB;
    PhysicsWorld* _world;
    bool _enable;
    bool _collisionEnable;
    bool _destoryMark;
    int _tag;
    float _maxForce;
    bool _initDirty;
};

// Holds the bodies at one point and at their relative angle.
class PhysicsJointFixed : public PhysicsJoint
{
public:
    static PhysicsJointFixed* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);
    ~PhysicsJointFixed() override = default;

protected:
    bool createConstraints() override;
    Vec2 _anchr;
};

class PhysicsJointLimit : public PhysicsJoint
{
public:
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                        float min, float max);
    // From 0 to the distance between the anchors now.
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    ~PhysicsJointLimit() override = default;

    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr1);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

protected:
    bool createConstraints() override;
    Vec2 _anchr1;
    Vec2 _anchr2;
    float _min = 0.0f;
    float _max = 0.0f;
};

class PhysicsJointPin : public PhysicsJoint
{
public:
    // A world point.
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& pivot);
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    ~PhysicsJointPin() override = default;

protected:
    bool createConstraints() override;
    bool _useSpecificAnchr = false;
    Vec2 _anchr1;
    Vec2 _anchr2;
};

// Keeps the distance the anchors have when the joint becomes active.
class PhysicsJointDistance : public PhysicsJoint
{
public:
    static PhysicsJointDistance* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    ~PhysicsJointDistance() override = default;

    float getDistance() const;
    void setDistance(float distance);

protected:
    bool createConstraints() override;
    Vec2 _anchr1;
    Vec2 _anchr2;
    float _distance = 0.0f;
};

// Rests at the distance the anchors have when the joint becomes active.
class PhysicsJointSpring : public PhysicsJoint
{
public:
    static PhysicsJointSpring* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                         float stiffness, float damping);
    ~PhysicsJointSpring() override = default;

    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr1);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);
    float getRestLength() const;
    void setRestLength(float restLength);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

protected:
    bool createConstraints() override;
    Vec2 _anchr1;
    Vec2 _anchr2;
    float _stiffness = 0.0f;
    float _damping = 0.0f;
    float _restLength = 0.0f;
};

class PhysicsJointGroove : public PhysicsJoint
{
public:
    static PhysicsJointGroove* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA, const Vec2& grooveB,
                                         const Vec2& anchr2);
    ~PhysicsJointGroove() override = default;

    Vec2 getGrooveA() const;
    void setGrooveA(const Vec2& grooveA);
    Vec2 getGrooveB() const;
    void setGrooveB(const Vec2& grooveB);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);

protected:
    bool createConstraints() override;
    Vec2 _grooveA;
    Vec2 _grooveB;
    Vec2 _anchr2;
};

// Rests at the bodies' relative angle when the joint becomes active.
// Angles in chipmunk's radians, counter-clockwise.
class PhysicsJointRotarySpring : public PhysicsJoint
{
public:
    static PhysicsJointRotarySpring* construct(PhysicsBody* a, PhysicsBody* b, float stiffness, float damping);
    ~PhysicsJointRotarySpring() override = default;

    float getRestAngle() const;
    void setRestAngle(float restAngle);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

protected:
    bool createConstraints() override;
    float _stiffness = 0.0f;
    float _damping = 0.0f;
    float _restAngle = 0.0f;
};

class PhysicsJointRotaryLimit : public PhysicsJoint
{
public:
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b, float min, float max);
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b);
    ~PhysicsJointRotaryLimit() override = default;

    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

protected:
    bool createConstraints() override;
    float _min = 0.0f;
    float _max = 0.0f;
};

class PhysicsJointRatchet : public PhysicsJoint
{
public:
    static PhysicsJointRatchet* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet);
    ~PhysicsJointRatchet() override = default;

    float getAngle() const;
    void setAngle(float angle);
    float getPhase() const;
    void setPhase(float phase);
    float getRatchet() const;
    void setRatchet(float ratchet);

protected:
    bool createConstraints() override;
    float _phase = 0.0f;
    float _ratchet = 0.0f;
    float _angle = 0.0f;
};

class PhysicsJointGear : public PhysicsJoint
{
public:
    static PhysicsJointGear* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio);
    ~PhysicsJointGear() override = default;

    float getPhase() const;
    void setPhase(float phase);
    float getRatio() const;
    void setRatio(float ratio);

protected:
    bool createConstraints() override;
    float _phase = 0.0f;
    float _ratio = 0.0f;
};

class PhysicsJointMotor : public PhysicsJoint
{
public:
    static PhysicsJointMotor* construct(PhysicsBody* a, PhysicsBody* b, float rate);
    ~PhysicsJointMotor() override = default;

    float getRate() const;
    void setRate(float rate);

protected:
    bool createConstraints() override;
    float _rate = 0.0f;
};

} // namespace kiln
