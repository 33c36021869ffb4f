/*
 * Builds joints between two bodies out of chipmunk constraints. A construct call stores the
 * parameters and enters the joint in both bodies' lists; the constraints are made later, in the
 * first initJoint, which needs the world to be set. Further initJoint calls put the same
 * constraints back into the space. Getters read the first constraint once it exists and the member
 * before that. Setters write the member and, when there is a constraint, wake the bodies and write
 * the constraint too. Angles here are chipmunk's radians, not node degrees.
 */
#include "physics/PhysicsJoint.h"

#include <chipmunk.h>

#include <cmath>
#include <new>

#include "2d/Node.h"
#include "math/Vec3.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"

namespace kiln {

namespace {

// 0.85 to the power 60, with 0.85 in single precision: chipmunk corrects
// 15 % of a joint's error per 1/60 s.
const double kErrorBias = 5.8228589989465796e-05;

cpVect toCp(const Vec2& v)
{
    return cpv(static_cast<cpFloat>(v.x), static_cast<cpFloat>(v.y));
}

Vec2 toVec2(const cpVect& v)
{
    return Vec2(static_cast<float>(v.x), static_cast<float>(v.y));
}

// Places a node with its anchor at a world point, and its body with it.
void placeAt(PhysicsBody* body, const Vec2& worldPoint)
{
    // A body without a node is left where it is.
    Node* node = body->getNode();
    if (!node)
        return;
    Node* parent = node->getParent();
    // The node has to move first, because the transform read below depends on its new position.
    node->setPosition(parent ? parent->convertToNodeSpace(worldPoint) : worldPoint);
    const Size& size = node->getContentSize();
    Vec3 center;
    // The body tracks the centre of the content, not the anchor. A 40 by 20 node, unscaled and
    // unrotated, with its anchor in the lower left corner and placed at (100, 100), gives the body
    // (120, 110). The fourth argument of 1 makes the translation count.
    node->getNodeToWorldTransform().transformVector(size.width / 2.0f, size.height / 2.0f, 0.0f, 1.0f, &center);
    body->setPosition(center.x, center.y);
}

} // namespace

// The kinds reach the protected init through this one door.
struct PhysicsJointAccess
{
    template <typename Joint>
    static Joint* make(PhysicsBody* a, PhysicsBody* b)
    {
        // The joint is made with default values, so each construct fills in its parameters
        // afterwards. Null comes back when the allocation fails, and the bodies' lists are then
        // untouched.
        auto* joint = new (std::nothrow) Joint();
        if (joint)
            static_cast<PhysicsJoint*>(joint)->init(a, b);
        return joint;
    }
};

// A new joint is disabled, belongs to no world and is marked dirty, so that its first initJoint
// builds the constraints.
PhysicsJoint::PhysicsJoint()
    : _bodyA(nullptr)
    , _bodyB(nullptr)
    , _world(nullptr)
    , _enable(false)
    , _collisionEnable(true)
    , _destoryMark(false)
    , _tag(0)
    , _maxForce(PHYSICS_INFINITY)
    , _initDirty(true)
{
}

PhysicsJoint::~PhysicsJoint()
{
    // Deleted by a body while its world still lists it: no list may keep it.
    if (_world)
        _world->forgetJoint(this);
    _collisionEnable = true;
    // The joint owns its constraints. Freeing one does not take it out of a space, so they must
    // have left the space by now.
    for (cpConstraint* constraint : _cpConstraints)
        cpConstraintFree(constraint);
}

// Both bodies are dereferenced, so neither may be null. A joint from a body to itself is entered
// once, which keeps the list free of duplicates.
bool PhysicsJoint::init(PhysicsBody* a, PhysicsBody* b)
{
    _bodyA = a;
    _bodyB = b;
    a->_joints.push_back(this);
    if (b != a)
        b->_joints.push_back(this);
    return true;
}

// Takes ownership of the constraint; the destructor frees it. Null, from a failed chipmunk
// allocation, is refused so that the loops over the list need no check. The order of the calls
// matters, since getters and setters work on the first entry.
bool PhysicsJoint::addConstraint(cpConstraint* constraint)
{
    if (!constraint)
        return false;
    _cpConstraints.push_back(constraint);
    return true;
}

// Expects _world to be set, as the space is fetched from it without a check. If the constraints
// cannot be made, nothing enters the space and the result is false.
bool PhysicsJoint::initJoint()
{
    if (!_initDirty)
    {
        // The constraints survive a removal from the world and keep their settings, so coming back
        // means adding them again. The test is needed because chipmunk does not accept a
        // constraint that is already in a space.
        for (cpConstraint* constraint : _cpConstraints)
            if (!cpSpaceContainsConstraint(_world->getSpace(), constraint))
                cpSpaceAddConstraint(_world->getSpace(), constraint);
        return true;
    }
    if (!createConstraints())
        return false;
    for (cpConstraint* constraint : _cpConstraints)
    {
        // A new constraint carries chipmunk's own defaults; the joint's force limit, which may
        // have been set long before, and the shared error bias replace them before the first step
        // sees the constraint.
        cpConstraintSetMaxForce(constraint, _maxForce);
        cpConstraintSetErrorBias(constraint, kErrorBias);
        cpSpaceAddConstraint(_world->getSpace(), constraint);
    }
    _initDirty = false;
    return true;
}

// Without a world just the flag changes. With one, the world adds or removes the joint; asking for
// the state it already has does nothing.
void PhysicsJoint::setEnable(bool enable)
{
    if (enable == _enable)
        return;
    _enable = enable;
    if (!_world)
        return;
    if (enable)
        _world->addJoint(this);
    else
        _world->removeJoint(this, false);
}

// Leaves the enable flag alone here, unlike setEnable(false). Does nothing for a joint that is in
// no world.
void PhysicsJoint::removeFormWorld()
{
    if (_world)
        _world->removeJoint(this, false);
}

// Applies to every constraint of the joint, so a fixed joint limits its pivot and its gear alike.
// Before the constraints exist the member holds the value, and initJoint applies it.
void PhysicsJoint::setMaxForce(float force)
{
    _maxForce = force;
    for (cpConstraint* constraint : _cpConstraints)
        cpConstraintSetMaxForce(constraint, force);
}

// Chipmunk does not simulate a sleeping body, so a changed joint value would have no effect on it
// until something else woke it. Setters call this just before they write to the constraint.
void PhysicsJoint::wakeBodies() const
{
    cpBodyActivate(_bodyA->getCPBody());
    cpBodyActivate(_bodyB->getCPBody());
}

// Fixed

PhysicsJointFixed* PhysicsJointFixed::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    auto* joint = PhysicsJointAccess::make<PhysicsJointFixed>(a, b);
    if (joint)
        joint->_anchr = anchr;
    return joint;
}

// Two constraints make the bond: the pivot ties the positions and the gear ties the angles. The
// nodes must be placed first, because the pivot turns the world point into an anchor on each body
// from where the bodies stand at that moment. Both nodes end up with their anchors on the same
// point.
bool PhysicsJointFixed::createConstraints()
{
    // The anchor is a world point; each node moves in its own parent's space.
    placeAt(_bodyA, _anchr);
    placeAt(_bodyB, _anchr);
    if (!addConstraint(cpPivotJointNew(_bodyA->getCPBody(), _bodyB->getCPBody(), toCp(_anchr))))
        return false;
    // Phase 0 and ratio 1 demand equal angles rather than the present difference: if A stands at
    // 0.5 radians and B at 0, the joint turns them until they agree.
    if (!addConstraint(cpGearJointNew(_bodyA->getCPBody(), _bodyB->getCPBody(), 0.0, 1.0)))
        return false;
    // Both bodies now sit around one point, where colliding shapes would push against the joint.
    _collisionEnable = false;
    return true;
}

// Limit

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2, float min, float max)
{
    // Both anchors are in the local space of their own body. Nothing here compares the limits, so
    // the caller keeps min at or below max.
    auto* joint = PhysicsJointAccess::make<PhysicsJointLimit>(a, b);
    if (joint)
    {
        joint->_anchr1 = anchr1;
        joint->_anchr2 = anchr2;
        joint->_min = min;
        joint->_max = max;
    }
    return joint;
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2)
{
    // The present distance of the anchors becomes the upper limit and 0 the lower, like a rope
    // that is taut now and may go slack. Anchors at world points (0, 0) and (30, 40) give a max of
    // 50. It is measured at this call, not when the joint enters a world.
    return construct(a, b, anchr1, anchr2, 0.0f, b->local2World(anchr2).distance(a->local2World(anchr1)));
}

bool PhysicsJointLimit::createConstraints()
{
    // Chipmunk's slide joint applies no force while the distance lies between the limits.
    return addConstraint(cpSlideJointNew(_bodyA->getCPBody(), _bodyB->getCPBody(), toCp(_anchr1), toCp(_anchr2),
                                         _min, _max));
}

Vec2 PhysicsJointLimit::getAnchr1() const
{
    return first() ? toVec2(cpSlideJointGetAnchorA(first())) : _anchr1;
}

// The member is written even without a constraint, since createConstraints reads it when it builds
// the joint. The anchor stays local to body A.
void PhysicsJointLimit::setAnchr1(const Vec2& anchr1)
{
    _anchr1 = anchr1;
    if (first())
    {
        wakeBodies();
        cpSlideJointSetAnchorA(first(), toCp(anchr1));
    }
}

Vec2 PhysicsJointLimit::getAnchr2() const
{
    return first() ? toVec2(cpSlideJointGetAnchorB(first())) : _anchr2;
}

void PhysicsJointLimit::setAnchr2(const Vec2& anchr2)
{
    _anchr2 = anchr2;
    if (first())
    {
        wakeBodies();
        cpSlideJointSetAnchorB(first(), toCp(anchr2));
    }
}

float PhysicsJointLimit::getMin() const
{
    return first() ? static_cast<float>(cpSlideJointGetMin(first())) : _min;
}

void PhysicsJointLimit::setMin(float min)
{
    _min = min;
    if (first())
    {
        wakeBodies();
        cpSlideJointSetMin(first(), min);
    }
}

float PhysicsJointLimit::getMax() const
{
    return first() ? static_cast<float>(cpSlideJointGetMax(first())) : _max;
}

void PhysicsJointLimit::setMax(float max)
{
    _max = max;
    if (first())
    {
        wakeBodies();
        cpSlideJointSetMax(first(), max);
    }
}

// Pin

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& pivot)
{
    // The pivot is a world point here and is kept in _anchr1; the second anchor is not used in
    // this form.
    auto* joint = PhysicsJointAccess::make<PhysicsJointPin>(a, b);
    if (joint)
        joint->_anchr1 = pivot;
    return joint;
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2)
{
    auto* joint = PhysicsJointAccess::make<PhysicsJointPin>(a, b);
    if (joint)
    {
        // The flag tells createConstraints that the anchors are local to their bodies and not one
        // world point.
        joint->_useSpecificAnchr = true;
        joint->_anchr1 = anchr1;
        joint->_anchr2 = anchr2;
    }
    return joint;
}

// Both forms build chipmunk's pivot joint, not its pin joint, which serves the distance joint
// below. With a single world point, chipmunk derives the local anchors from the bodies' positions
// at this moment. With two anchors the points may start apart, and the joint then pulls them
// together.
bool PhysicsJointPin::createConstraints()
{
    if (_useSpecificAnchr)
        return addConstraint(
            cpPivotJointNew2(_bodyA->getCPBody(), _bodyB->getCPBody(), toCp(_anchr1), toCp(_anchr2)));
    return addConstraint(cpPivotJointNew(_bodyA->getCPBody(), _bodyB->getCPBody(), toCp(_anchr1)));
}

// Distance

PhysicsJointDistance* PhysicsJointDistance::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                      const Vec2& anchr2)
{
    auto* joint = PhysicsJointAccess::make<PhysicsJointDistance>(a, b);
    if (joint)
    {
        joint->_anchr1 = anchr1;
        joint->_anchr2 = anchr2;
        // Measured between the world positions of the two local anchors at the time of this call.
        joint->_distance = b->local2World(anchr2).distance(a->local2World(anchr1));
    }
    return joint;
}

bool PhysicsJointDistance::createConstraints()
{
    // Chipmunk's pin joint holds the anchors at one exact distance, where the slide joint of the
    // limit allows a range.
    return addConstraint(cpPinJointNew(_bodyA->getCPBody(), _bodyB->getCPBody(), toCp(_anchr1), toCp(_anchr2)));
}

float PhysicsJointDistance::getDistance() const
{
    return first() ? static_cast<float>(cpPinJointGetDist(first())) : _distance;
}

void PhysicsJointDistance::setDistance(float distance)
{
    _distance = distance;
    if (first())
    {
        wakeBodies();
        cpPinJointSetDist(first(), distance);
    }
}

// Spring

PhysicsJointSpring* PhysicsJointSpring::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                  const Vec2& anchr2, float stiffness, float damping)
{
    auto* joint = PhysicsJointAccess::make<PhysicsJointSpring>(a, b);
    if (joint)
    {
        joint->_anchr1 = anchr1;
        joint->_anchr2 = anchr2;
        joint->_stiffness = stiffness;
        joint->_damping = damping;
    }
    return joint;
}

bool PhysicsJointSpring::createConstraints()
{
    // Measured as the joint is built, so the spring starts without tension, and it replaces what
    // _restLength held. Chipmunk's force is stiffness times the deviation: built at a distance of
    // 100 with stiffness 20, the spring pulls with 200 when stretched to 110, before damping.
    _restLength = _bodyB->local2World(_anchr2).distance(_bodyA->local2World(_anchr1));
    return addConstraint(cpDampedSpringNew(_bodyA->getCPBody(), _bodyB->getCPBody(), toCp(_anchr1), toCp(_anchr2),
                                           _restLength, _stiffness, _damping));
}

Vec2 PhysicsJointSpring::getAnchr1() const
{
    return first() ? toVec2(cpDampedSpringGetAnchorA(first())) : _anchr1;
}

void PhysicsJointSpring::setAnchr1(const Vec2& anchr1)
{
    _anchr1 = anchr1;
    if (first())
    {
        wakeBodies();
        cpDampedSpringSetAnchorA(first(), toCp(anchr1));
    }
}

Vec2 PhysicsJointSpring::getAnchr2() const
{
    return first() ? toVec2(cpDampedSpringGetAnchorB(first())) : _anchr2;
}

void PhysicsJointSpring::setAnchr2(const Vec2& anchr2)
{
    _anchr2 = anchr2;
    if (first())
    {
        wakeBodies();
        cpDampedSpringSetAnchorB(first(), toCp(anchr2));
    }
}

float PhysicsJointSpring::getRestLength() const
{
    return first() ? static_cast<float>(cpDampedSpringGetRestLength(first())) : _restLength;
}

// Once the constraint exists, a length different from the current distance sets the bodies moving
// at the next step.
void PhysicsJointSpring::setRestLength(float restLength)
{
    _restLength = restLength;
    if (first())
    {
        wakeBodies();
        cpDampedSpringSetRestLength(first(), restLength);
    }
}

float PhysicsJointSpring::getStiffness() const
{
    return first() ? static_cast<float>(cpDampedSpringGetStiffness(first())) : _stiffness;
}

void PhysicsJointSpring::setStiffness(float stiffness)
{
    _stiffness = stiffness;
    if (first())
    {
        wakeBodies();
        cpDampedSpringSetStiffness(first(), stiffness);
    }
}

float PhysicsJointSpring::getDamping() const
{
    return first() ? static_cast<float>(cpDampedSpringGetDamping(first())) : _damping;
}

void PhysicsJointSpring::setDamping(float damping)
{
    _damping = damping;
    if (first())
    {
        wakeBodies();
        cpDampedSpringSetDamping(first(), damping);
    }
}

// Groove

PhysicsJointGroove* PhysicsJointGroove::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA,
                                                  const Vec2& grooveB, const Vec2& anchr2)
{
    auto* joint = PhysicsJointAccess::make<PhysicsJointGroove>(a, b);
    if (joint)
    {
        // The groove's ends are local to body A and anchr2 is local to body B, whose anchor slides
        // along the segment between them.
        joint->_grooveA = grooveA;
        joint->_grooveB = grooveB;
        joint->_anchr2 = anchr2;
    }
    return joint;
}

bool PhysicsJointGroove::createConstraints()
{
    return addConstraint(cpGrooveJointNew(_bodyA->getCPBody(), _bodyB->getCPBody(), toCp(_grooveA), toCp(_grooveB),
                                          toCp(_anchr2)));
}

Vec2 PhysicsJointGroove::getGrooveA() const
{
    return first() ? toVec2(cpGrooveJointGetGrooveA(first())) : _grooveA;
}

// Moving one end also turns the groove; chipmunk recomputes its direction from both ends.
void PhysicsJointGroove::setGrooveA(const Vec2& grooveA)
{
    _grooveA = grooveA;
    if (first())
    {
        wakeBodies();
        cpGrooveJointSetGrooveA(first(), toCp(grooveA));
    }
}

Vec2 PhysicsJointGroove::getGrooveB() const
{
    return first() ? toVec2(cpGrooveJointGetGrooveB(first())) : _grooveB;
}

void PhysicsJointGroove::setGrooveB(const Vec2& grooveB)
{
    _grooveB = grooveB;
    if (first())
    {
        wakeBodies();
        cpGrooveJointSetGrooveB(first(), toCp(grooveB));
    }
}

Vec2 PhysicsJointGroove::getAnchr2() const
{
    return first() ? toVec2(cpGrooveJointGetAnchorB(first())) : _anchr2;
}

void PhysicsJointGroove::setAnchr2(const Vec2& anchr2)
{
    _anchr2 = anchr2;
    if (first())
    {
        wakeBodies();
        cpGrooveJointSetAnchorB(first(), toCp(anchr2));
    }
}

// Rotary spring

PhysicsJointRotarySpring* PhysicsJointRotarySpring::construct(PhysicsBody* a, PhysicsBody* b, float stiffness,
                                                              float damping)
{
    auto* joint = PhysicsJointAccess::make<PhysicsJointRotarySpring>(a, b);
    if (joint)
    {
        joint->_stiffness = stiffness;
        joint->_damping = damping;
    }
    return joint;
}

bool PhysicsJointRotarySpring::createConstraints()
{
    // The bodies report node degrees, clockwise; chipmunk measures A's angle
    // minus B's in radians, counter-clockwise.
    const double delta = static_cast<double>(_bodyA->getRotation()) - _bodyB->getRotation();
    // If A reads 90 degrees and B 30, delta is 60 and the rest angle is about -1.047 radians. That
    // is what chipmunk sees as well: A at -pi/2 minus B at -pi/6 is -pi/3, so the spring starts
    // relaxed.
    _restAngle = static_cast<float>(-delta * M_PI / 180.0);
    return addConstraint(
        cpDampedRotarySpringNew(_bodyA->getCPBody(), _bodyB->getCPBody(), _restAngle, _stiffness, _damping));
}

float PhysicsJointRotarySpring::getRestAngle() const
{
    return first() ? static_cast<float>(cpDampedRotarySpringGetRestAngle(first())) : _restAngle;
}

// Takes radians, counter-clockwise, as A's angle minus B's; a difference of node degrees needs the
// conversion used in createConstraints.
void PhysicsJointRotarySpring::setRestAngle(float restAngle)
{
    _restAngle = restAngle;
    if (first())
    {
        wakeBodies();
        cpDampedRotarySpringSetRestAngle(first(), restAngle);
    }
}

float PhysicsJointRotarySpring::getStiffness() const
{
    return first() ? static_cast<float>(cpDampedRotarySpringGetStiffness(first())) : _stiffness;
}

void PhysicsJointRotarySpring::setStiffness(float stiffness)
{
    _stiffness = stiffness;
    if (first())
    {
        wakeBodies();
        cpDampedRotarySpringSetStiffness(first(), stiffness);
    }
}

float PhysicsJointRotarySpring::getDamping() const
{
    return first() ? static_cast<float>(cpDampedRotarySpringGetDamping(first())) : _damping;
}

void PhysicsJointRotarySpring::setDamping(float damping)
{
    _damping = damping;
    if (first())
    {
        wakeBodies();
        cpDampedRotarySpringSetDamping(first(), damping);
    }
}

// Rotary limit

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b, float min, float max)
{
    // The limits bound B's angle minus A's, in radians: -0.5 and 0.5 let B turn half a radian to
    // either side of A.
    auto* joint = PhysicsJointAccess::make<PhysicsJointRotaryLimit>(a, b);
    if (joint)
    {
        joint->_min = min;
        joint->_max = max;
    }
    return joint;
}

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b)
{
    // Equal limits leave no play, so both bodies are held at the same angle.
    return construct(a, b, 0.0f, 0.0f);
}

bool PhysicsJointRotaryLimit::createConstraints()
{
    return addConstraint(cpRotaryLimitJointNew(_bodyA->getCPBody(), _bodyB->getCPBody(), _min, _max));
}

float PhysicsJointRotaryLimit::getMin() const
{
    return first() ? static_cast<float>(cpRotaryLimitJointGetMin(first())) : _min;
}

void PhysicsJointRotaryLimit::setMin(float min)
{
    _min = min;
    if (first())
    {
        wakeBodies();
        cpRotaryLimitJointSetMin(first(), min);
    }
}

float PhysicsJointRotaryLimit::getMax() const
{
    return first() ? static_cast<float>(cpRotaryLimitJointGetMax(first())) : _max;
}

void PhysicsJointRotaryLimit::setMax(float max)
{
    _max = max;
    if (first())
    {
        wakeBodies();
        cpRotaryLimitJointSetMax(first(), max);
    }
}

// Ratchet

PhysicsJointRatchet* PhysicsJointRatchet::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet)
{
    auto* joint = PhysicsJointAccess::make<PhysicsJointRatchet>(a, b);
    if (joint)
    {
        // The phase shifts where the clicks lie and the ratchet is the angle between them, both in
        // radians: a ratchet of pi/2 catches four times a turn.
        joint->_phase = phase;
        joint->_ratchet = ratchet;
    }
    return joint;
}

bool PhysicsJointRatchet::createConstraints()
{
    return addConstraint(cpRatchetJointNew(_bodyA->getCPBody(), _bodyB->getCPBody(), _phase, _ratchet));
}

// Chipmunk advances the angle as the ratchet clicks on, and the member does not follow, so a built
// joint has to be asked through its constraint.
float PhysicsJointRatchet::getAngle() const
{
    return first() ? static_cast<float>(cpRatchetJointGetAngle(first())) : _angle;
}

void PhysicsJointRatchet::setAngle(float angle)
{
    _angle = angle;
    if (first())
    {
        wakeBodies();
        cpRatchetJointSetAngle(first(), angle);
    }
}

float PhysicsJointRatchet::getPhase() const
{
    return first() ? static_cast<float>(cpRatchetJointGetPhase(first())) : _phase;
}

void PhysicsJointRatchet::setPhase(float phase)
{
    _phase = phase;
    if (first())
    {
        wakeBodies();
        cpRatchetJointSetPhase(first(), phase);
    }
}

float PhysicsJointRatchet::getRatchet() const
{
    return first() ? static_cast<float>(cpRatchetJointGetRatchet(first())) : _ratchet;
}

void PhysicsJointRatchet::setRatchet(float ratchet)
{
    _ratchet = ratchet;
    if (first())
    {
        wakeBodies();
        cpRatchetJointSetRatchet(first(), ratchet);
    }
}

// Gear

PhysicsJointGear* PhysicsJointGear::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio)
{
    auto* joint = PhysicsJointAccess::make<PhysicsJointGear>(a, b);
    if (joint)
    {
        // The gear keeps B's angle times the ratio, minus A's angle, equal to the phase. With
        // phase 0 and ratio 2, A turns 2 radians while B turns 1.
        joint->_phase = phase;
        joint->_ratio = ratio;
    }
    return joint;
}

bool PhysicsJointGear::createConstraints()
{
    return addConstraint(cpGearJointNew(_bodyA->getCPBody(), _bodyB->getCPBody(), _phase, _ratio));
}

float PhysicsJointGear::getPhase() const
{
    return first() ? static_cast<float>(cpGearJointGetPhase(first())) : _phase;
}

void PhysicsJointGear::setPhase(float phase)
{
    _phase = phase;
    if (first())
    {
        wakeBodies();
        cpGearJointSetPhase(first(), phase);
    }
}

float PhysicsJointGear::getRatio() const
{
    return first() ? static_cast<float>(cpGearJointGetRatio(first())) : _ratio;
}

// Chipmunk also stores the inverse of the ratio, so it must not be 0.
void PhysicsJointGear::setRatio(float ratio)
{
    _ratio = ratio;
    if (first())
    {
        wakeBodies();
        cpGearJointSetRatio(first(), ratio);
    }
}

// Motor

PhysicsJointMotor* PhysicsJointMotor::construct(PhysicsBody* a, PhysicsBody* b, float rate)
{
    auto* joint = PhysicsJointAccess::make<PhysicsJointMotor>(a, b);
    // The rate is in radians per second, as A's angular velocity minus B's. The motor's strength
    // is bounded by setMaxForce, which starts out as infinite.
    if (joint)
        joint->_rate = rate;
    return joint;
}

bool PhysicsJointMotor::createConstraints()
{
    return addConstraint(cpSimpleMotorNew(_bodyA->getCPBody(), _bodyB->getCPBody(), _rate));
}

float PhysicsJointMotor::getRate() const
{
    return first() ? static_cast<float>(cpSimpleMotorGetRate(first())) : _rate;
}

// The new rate is approached from the next step on, as fast as the force limit allows.
void PhysicsJointMotor::setRate(float rate)
{
    _rate = rate;
    if (first())
    {
        wakeBodies();
        cpSimpleMotorSetRate(first(), rate);
    }
}

} // namespace kiln
