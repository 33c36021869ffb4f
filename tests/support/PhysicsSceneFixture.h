#pragma once

#include <gtest/gtest.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/PoolManager.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"

namespace kiln {
namespace testing {

// A running physics scene without GL, stepped by hand at 1/60 s.
class PhysicsSceneFixture : public ::testing::Test
{
protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override
    {
        scene = Scene::createWithPhysics();
        ASSERT_NE(scene, nullptr);
        scene->retain();
        scene->onEnter();
        world = scene->getPhysicsWorld();
        ASSERT_NE(world, nullptr);
        // The director switches its dispatcher on with the GL view; here by hand.
        scene->getEventDispatcher()->setEnabled(true);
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

    // A node at the position carrying the body, a child of the scene (or of parent).
    Node* addBody(PhysicsBody* body, const Vec2& position, Node* parent = nullptr)
    {
        Node* node = Node::create();
        node->setPosition(position);
        node->addComponent(body);
        (parent ? parent : scene)->addChild(node);
        return node;
    }

    void step(int frames, float dt = kFrame)
    {
        for (int i = 0; i < frames; ++i)
            world->update(dt, false);
    }

    void listen(EventListener* listener)
    {
        scene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }

    Scene* scene = nullptr;
    PhysicsWorld* world = nullptr;
};

} // namespace testing
} // namespace kiln
