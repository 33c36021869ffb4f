#include <gtest/gtest.h>

#include <chipmunk.h>

#include <string>
#include <vector>

#include "physics/EventListenerPhysicsContact.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsJoint.h"
#include "support/PhysicsSceneFixture.h"

using kiln::EventListenerPhysicsContact;
using kiln::Node;
using kiln::PhysicsBody;
using kiln::PhysicsContact;
using kiln::PhysicsContactPostSolve;
using kiln::PhysicsContactPreSolve;
using kiln::PhysicsJointPin;
using kiln::PhysicsMaterial;
using kiln::PhysicsShape;
using kiln::PhysicsWorld;
using kiln::Size;
using kiln::Vec2;

namespace {

const PhysicsMaterial kSolid(1.0f, 0.0f, 0.5f);

class PhysicsWorldStep : public kiln::testing::PhysicsSceneFixture
{
protected:
    PhysicsBody* ground()
    {
        PhysicsBody* body = PhysicsBody::createEdgeSegment(Vec2(-200, 0), Vec2(200, 0), kSolid, 0.0f);
        addBody(body, Vec2::ZERO);
        return body;
    }

    PhysicsBody* ball(const Vec2& position, Node** node = nullptr)
    {
        PhysicsBody* body = PhysicsBody::createCircle(10.0f, kSolid);
        Node* n = addBody(body, position);
        if (node)
            *node = n;
        return body;
    }

    // Records the phases as letters: b(egin) p(re-solve) o (post-solve) s(eparate).
    EventListenerPhysicsContact* recorder(std::string* phases, bool beginVerdict = true)
    {
        auto* listener = EventListenerPhysicsContact::create();
        listener->onContactBegin = [phases, beginVerdict](PhysicsContact&) {
            *phases += 'b';
            return beginVerdict;
        };
        listener->onContactPreSolve = [phases](PhysicsContact&, PhysicsContactPreSolve&) {
            *phases += 'p';
            return true;
        };
        listener->onContactPostSolve = [phases](PhysicsContact&, const PhysicsContactPostSolve&) { *phases += 'o'; };
        listener->onContactSeparate = [phases](PhysicsContact&) { *phases += 's'; };
        listen(listener);
        return listener;
    }
};

TEST_F(PhysicsWorldStep, droppedCircleFollowsChipmunksIntegration)
{
    Node* node = nullptr;
    ball(Vec2(0, 100), &node);
    step(60);
    // chipmunk moves by the old velocity before gravity acts: 100 - g dt^2 n(n-1)/2.
    EXPECT_NEAR(node->getPositionY(), 51.817f, 0.001f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 0.0f);
}

TEST_F(PhysicsWorldStep, circleComesToRestOnASegment)
{
    ground();
    Node* node = nullptr;
    ball(Vec2(0, 100), &node);
    step(300);
    EXPECT_NEAR(node->getPositionY(), 10.0f, 0.2f);
}

TEST_F(PhysicsWorldStep, contactPhasesComeInOrder)
{
    PhysicsBody* floor = ground();
    Node* node = nullptr;
    PhysicsBody* body = ball(Vec2(0, 30), &node);
    floor->setContactTestBitmask(-1);
    body->setContactTestBitmask(-1);
    std::string phases;
    recorder(&phases);
    step(120);
    ASSERT_GE(phases.size(), 3u);
    EXPECT_EQ(phases.substr(0, 3), "bpo");
    EXPECT_EQ(phases.find('s'), std::string::npos);
    // Lifted clear of the ground: the pair separates once.
    node->setPosition(0, 200);
    step(2);
    EXPECT_EQ(phases.back(), 's');
    EXPECT_EQ(phases.find('s'), phases.size() - 1);
    EXPECT_EQ(phases.find_first_not_of("po", 1), phases.size() - 1);
}

TEST_F(PhysicsWorldStep, vetoedBeginFallsThroughAndStillSeparates)
{
    PhysicsBody* floor = ground();
    Node* node = nullptr;
    PhysicsBody* body = ball(Vec2(0, 30), &node);
    floor->setContactTestBitmask(-1);
    body->setContactTestBitmask(-1);
    std::string phases;
    recorder(&phases, false);
    step(120);
    EXPECT_LT(node->getPositionY(), -20.0f);
    EXPECT_EQ(phases, "bs");
}

TEST(PhysicsWorld, stepsFollowRateSpeedAndSubsteps)
{
    struct Case
    {
        int substeps;
        int rate;
        float speed;
        int frames;
        float velocityY;
        float positionY;
    };
    // Frames of 1/60 s; chipmunk moves by the velocity before adding gravity.
    const Case cases[] = {
        {1, 1, 1.0f, 1, -98.0f / 60.0f, 100.0f},
        {1, 3, 2.0f, 2, 0.0f, 100.0f},
        {1, 3, 2.0f, 3, -9.8f, 100.0f},
        {4, 3, 2.0f, 3, -9.8f, 100.0f - 98.0f * 0.025f * 0.025f * 6.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " substeps " << c.substeps << " frames " << c.frames);
        kiln::Scene* scene = kiln::Scene::createWithPhysics();
        PhysicsWorld* world = scene->getPhysicsWorld();
        PhysicsBody* body = PhysicsBody::createCircle(10.0f, kSolid);
        Node* node = Node::create();
        node->setPosition(0, 100);
        node->addComponent(body);
        scene->addChild(node);
        world->addBody(body);
        world->setSubsteps(c.substeps);
        world->setUpdateRate(c.rate);
        world->setSpeed(c.speed);
        for (int i = 0; i < c.frames; ++i)
            world->update(1.0f / 60.0f);
        EXPECT_NEAR(body->getVelocity().y, c.velocityY, 1e-4f);
        EXPECT_NEAR(body->getPosition().y, c.positionY, 1e-4f);
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    kiln::Director::destroyInstance();
}

TEST_F(PhysicsWorldStep, substepSettingsTable)
{
    world->setUpdateRate(5);
    world->setSubsteps(3);
    EXPECT_EQ(world->getUpdateRate(), 1);
    EXPECT_EQ(world->getSubsteps(), 3);
    world->setSubsteps(0);
    world->setSubsteps(-2);
    EXPECT_EQ(world->getSubsteps(), 3);
}

TEST_F(PhysicsWorldStep, zeroFrameCopiesNodesInButNeitherStepsNorCopiesBack)
{
    Node* node = nullptr;
    PhysicsBody* body = ball(Vec2(0, 100), &node);
    step(1, 0.0f);
    EXPECT_EQ(body->getPosition(), Vec2(0, 100));
    node->setPosition(40, 50);
    step(1, 0.0f);
    EXPECT_EQ(body->getPosition(), Vec2(40, 50));
    EXPECT_EQ(body->getVelocity(), Vec2::ZERO);
    EXPECT_EQ(node->getPosition(), Vec2(40, 50));
}

TEST_F(PhysicsWorldStep, manualStepOnlyWithoutAutoStep)
{
    PhysicsBody* body = ball(Vec2(0, 100));
    world->setSpeed(3.0f);
    world->step(0.5f);
    EXPECT_EQ(body->getVelocity(), Vec2::ZERO);
    world->setAutoStep(false);
    world->step(0.5f);
    EXPECT_NEAR(body->getVelocity().y, -49.0f, 1e-4f);
    // The scene leaves a world without auto step alone.
    scene->stepPhysicsAndNavigation(0.5f);
    EXPECT_NEAR(body->getVelocity().y, -49.0f, 1e-4f);
}

TEST_F(PhysicsWorldStep, pendingAdditionsAndRemovalsCancelOut)
{
    PhysicsBody* body = ball(Vec2(0, 100));
    world->removeBody(body);
    EXPECT_EQ(world->getAllBodies().size(), 0);
    step(1);
    EXPECT_FALSE(cpSpaceContainsBody(world->getSpace(), body->getCPBody()));

    world->addBody(body);
    step(1);
    ASSERT_TRUE(cpSpaceContainsBody(world->getSpace(), body->getCPBody()));
    // Removed and added again before the next step: it stays.
    body->setEnabled(false);
    body->setEnabled(true);
    step(1);
    EXPECT_TRUE(cpSpaceContainsBody(world->getSpace(), body->getCPBody()));
}

TEST_F(PhysicsWorldStep, rayCastRightAfterAddingFindsTheBody)
{
    Node* node = nullptr;
    ball(Vec2::ZERO, &node);
    int hits = 0;
    world->rayCast(
        [&hits](PhysicsWorld&, const kiln::PhysicsRayCastInfo& info, void*) {
            ++hits;
            EXPECT_NEAR(info.contact.x, -10.0f, 1e-3f);
            EXPECT_NEAR(info.fraction, 0.45f, 1e-4f);
            return true;
        },
        Vec2(-100, 0), Vec2(100, 0), nullptr);
    EXPECT_EQ(hits, 1);
}

TEST_F(PhysicsWorldStep, queryStopsCallingAfterFalse)
{
    ball(Vec2(0, 0));
    ball(Vec2(5, 0));
    ball(Vec2(-5, 0));
    int rays = 0, rects = 0, points = 0;
    world->rayCast([&rays](PhysicsWorld&, const kiln::PhysicsRayCastInfo&, void*) { return ++rays, false; },
                   Vec2(-100, 0), Vec2(100, 0), nullptr);
    world->queryRect([&rects](PhysicsWorld&, PhysicsShape&, void*) { return ++rects, false; },
                     kiln::Rect(-20, -20, 40, 40), nullptr);
    world->queryPoint([&points](PhysicsWorld&, PhysicsShape&, void*) { return ++points, false; }, Vec2(0, 0),
                      nullptr);
    EXPECT_EQ(rays, 1);
    EXPECT_EQ(rects, 1);
    EXPECT_EQ(points, 1);
    EXPECT_EQ(world->getShapes(Vec2(0, 0)).size(), 3);
    EXPECT_NE(world->getShape(Vec2(0, 0)), nullptr);
    EXPECT_EQ(world->getShape(Vec2(50, 50)), nullptr);
}

TEST_F(PhysicsWorldStep, bodyAddedInAListenerEntersAtTheNextStep)
{
    PhysicsBody* floor = ground();
    PhysicsBody* body = ball(Vec2(0, 15));
    floor->setContactTestBitmask(-1);
    body->setContactTestBitmask(-1);
    PhysicsBody* late = PhysicsBody::createCircle(5.0f, kSolid);
    bool added = false;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact&) {
        if (!added)
        {
            addBody(late, Vec2(100, 100));
            added = true;
            EXPECT_FALSE(cpSpaceContainsBody(world->getSpace(), late->getCPBody()));
        }
        return true;
    };
    listen(listener);
    step(30);
    ASSERT_TRUE(added);
    EXPECT_TRUE(cpSpaceContainsBody(world->getSpace(), late->getCPBody()));
    EXPECT_LT(late->getPosition().y, 100.0f);
}

TEST_F(PhysicsWorldStep, jointWithoutCollisionKeepsItsBodiesApart)
{
    for (bool collide : {false, true})
    {
        SCOPED_TRACE(collide);
        PhysicsBody* floor = ground();
        Node* node = nullptr;
        PhysicsBody* body = ball(Vec2(0, 30), &node);
        floor->setContactTestBitmask(-1);
        body->setContactTestBitmask(-1);
        // Slack enough never to pull.
        auto* joint = kiln::PhysicsJointLimit::construct(floor, body, Vec2::ZERO, Vec2::ZERO, 0.0f, 1000.0f);
        joint->setCollisionEnable(collide);
        world->addJoint(joint);
        int begins = 0;
        auto* listener = EventListenerPhysicsContact::create();
        listener->onContactBegin = [&begins](PhysicsContact&) { return ++begins, true; };
        listen(listener);
        step(60);
        if (collide)
        {
            EXPECT_GT(begins, 0);
            EXPECT_GT(node->getPositionY(), 5.0f);
        }
        else
        {
            EXPECT_EQ(begins, 0);
            EXPECT_LT(node->getPositionY(), -10.0f);
        }
        scene->getEventDispatcher()->removeEventListener(listener);
        floor->getNode()->removeFromParent();
        node->removeFromParent();
        step(1, 0.0f);
    }
}

TEST_F(PhysicsWorldStep, groupAndBitmaskRules)
{
    struct Case
    {
        const char* name;
        int group;
        int collisionBitmask;
        int contactTest;
        bool collides;
        bool heard;
    };
    const Case cases[] = {
        {"same positive group beats the bitmasks", 2, 0, -1, true, true},
        {"same negative group never collides", -2, -1, -1, false, false},
        {"bitmasks exclude each other", 0, 0, -1, false, true},
        {"no contact test: collides unheard", 0, -1, 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsBody* floor = ground();
        Node* node = nullptr;
        PhysicsBody* body = ball(Vec2(0, 30), &node);
        for (PhysicsBody* b : {floor, body})
        {
            b->setGroup(c.group);
            b->setCollisionBitmask(c.collisionBitmask);
            b->setContactTestBitmask(c.contactTest);
        }
        int begins = 0;
        auto* listener = EventListenerPhysicsContact::create();
        listener->onContactBegin = [&begins](PhysicsContact&) { return ++begins, true; };
        listen(listener);
        step(60);
        EXPECT_EQ(node->getPositionY() > 5.0f, c.collides);
        EXPECT_EQ(begins > 0, c.heard);
        scene->getEventDispatcher()->removeEventListener(listener);
        floor->getNode()->removeFromParent();
        node->removeFromParent();
        step(1, 0.0f);
    }
}

TEST_F(PhysicsWorldStep, jointedNodeRemovedInAListener)
{
    PhysicsBody* floor = ground();
    Node* node = nullptr;
    PhysicsBody* body = ball(Vec2(0, 30), &node);
    Node* partner = nullptr;
    PhysicsBody* other = ball(Vec2(50, 30), &partner);
    floor->setContactTestBitmask(-1);
    body->setContactTestBitmask(-1);
    world->addJoint(PhysicsJointPin::construct(body, other, Vec2::ZERO, Vec2::ZERO));
    world->addJoint(kiln::PhysicsJointDistance::construct(other, body, Vec2::ZERO, Vec2::ZERO));
    step(1);
    ASSERT_EQ(world->getAllJoints().size(), 2u);
    // Only the scene holds the node: once removed, its body lives on in the
    // world's pending removals alone.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    bool removed = false;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact&) {
        if (!removed)
        {
            removed = true;
            // A joint queued in the same callback goes with the body too.
            world->addJoint(kiln::PhysicsJointGear::construct(body, other, 0.0f, 1.0f));
            node->removeFromParent();
        }
        return true;
    };
    listen(listener);
    step(60);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(world->getAllJoints().empty());
    EXPECT_TRUE(other->getJoints().empty());
    EXPECT_EQ(world->getAllBodies().size(), 2);
    EXPECT_GT(partner->getPositionY(), 5.0f);
}

// The sanitizer build is what fails here: freeing a jointed scene in this
// state used to touch freed joints.
TEST_F(PhysicsWorldStep, jointedSceneTornDown)
{
    Node* node = nullptr;
    PhysicsBody* body = ball(Vec2(0, 30), &node);
    PhysicsBody* other = ball(Vec2(50, 30));
    world->addJoint(PhysicsJointPin::construct(body, other, Vec2::ZERO, Vec2::ZERO));
    step(1);
    // One active, one still waiting, one waiting for its removal.
    world->addJoint(kiln::PhysicsJointMotor::construct(body, other, 1.0f));
    auto* spring = kiln::PhysicsJointSpring::construct(other, body, Vec2::ZERO, Vec2::ZERO, 1.0f, 1.0f);
    world->addJoint(spring);
    step(1);
    spring->setEnable(true);
    spring->setEnable(false);
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_NONE);
    // Torn down without leaving the stage first.
    scene->release();
    scene = nullptr;
}

TEST_F(PhysicsWorldStep, removeAllBodiesTakesTheirJoints)
{
    PhysicsBody* body = ball(Vec2(0, 30));
    PhysicsBody* other = ball(Vec2(50, 30));
    world->addJoint(PhysicsJointPin::construct(body, other, Vec2::ZERO, Vec2::ZERO));
    step(1);
    ASSERT_EQ(world->getAllJoints().size(), 1u);
    world->removeAllBodies();
    EXPECT_TRUE(world->getAllJoints().empty());
    EXPECT_TRUE(body->getJoints().empty());
    EXPECT_TRUE(other->getJoints().empty());
    step(5);
}

} // namespace

namespace {

TEST(PhysicsWorld, directorStepsTheRunningScenesWorld)
{
    kiln::Director* director = kiln::Director::getInstance();
    kiln::Scene* scene = kiln::Scene::createWithPhysics();
    PhysicsBody* body = PhysicsBody::createCircle(10.0f, kSolid);
    Node* node = Node::create();
    node->setPosition(0, 100);
    node->addComponent(body);
    scene->addChild(node);
    director->runWithScene(scene);
    // The first frame has no time step; the second steps whatever time passed.
    director->mainLoop();
    EXPECT_EQ(body->getVelocity(), Vec2::ZERO);
    director->mainLoop();
    EXPECT_LT(body->getVelocity().y, 0.0f);
    kiln::Director::destroyInstance();
}

} // namespace
