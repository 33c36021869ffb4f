#include <gtest/gtest.h>

#include <chipmunk.h>

#include <cmath>

#include "physics/PhysicsJoint.h"
#include "support/PhysicsSceneFixture.h"

using kiln::Node;
using kiln::PHYSICS_INFINITY;
using kiln::PhysicsBody;
using kiln::PhysicsJoint;
using kiln::PhysicsMaterial;
using kiln::Size;
using kiln::Vec2;

namespace {

const PhysicsMaterial kSolid(1.0f, 0.0f, 0.5f);

class PhysicsJoints : public kiln::testing::PhysicsSceneFixture
{
protected:
    void SetUp() override
    {
        PhysicsSceneFixture::SetUp();
        world->setGravity(Vec2::ZERO);
        a = PhysicsBody::createCircle(5.0f, kSolid);
        b = PhysicsBody::createCircle(5.0f, kSolid);
        nodeA = addBody(a, Vec2(0, 0));
        nodeB = addBody(b, Vec2(30, 40));
        step(1, 0.0f);
        step(1);
    }

    PhysicsBody* a = nullptr;
    PhysicsBody* b = nullptr;
    Node* nodeA = nullptr;
    Node* nodeB = nullptr;
};

TEST_F(PhysicsJoints, activationAppliesMaxForceAndErrorBias)
{
    PhysicsJoint* joint = kiln::PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO, 0.0f, 100.0f);
    EXPECT_TRUE(joint->isCollisionEnabled());
    EXPECT_FALSE(joint->isEnabled());
    EXPECT_EQ(joint->getTag(), 0);
    EXPECT_EQ(joint->getMaxForce(), PHYSICS_INFINITY);
    joint->setMaxForce(30.0f);
    world->addJoint(joint);
    EXPECT_TRUE(joint->getConstraints().empty());
    step(1);
    ASSERT_EQ(joint->getConstraints().size(), 1u);
    cpConstraint* constraint = joint->getConstraints().front();
    EXPECT_TRUE(cpSpaceContainsConstraint(world->getSpace(), constraint));
    EXPECT_DOUBLE_EQ(cpConstraintGetMaxForce(constraint), 30.0);
    EXPECT_DOUBLE_EQ(cpConstraintGetErrorBias(constraint), 5.8228589989465796e-05);
    joint->setMaxForce(40.0f);
    EXPECT_DOUBLE_EQ(cpConstraintGetMaxForce(constraint), 40.0);
}

TEST_F(PhysicsJoints, limitFromTwoAnchorsSpansTheirDistance)
{
    auto* joint = kiln::PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO);
    EXPECT_FLOAT_EQ(joint->getMin(), 0.0f);
    EXPECT_FLOAT_EQ(joint->getMax(), 50.0f);
    world->addJoint(joint);
    step(1);
    joint->setAnchr2(Vec2(1, 2));
    EXPECT_EQ(joint->getAnchr2(), Vec2(1, 2));
    EXPECT_EQ(joint->getAnchr1(), Vec2::ZERO);
}

TEST_F(PhysicsJoints, springRestsAtTheDistanceWhenActivated)
{
    auto* joint = kiln::PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2(1, 0), 10.0f, 1.0f);
    world->addJoint(joint);
    step(1);
    EXPECT_NEAR(joint->getRestLength(), std::sqrt(31.0f * 31.0f + 40.0f * 40.0f), 1e-4f);
    joint->setAnchr2(Vec2(0, 3));
    EXPECT_EQ(joint->getAnchr2(), Vec2(0, 3));
    EXPECT_EQ(joint->getAnchr1(), Vec2::ZERO);
}

TEST_F(PhysicsJoints, gearRatioGoesThroughChipmunk)
{
    auto* joint = kiln::PhysicsJointGear::construct(a, b, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(joint->getRatio(), 2.0f);
    world->addJoint(joint);
    step(1);
    joint->setRatio(3.0f);
    EXPECT_DOUBLE_EQ(cpGearJointGetRatio(joint->getConstraints().front()), 3.0);
}

TEST_F(PhysicsJoints, rotarySpringRestsAtTheRelativeAngleInRadians)
{
    nodeA->setRotation(10.0f);
    nodeB->setRotation(40.0f);
    step(1, 0.0f);
    auto* joint = kiln::PhysicsJointRotarySpring::construct(a, b, 100.0f, 1.0f);
    world->addJoint(joint);
    step(1);
    // B 30 degrees clockwise of A: chipmunk's angle of A less B's is pi/6.
    EXPECT_NEAR(joint->getRestAngle(), M_PI / 6.0, 1e-5);
    // At rest already: nothing turns.
    step(30);
    EXPECT_NEAR(nodeB->getRotation() - nodeA->getRotation(), 30.0f, 1e-3f);
}

TEST_F(PhysicsJoints, fixedJointPlacesNodesInTheirParentsSpaceAndStopsCollision)
{
    Node* parent = Node::create();
    parent->setPosition(100, 0);
    scene->addChild(parent);
    PhysicsBody* c = PhysicsBody::createCircle(5.0f, kSolid);
    Node* nodeC = addBody(c, Vec2(0, 0), parent);
    step(1, 0.0f);
    auto* joint = kiln::PhysicsJointFixed::construct(a, c, Vec2(50, 50));
    world->addJoint(joint);
    step(1);
    EXPECT_FALSE(joint->isCollisionEnabled());
    EXPECT_EQ(joint->getConstraints().size(), 2u);
    EXPECT_EQ(nodeA->getPosition(), Vec2(50, 50));
    EXPECT_EQ(nodeC->getPosition(), Vec2(-50, 50));
    EXPECT_EQ(c->getPosition(), Vec2(50, 50));
    step(10);
    EXPECT_NEAR(nodeC->getPositionX(), -50.0f, 1e-3f);
    EXPECT_NEAR(nodeC->getPositionY(), 50.0f, 1e-3f);
}

TEST_F(PhysicsJoints, reenabledJointReusesItsConstraints)
{
    auto* joint = kiln::PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO);
    world->addJoint(joint);
    joint->setEnable(true);
    step(1);
    cpConstraint* constraint = joint->getConstraints().front();
    EXPECT_FLOAT_EQ(joint->getDistance(), 50.0f);
    joint->setEnable(false);
    step(1);
    EXPECT_FALSE(cpSpaceContainsConstraint(world->getSpace(), constraint));
    EXPECT_TRUE(world->getAllJoints().empty());
    world->addJoint(joint);
    // Out and in again before it ever stepped.
    world->removeJoint(joint, false);
    world->addJoint(joint);
    step(1);
    ASSERT_EQ(joint->getConstraints().size(), 1u);
    EXPECT_EQ(joint->getConstraints().front(), constraint);
    EXPECT_TRUE(cpSpaceContainsConstraint(world->getSpace(), constraint));
    // Keeps the bodies at the distance again.
    b->setVelocity(Vec2(0, 100));
    step(30);
    EXPECT_NEAR(nodeA->getPosition().distance(nodeB->getPosition()), 50.0f, 0.5f);
}

TEST_F(PhysicsJoints, destroyingABodyDeletesItsJoints)
{
    PhysicsBody* c = PhysicsBody::createCircle(5.0f, kSolid);
    c->retain();
    auto* joint = kiln::PhysicsJointPin::construct(a, c, Vec2(10, 10));
    world->addJoint(joint);
    ASSERT_EQ(a->getJoints().size(), 1u);
    // Never in a world: its destructor takes the waiting joint along.
    c->release();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(a->getJoints().empty());
    step(2);
    EXPECT_TRUE(world->getAllJoints().empty());
}

} // namespace
