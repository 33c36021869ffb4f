/*
 * Checks the action that moves a layer so that a followed node stays in the middle of the window.
 * The layer's position is half the window size minus the followed node's position, clamped when a
 * world rectangle is given so that the window does not look past the world's borders. Each test
 * runs the action on the fixture's node, steps some frames and compares positions or the number of
 * running actions.
 */
#include <gtest/gtest.h>

#include <string>

#include "2d/Follow.h"
#include "2d/Node.h"
#include "base/Director.h"
#include "support/ActionTestFixture.h"
#include "support/DirectorMetrics.h"

using kiln::Director;
using kiln::Follow;
using kiln::Node;
using kiln::Rect;
using kiln::Size;
using kiln::Vec2;
using kiln::testing::DirectorMetrics;

namespace {

// The fixture's node is the world layer; the followed node lives in it, as
// a hero does, so it runs while the layer runs.
class FollowAction : public kiln::testing::ActionNodeFixture
{
protected:
    void SetUp() override
    {
        ActionNodeFixture::SetUp();
        // This has to precede any Follow::create, which reads the window size. Half of it, (512,
        // 384), is the base of the expected positions.
        DirectorMetrics::set(Size(1024, 768), Director::Projection::_2D, 1.0f);
        hero = Node::create();
        node->addChild(hero);
    }

    Node* hero = nullptr;
};

} // namespace

TEST_F(FollowAction, keepsTheFollowedNodeCentredWithinTheWorld)
{
    struct Case
    {
        std::string name;
        Rect world;
        Vec2 hero;
        Vec2 expected;
    };
    // A start position that no row would compute, so a layer left alone can be told from one moved
    // to the origin.
    const Vec2 untouched(7, 9);
    // Without a world, hero (100, 50) gives (512 - 100, 384 - 50) = (412, 334). In the wide world,
    // hero x 1500 gives -988, which is in range, while 3000 gives -2488 and is clamped to -1024.
    const Case cases[] = {
        {"no world", Rect::ZERO, Vec2(100, 50), Vec2(412, 334)},
        {"no world, far off", Rect::ZERO, Vec2(-200, 1000), Vec2(712, -616)},
        // Twice the window's width: only horizontal movement, x in -1024 .. 0.
        {"wide world, near its left", Rect(0, 0, 2048, 768), Vec2(100, 500), Vec2(0, 0)},
        {"wide world, inside", Rect(0, 0, 2048, 768), Vec2(1500, 300), Vec2(-988, 0)},
        {"wide world, past its right", Rect(0, 0, 2048, 768), Vec2(3000, 0), Vec2(-1024, 0)},
        // The window covers the whole world: nothing moves at all.
        {"world of the window's size", Rect(0, 0, 1024, 768), Vec2(300, 300), untouched},
        {"world inside the window", Rect(100, 100, 500, 300), Vec2(10, 10), untouched},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        node->setPosition(untouched);
        hero->setPosition(c.hero);
        node->runAction(Follow::create(hero, c.world));
        frames({0.1f, 0.1f});
        EXPECT_EQ(node->getPosition(), c.expected);
        // Following has no end of its own, so the action is still running and must be stopped
        // before the next row.
        EXPECT_EQ(node->getNumberOfRunningActions(), 1);
        node->stopAllActions();
    }
}

TEST_F(FollowAction, readsTheWindowSizeOnlyWhenMade)
{
    Follow* follow = Follow::create(hero);
    DirectorMetrics::set(Size(800, 600), Director::Projection::_2D, 1.0f);
    node->runAction(follow);
    frames({0.1f});
    // The hero is at the origin, so this is half of 1024 x 768; the later size would give (400,
    // 300).
    EXPECT_EQ(node->getPosition(), Vec2(512, 384));
}

TEST_F(FollowAction, endsWhenTheFollowedNodeLeavesTheScene)
{
    node->runAction(Follow::create(hero));
    frames({0.1f});
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);

    hero->removeFromParent();
    frames({0.1f});
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(FollowAction, copiesFollowTheSameNodeWithinTheSameWorld)
{
    Follow* follow = Follow::create(hero, Rect(0, 0, 2048, 768));
    hero->setPosition(3000, 0);
    for (Follow* copy : {follow->clone(), follow->reverse()})
    {
        ASSERT_NE(copy, nullptr);
        node->setPosition(Vec2::ZERO);
        node->runAction(copy);
        frames({0.1f});
        // An unbounded copy would give (-2488, 384), so this also proves that the world was
        // carried over, for reverse() as well as clone().
        EXPECT_EQ(node->getPosition(), Vec2(-1024, 0));
        node->stopAllActions();
    }
}

TEST_F(FollowAction, refusesANullFollowedNode)
{
    EXPECT_EQ(Follow::create(nullptr), nullptr);
    EXPECT_EQ(Follow::create(nullptr, Rect(0, 0, 2048, 768)), nullptr);
}
