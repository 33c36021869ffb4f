/*
 * Checks what a physics body reports about itself and, in several tests, what the Chipmunk body or
 * space underneath holds at the same moment. A test builds a body, usually attaches it to a node
 * through addBody, lets step advance the world and then reads positions, velocities or Chipmunk
 * state. Tests of plain setters skip the world and read the body directly. Changes made while the
 * world is locked go through duringFirstContact, which must be called before the step in which the
 * two bodies touch.
 */
#include <gtest/gtest.h>

#include <chipmunk.h>

#include <cmath>
#include <functional>
#include <memory>

#include "physics/EventListenerPhysicsContact.h"
#include "physics/PhysicsContact.h"
#include "support/PhysicsSceneFixture.h"

using kiln::EventListenerPhysicsContact;
using kiln::Node;
using kiln::PHYSICS_INFINITY;
using kiln::PhysicsBody;
using kiln::PhysicsContact;
using kiln::PhysicsMaterial;
using kiln::PhysicsShapeBox;
using kiln::PhysicsShapeCircle;
using kiln::Size;
using kiln::Vec2;

namespace {

// The first value is the density: with a density of 1, the 2 by 2 box in massAccounting weighs 4.
const PhysicsMaterial kSolid(1.0f, 0.0f, 0.5f);

class PhysicsBodies : public kiln::testing::PhysicsSceneFixture
{
protected:
    // The segment is given around the body's origin, so its height comes from the node position.
    // With y = 0 the surface lies at 0, and a resting ball of radius 10 has its centre near 10.
    PhysicsBody* ground(float y = 0.0f)
    {
        PhysicsBody* body = PhysicsBody::createEdgeSegment(Vec2(-200, 0), Vec2(200, 0), kSolid, 0.0f);
        addBody(body, Vec2(0, y));
        return body;
    }

    // Calls the change once, from inside the first begin between the two.
    void duringFirstContact(PhysicsBody* a, PhysicsBody* b, const std::function<void()>& change)
    {
        // A new body has a contact test mask of 0, which matches no category, so without these two
        // lines the listener would not hear of the pair.
        a->setContactTestBitmask(-1);
        b->setContactTestBitmask(-1);
        auto* listener = EventListenerPhysicsContact::create();
        // The flag is shared by the callback and the fixture, because the callback runs during a
        // later step, after this function has returned. The change is captured by value for the
        // same reason, but whatever it captures by reference must still be alive during that step.
        auto done = std::make_shared<bool>(false);
        called = done;
        listener->onContactBegin = [this, done, change](PhysicsContact&) {
            if (!*done)
            {
                *done = true;
                // Proves that the change really runs in the middle of a step; with an unlocked
                // world the deferral tests would show nothing.
                EXPECT_TRUE(world->isLocked());
                change();
            }
            return true;
        };
        listen(listener);
    }

    // Null until duringFirstContact is called. Tests assert it after stepping, as otherwise a
    // contact that never began would leave the change unrun.
    std::shared_ptr<bool> called;
};

// Other tests build on these values: the mass of 1 and the moment of 200 are what massAccounting
// expects once the only shape is gone.
TEST_F(PhysicsBodies, newBodyDefaults)
{
    PhysicsBody* body = PhysicsBody::create();
    EXPECT_FLOAT_EQ(body->getMass(), 1.0f);
    EXPECT_FLOAT_EQ(body->getMoment(), 200.0f);
    EXPECT_FLOAT_EQ(body->getDensity(), 0.0f);
    EXPECT_TRUE(body->isDynamic());
    EXPECT_TRUE(body->isRotationEnabled());
    EXPECT_TRUE(body->isGravityEnabled());
    EXPECT_EQ(body->getName(), "PhysicsBody");
    EXPECT_EQ(body->getCategoryBitmask(), -1);
    EXPECT_EQ(body->getContactTestBitmask(), 0);
    EXPECT_EQ(body->getCollisionBitmask(), -1);
    EXPECT_EQ(body->getGroup(), 0);
}

// A mass passed to create counts in full and shapes add to it, while the default mass of 1 only
// stands in until a shape brings its own.
TEST_F(PhysicsBodies, massAccounting)
{
    PhysicsBody* given = PhysicsBody::create(3.0f);
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(1.0f);
    circle->setMass(2.0f);
    given->addShape(circle);
    // 3 given plus 2 from the circle.
    EXPECT_FLOAT_EQ(given->getMass(), 5.0f);

    PhysicsBody* plain = PhysicsBody::create();
    PhysicsShapeBox* box = PhysicsShapeBox::create(Size(2, 2), PhysicsMaterial(1, 0, 0));
    plain->addShape(box);
    // Adding the same shape again must change nothing: one shape stays listed and the mass is 4,
    // not 8. It is not 5 either, since the default 1 is replaced.
    plain->addShape(box);
    EXPECT_FLOAT_EQ(plain->getMass(), 4.0f);
    EXPECT_EQ(plain->getShapes().size(), 1);
    EXPECT_FLOAT_EQ(cpBodyGetMass(plain->getCPBody()), 4.0f);
    plain->removeShape(box);
    EXPECT_FLOAT_EQ(plain->getMass(), 1.0f);

    // Zero and negative masses are ignored, so the default that returned with the removal of the
    // box stays.
    plain->setMass(0.0f);
    plain->setMass(-1.0f);
    EXPECT_FLOAT_EQ(plain->getMass(), 1.0f);
    plain->setMoment(-5.0f);
    EXPECT_FLOAT_EQ(plain->getMoment(), 200.0f);
    // A negative mass or a zero moment makes create return null, so callers with computed values
    // have to check the result.
    EXPECT_EQ(PhysicsBody::create(-1.0f), nullptr);
    EXPECT_EQ(PhysicsBody::create(1.0f, 0.0f), nullptr);
}

// Chipmunk's own velocity update skips kinematic bodies, so gravity has to reach the heavy body
// another way. Comparing it with an ordinary body in the same world shows that both gain the same
// speed.
TEST_F(PhysicsBodies, infiniteMassMakesAKinematicBodyThatStillFalls)
{
    PhysicsBody* heavy = PhysicsBody::createCircle(5.0f, kSolid);
    heavy->setMass(PHYSICS_INFINITY);
    EXPECT_EQ(heavy->getDensity(), PHYSICS_INFINITY);
    EXPECT_EQ(cpBodyGetType(heavy->getCPBody()), CP_BODY_TYPE_KINEMATIC);
    PhysicsBody* light = PhysicsBody::createCircle(5.0f, kSolid);
    addBody(heavy, Vec2(0, 100));
    addBody(light, Vec2(50, 100));
    step(30);
    EXPECT_NEAR(heavy->getVelocity().y, light->getVelocity().y, 1e-4f);
    EXPECT_LT(heavy->getVelocity().y, -40.0f);

    // Switching gravity off does not take back the speed already gained, so it is zeroed first;
    // the ten steps must then add nothing.
    light->setGravityEnable(false);
    light->setVelocity(Vec2::ZERO);
    step(10);
    EXPECT_EQ(light->getVelocity(), Vec2::ZERO);
}

// Both limits are exceeded on purpose: a second of falling would pass 10, and the spin is set to 5
// against a limit of 1. The values are read only after stepping, so the test does not settle
// whether the setter or the step does the clamping.
TEST_F(PhysicsBodies, velocityLimitsHold)
{
    PhysicsBody* body = PhysicsBody::createCircle(5.0f, kSolid);
    addBody(body, Vec2(0, 100));
    body->setVelocityLimit(10.0f);
    body->setAngularVelocityLimit(1.0f);
    body->setAngularVelocity(5.0f);
    step(60);
    EXPECT_NEAR(body->getVelocity().y, -10.0f, 1e-4f);
    EXPECT_NEAR(body->getAngularVelocity(), 1.0f, 1e-6f);
}

// With rotation off, Chipmunk gets an infinite moment while the body remembers the 50, which is
// handed over once rotation is enabled again.
TEST_F(PhysicsBodies, rotationDisabledKeepsTheMomentStored)
{
    PhysicsBody* body = PhysicsBody::create();
    body->setRotationEnable(false);
    body->setMoment(50.0f);
    EXPECT_FLOAT_EQ(body->getMoment(), 50.0f);
    EXPECT_EQ(cpBodyGetMoment(body->getCPBody()), INFINITY);
    body->setRotationEnable(true);
    EXPECT_FLOAT_EQ(cpBodyGetMoment(body->getCPBody()), 50.0f);
}

// The body sits at the centre of the content, not at the node's position. With the anchor at the
// lower left corner and the node at (10, 10), that is 10 + 100 / 2 = 60 and 10 + 50 / 2 = 35.
TEST_F(PhysicsBodies, offCentreAnchorTracksTheContentCentre)
{
    PhysicsBody* body = PhysicsBody::create();
    body->setGravityEnable(false);
    Node* node = Node::create();
    node->setAnchorPoint(Vec2::ZERO);
    node->setContentSize(Size(100, 50));
    node->setPosition(10, 10);
    node->addComponent(body);
    scene->addChild(node);
    // A step of zero length carries the node's transform to the body without any motion.
    step(1, 0.0f);
    EXPECT_EQ(body->getPosition(), Vec2(60, 35));
    body->setVelocity(Vec2(60, 0));
    // Two steps of 1/60 at speed 60 move the body by 2. The node must end at 12, so the centre
    // offset is taken off again on the way back.
    step(2);
    EXPECT_NEAR(node->getPositionX(), 12.0f, 1e-4f);
    EXPECT_NEAR(node->getPositionY(), 10.0f, 1e-4f);
}

// Node rotation is clockwise in degrees, Chipmunk angles are counterclockwise in radians, so 30
// becomes -30 * pi / 180. The offset must stay 0, or the node's angle would be counted twice.
TEST_F(PhysicsBodies, addedRotatedBodyCollidesAtItsOwnAngle)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(40, 10), kSolid);
    Node* node = Node::create();
    node->setRotation(30.0f);
    node->addComponent(body);
    scene->addChild(node);
    EXPECT_FLOAT_EQ(body->getRotationOffset(), 0.0f);
    step(1, 0.0f);
    EXPECT_NEAR(cpBodyGetAngle(body->getCPBody()), -30.0 * M_PI / 180.0, 1e-6);
    // Added once the node is already in the scene: the same angle.
    PhysicsBody* late = PhysicsBody::createBox(Size(40, 10), kSolid);
    Node* other = Node::create();
    other->setRotation(30.0f);
    scene->addChild(other);
    other->addComponent(late);
    step(1, 0.0f);
    EXPECT_NEAR(cpBodyGetAngle(late->getCPBody()), -30.0 * M_PI / 180.0, 1e-6);
    EXPECT_NEAR(other->getRotation(), 30.0f, 1e-4f);
}

// An offset of half a degree is dropped. The larger one adds to the Chipmunk angle only: 10 + 20
// gives -30 degrees there, while getRotation still answers 10.
TEST_F(PhysicsBodies, rotationOffsetIgnoresHalfADegree)
{
    PhysicsBody* body = PhysicsBody::create();
    body->setRotationOffset(0.5f);
    EXPECT_FLOAT_EQ(body->getRotationOffset(), 0.0f);
    body->setRotation(10.0f);
    body->setRotationOffset(20.0f);
    EXPECT_FLOAT_EQ(body->getRotation(), 10.0f);
    EXPECT_NEAR(cpBodyGetAngle(body->getCPBody()), -30.0 * M_PI / 180.0, 1e-6);
}

// The second call overwrites the first, so the torque is 5 and not 10.
TEST_F(PhysicsBodies, torqueReplaces)
{
    PhysicsBody* body = PhysicsBody::create();
    body->applyTorque(5.0f);
    body->applyTorque(5.0f);
    EXPECT_FLOAT_EQ(cpBodyGetTorque(body->getCPBody()), 5.0f);
}

TEST_F(PhysicsBodies, removingTheComponentClearsTheNodesPointer)
{
    PhysicsBody* body = PhysicsBody::createCircle(5.0f, kSolid);
    Node* node = addBody(body, Vec2(0, 100));
    step(1);
    ASSERT_EQ(node->getPhysicsBody(), body);
    node->removeComponent(body);
    // Drops the autoreleased references now, so that the node's pointer is checked after the body
    // has lost them. The body pointer must not be used from here on.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(node->getPhysicsBody(), nullptr);
    EXPECT_TRUE(world->getAllBodies().empty());
    step(5);
}

// Adding a shape to a body already in the world has two outcomes: a dynamic body's shape enters
// the Chipmunk space at once, a static body's does not. The step before each addShape makes sure
// the body itself is in first.
TEST_F(PhysicsBodies, staticShapesEnterOnlyWithTheirBody)
{
    PhysicsBody* wall = PhysicsBody::createBox(Size(10, 10), kSolid);
    wall->setDynamic(false);
    addBody(wall, Vec2(100, 0));
    step(1);
    PhysicsShapeCircle* extra = PhysicsShapeCircle::create(3.0f, kSolid);
    wall->addShape(extra);
    EXPECT_FALSE(cpSpaceContainsShape(world->getSpace(), extra->getChipmunkShapes().front()));

    PhysicsBody* mover = PhysicsBody::createBox(Size(10, 10), kSolid);
    addBody(mover, Vec2(0, 100));
    step(1);
    PhysicsShapeCircle* more = PhysicsShapeCircle::create(3.0f, kSolid);
    mover->addShape(more);
    EXPECT_TRUE(cpSpaceContainsShape(world->getSpace(), more->getChipmunkShapes().front()));
}

TEST_F(PhysicsBodies, turnedDynamicBodyLandsInsteadOfFallingThrough)
{
    ground();
    PhysicsBody* box = PhysicsBody::createBox(Size(20, 20), kSolid);
    box->setDynamic(false);
    Node* node = addBody(box, Vec2(0, 50));
    step(10);
    EXPECT_FLOAT_EQ(node->getPositionY(), 50.0f);
    box->setDynamic(true);
    EXPECT_EQ(cpBodyGetType(box->getCPBody()), CP_BODY_TYPE_DYNAMIC);
    // Chipmunk gives static bodies an infinite mass, so the real one must be handed back on the
    // change to dynamic.
    EXPECT_FLOAT_EQ(cpBodyGetMass(box->getCPBody()), box->getMass());
    step(240);
    // Half the box height above the ground at 0; the tolerance covers the slight overlap Chipmunk
    // allows at rest.
    EXPECT_NEAR(node->getPositionY(), 10.0f, 0.3f);
    box->setDynamic(false);
    step(10);
    EXPECT_NEAR(node->getPositionY(), 10.0f, 0.3f);
}

TEST_F(PhysicsBodies, movedStaticBodyCollidesWhereItIsNow)
{
    PhysicsBody* floor = ground();
    // Puts the floor into the space at 0 before it moves. A collision shape left behind there
    // would stop the ball at 10 instead of -100 + 10 = -90.
    step(1);
    floor->getNode()->setPosition(0, -100);
    Node* node = nullptr;
    PhysicsBody* ball = PhysicsBody::createCircle(10.0f, kSolid);
    node = addBody(ball, Vec2(0, 20));
    step(300);
    EXPECT_NEAR(node->getPositionY(), -90.0f, 0.2f);
}

TEST_F(PhysicsBodies, changesInsideAContactWaitForTheUnlock)
{
    PhysicsBody* floor = ground();
    PhysicsBody* ball = PhysicsBody::createCircle(10.0f, kSolid);
    // With a radius of 10 the ball already overlaps the ground by 0.1, so the contact begins in
    // the first step.
    Node* node = addBody(ball, Vec2(0, 9.9f));
    PhysicsShapeCircle* extra = PhysicsShapeCircle::create(4.0f, kSolid, Vec2(0, 20));
    PhysicsShapeBox* dropped = PhysicsShapeBox::create(Size(4, 4), kSolid, Vec2(20, 0));
    ball->addShape(dropped);
    duringFirstContact(floor, ball, [&]() {
        ball->addShape(extra);
        ball->removeShape(dropped);
        ball->setDynamic(false);
        // Asked for after the body was made static, so the request must come to nothing once the
        // queued changes are applied.
        ball->setResting(true);
        // Off and on again within one lock must leave the floor's shape in the space.
        floor->setEnabled(false);
        floor->setEnabled(true);
    });
    step(3);
    ASSERT_TRUE(*called);
    cpSpace* space = world->getSpace();
    EXPECT_TRUE(cpSpaceContainsShape(space, extra->getChipmunkShapes().front()));
    EXPECT_FALSE(cpSpaceContainsShape(space, dropped->getChipmunkShapes().front()));
    EXPECT_EQ(dropped->getBody(), nullptr);
    EXPECT_EQ(cpBodyGetType(ball->getCPBody()), CP_BODY_TYPE_STATIC);
    EXPECT_FALSE(ball->isResting());
    EXPECT_TRUE(cpSpaceContainsShape(space, floor->getFirstShape()->getChipmunkShapes().front()));
    const float y = node->getPositionY();
    step(10);
    EXPECT_FLOAT_EQ(node->getPositionY(), y);
}

TEST_F(PhysicsBodies, disablingInsideAContactDefersTheRemoval)
{
    PhysicsBody* floor = ground();
    PhysicsBody* ball = PhysicsBody::createCircle(10.0f, kSolid);
    addBody(ball, Vec2(0, 9.9f));
    bool stillInside = false;
    duringFirstContact(floor, ball, [&]() {
        ball->setEnabled(false);
        // Read inside the callback, because Chipmunk's space cannot lose a body while it is
        // stepping; the removal shows only after the step.
        stillInside = cpSpaceContainsBody(world->getSpace(), ball->getCPBody());
    });
    step(2);
    ASSERT_TRUE(*called);
    EXPECT_TRUE(stillInside);
    EXPECT_FALSE(cpSpaceContainsBody(world->getSpace(), ball->getCPBody()));
    // A disabled body leaves the Chipmunk space but stays in the world's own list.
    EXPECT_EQ(world->getAllBodies().size(), 2);
}

TEST_F(PhysicsBodies, dampingSlowsOnlyWhenOn)
{
    PhysicsBody* body = PhysicsBody::create();
    body->setLinearDamping(0.5f);
    body->setVelocity(Vec2(10, 0));
    body->update(1.0f);
    EXPECT_EQ(body->getVelocity(), Vec2(10, 0));
    body->setDampingEnabled(true);
    body->update(1.0f);
    EXPECT_FLOAT_EQ(body->getVelocity().x, 5.0f);
    // One second at 0.5 halved the speed from 10 to 5. Four seconds would give a factor of 1 - 0.5
    // * 4 = -1, and the body must stop rather than turn back at -5.
    body->update(4.0f);
    EXPECT_FLOAT_EQ(body->getVelocity().x, 0.0f);
}

} // namespace
