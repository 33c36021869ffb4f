#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "2d/ActionManager.h"
#include "2d/Node.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/PoolManager.h"

namespace kiln {
namespace testing {

// Actions tests step the director's action manager by hand, as the frame
// loop does, and leave no director or pooled objects behind.
class ActionTestFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    static void frames(std::initializer_list<float> steps)
    {
        for (float dt : steps)
            Director::getInstance()->getActionManager()->update(dt);
    }
};

// The same with one running node to act on.
class ActionNodeFixture : public ActionTestFixture
{
protected:
    void SetUp() override
    {
        node = Node::create();
        node->onEnter();
    }

    void TearDown() override
    {
        node->stopAllActions();
        node->onExit();
        ActionTestFixture::TearDown();
    }

    Node* node = nullptr;
};

} // namespace testing
} // namespace kiln
