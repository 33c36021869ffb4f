#include <gtest/gtest.h>

#include <algorithm>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "physics3d/Physics3DComponent.h"
#include "physics3d/Physics3DConstraint.h"
#include "physics3d/Physics3DRigidBody.h"
#include "physics3d/Physics3DShape.h"
#include "physics3d/Physics3DWorld.h"

using namespace kiln;

namespace {

const float kFrame = 1.0f / 60.0f;

// A running scene with physics, stepped by hand at 1/60 s.
class Physics3DSceneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene = Scene::createWithPhysics();
        ASSERT_NE(scene, nullptr);
        scene->retain();
        scene->onEnter();
        world = scene->getPhysics3DWorld();
        ASSERT_NE(world, nullptr);
    }

    void TearDown() override
    {
        if (scene)
        {
            scene->onExit();
            scene->release();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    static Physics3DRigidBody* body(Physics3DShape* shape, float mass)
    {
        Physics3DRigidBodyDes des;
        des.mass = mass;
        des.shape = shape;
        return Physics3DRigidBody::create(&des);
    }

    // A node at the position carrying the object, a child of the scene (or of parent).
    Node* addNode(Physics3DObject* object, const Vec3& position, Node* parent = nullptr,
                  const Vec3& offset = Vec3::ZERO)
    {
        Node* node = Node::create();
        node->setPosition3D(position);
        node->addComponent(Physics3DComponent::create(object, offset));
        (parent ? parent : scene)->addChild(node);
        return node;
    }

    static Physics3DComponent* componentOf(Node* node)
    {
        return static_cast<Physics3DComponent*>(node->getComponent(Physics3DComponent::getPhysics3DComponentName()));
    }

    void step(int frames)
    {
        for (int i = 0; i < frames; ++i)
            scene->stepPhysicsAndNavigation(kFrame);
    }

    Scene* scene = nullptr;
    Physics3DWorld* world = nullptr;
};

// Reads the world's synchronisation list.
struct ComponentsProbe : Physics3DWorld
{
    static const std::vector<Physics3DComponent*>& of(Physics3DWorld* world)
    {
        return world->*(&ComponentsProbe::_physicsComponents);
    }
};

} // namespace

TEST_F(Physics3DSceneFixture, aFallingSphereFollowsFreeFallAndRestsOnTheBoxWithItsNode)
{
    Physics3DRigidBody* floor = body(Physics3DShape::createBox(Vec3(10, 1, 10)), 0.0f);
    addNode(floor, Vec3::ZERO);
    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f);
    Node* node = addNode(ball, Vec3(0, 10, 0));
    EXPECT_EQ(ball->getPhysicsWorld(), world);

    step(60);
    // Semi-implicit Euler: 10 - 9.8 / 3600 x (1 + 2 + ... + 60).
    EXPECT_NEAR(ball->getWorldTransform().m[13], 5.0183f, 0.001f);
    EXPECT_NEAR(node->getPosition3D().y, 5.0183f, 0.001f);
    step(120);
    EXPECT_NEAR(ball->getWorldTransform().m[13], 1.0f, 0.02f);
    EXPECT_NEAR(node->getPosition3D().y, 1.0f, 0.02f);
}

TEST_F(Physics3DSceneFixture, theOffsetPlacesTheBodyOppositeAndSyncingBackRestoresTheNode)
{
    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f);
    Node* node = addNode(ball, Vec3::ZERO, nullptr, Vec3(0, 1, 0));
    node->setScale(2.0f);
    Physics3DComponent* component = componentOf(node);
    component->syncNodeToPhysics();
    const Mat4 at = ball->getWorldTransform();
    EXPECT_NEAR(at.m[13], -1.0f, 1e-5f);
    // The scale stays with the node.
    EXPECT_NEAR(at.m[0], 1.0f, 1e-5f);
    component->syncPhysicsToNode();
    EXPECT_NEAR(node->getPosition3D().y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(node->getScale(), 2.0f);
}

TEST_F(Physics3DSceneFixture, syncFlagsChooseTheDirection)
{
    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f);
    Node* node = addNode(ball, Vec3(0, 10, 0));
    Physics3DComponent* component = componentOf(node);

    component->setSyncFlag(Physics3DComponent::PhysicsSyncFlag::NODE_TO_PHYSICS);
    step(30);
    EXPECT_FLOAT_EQ(node->getPosition3D().y, 10.0f);

    component->setSyncFlag(Physics3DComponent::PhysicsSyncFlag::PHYSICS_TO_NODE);
    node->setPosition3D(Vec3(5, 20, 0));
    step(1);
    EXPECT_LT(ball->getWorldTransform().m[13], 10.0f);
    EXPECT_NEAR(ball->getWorldTransform().m[12], 0.0f, 1e-5f);
    EXPECT_NEAR(node->getPosition3D().x, 0.0f, 1e-5f);
}

TEST_F(Physics3DSceneFixture, childrenAreSynchronisedBeforeTheirParents)
{
    Physics3DShape* sphere = Physics3DShape::createSphere(0.5f);
    Node* parent = addNode(body(sphere, 1.0f), Vec3::ZERO);
    Node* loner = addNode(body(sphere, 1.0f), Vec3(5, 0, 0));
    Node* child = addNode(body(sphere, 1.0f), Vec3(0, 1, 0), parent);
    Physics3DComponent* order[3] = {};
    int i = 0;
    for (Node* node : {child, loner, parent})
        order[i++] = componentOf(node);

    const auto& components = ComponentsProbe::of(world);
    ASSERT_EQ(components.size(), 3u);
    // The loner has no registered ancestor: in front; the child just before its parent.
    EXPECT_EQ(components[0], order[1]);
    EXPECT_EQ(components[1], order[0]);
    EXPECT_EQ(components[2], order[2]);
}

TEST_F(Physics3DSceneFixture, aComponentRemovedFromARunningNodeIsNoLongerStepped)
{
    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f);
    Node* node = addNode(ball, Vec3(0, 10, 0));
    step(2);
    node->removeComponent(Physics3DComponent::getPhysics3DComponentName());
    EXPECT_TRUE(ComponentsProbe::of(world).empty());
    PoolManager::getInstance()->getCurrentPool()->clear();
    // The component is gone; the world must not reach it.
    step(2);

    // A component whose object changes leaves the old world's list as well.
    Physics3DRigidBody* other = body(Physics3DShape::createSphere(0.5f), 1.0f);
    Node* second = addNode(other, Vec3(0, 10, 0));
    componentOf(second)->setPhysics3DObject(nullptr);
    second->setPosition3D(Vec3(0, 30, 0));
    step(2);
    EXPECT_FLOAT_EQ(second->getPosition3D().y, 30.0f);
}

TEST_F(Physics3DSceneFixture, aReenteringNodeDoesNotRejoinUntilEnabled)
{
    Physics3DRigidBody* ball = body(Physics3DShape::createSphere(0.5f), 1.0f);
    Node* node = addNode(ball, Vec3(0, 10, 0));
    node->retain();
    node->removeFromParent();
    EXPECT_TRUE(world->getPhysicsObjects().empty());
    scene->addChild(node);
    EXPECT_TRUE(world->getPhysicsObjects().empty());
    componentOf(node)->setEnabled(true);
    EXPECT_EQ(world->getPhysicsObjects().size(), 1u);
    node->release();
}

// The sanitizer build is what fails here: a constraint outliving its
// bodies or world would be touched after it is freed.
TEST_F(Physics3DSceneFixture, aSceneWithAHingeTearsDown)
{
    Physics3DShape* box = Physics3DShape::createBox(Vec3(1, 1, 1));
    Physics3DRigidBody* a = body(box, 1.0f);
    Physics3DRigidBody* b = body(box, 1.0f);
    addNode(a, Vec3(0, 5, 0));
    Node* nodeB = addNode(b, Vec3(2, 5, 0));
    world->addPhysics3DConstraint(
        Physics3DConstraint::createHinge(a, b, Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, 1)));
    step(30);
    nodeB->removeFromParent();
    step(5);
    PoolManager::getInstance()->getCurrentPool()->clear();
    scene->onExit();
    scene->release();
    scene = nullptr;
    PoolManager::getInstance()->getCurrentPool()->clear();
}
