/*
 * Checks that a speed action runs its inner action on a scaled clock, passes start and stop on to
 * it, and copes with a missing inner action. The fixture's node runs the actions, and frames()
 * advances it by the given time steps.
 */
#include <gtest/gtest.h>

#include "2d/MoveBy.h"
#include "2d/Node.h"
#include "2d/Speed.h"
#include "support/ActionTestFixture.h"
#include "support/RecordingActions.h"

using kiln::MoveBy;
using kiln::Speed;
using kiln::Vec2;

namespace {

class SpeedAction : public kiln::testing::ActionNodeFixture
{
};

} // namespace

TEST_F(SpeedAction, scalesTheTimeOfItsInnerAction)
{
    struct Case
    {
        float speed;
        int quarterSeconds; // after the first frame, which shows the start
    };
    // A 2-second move at speed 2 lasts 1 second, or 4 quarters; at speed 0.5 it lasts 4 seconds,
    // or 16.
    for (const Case& c : {Case{2.0f, 4}, Case{0.5f, 16}})
    {
        SCOPED_TRACE(c.speed);
        node->setPosition(Vec2::ZERO);
        node->runAction(Speed::create(MoveBy::create(2.0f, Vec2(100, 0)), c.speed));
        // With this start frame the loop stops one quarter short of the end, so the move must
        // still be running.
        frames({0.25f});
        for (int i = 1; i < c.quarterSeconds; ++i)
            frames({0.25f});
        EXPECT_LT(node->getPositionX(), 100.0f);
        EXPECT_EQ(node->getNumberOfRunningActions(), 1);

        frames({0.25f});
        EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
        EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    }
}

TEST_F(SpeedAction, startsAndStopsItsInnerActionOnTheSameNode)
{
    MoveBy* move = MoveBy::create(2.0f, Vec2(100, 0));
    Speed* speed = Speed::create(move, 2.0f);
    node->runAction(speed);
    EXPECT_EQ(move->getTarget(), node);

    speed->stop();
    EXPECT_EQ(move->getTarget(), nullptr);
    EXPECT_EQ(speed->getTarget(), nullptr);
}

TEST_F(SpeedAction, cloneAndReverseKeepTheSpeed)
{
    Speed* speed = Speed::create(MoveBy::create(2.0f, Vec2(100, 0)), 2.0f);
    Speed* copy = speed->clone();
    Speed* reversed = speed->reverse();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(reversed, nullptr);
    // The clone owns a separate inner action, so running one does not disturb the other.
    EXPECT_NE(copy->getInnerAction(), speed->getInnerAction());
    EXPECT_FLOAT_EQ(copy->getSpeed(), 2.0f);

    node->runAction(reversed);
    // After the start frame, 0.5 + 0.5 seconds at speed 2 complete the 2-second move.
    frames({0.0f, 0.5f, 0.5f});
    EXPECT_FLOAT_EQ(node->getPositionX(), -100.0f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(SpeedAction, withoutAnInnerActionIsDoneAndLeavesTheNodeAlone)
{
    Speed* speed = Speed::create(MoveBy::create(1.0f, Vec2(100, 0)), 1.0f);
    speed->setInnerAction(nullptr);
    EXPECT_TRUE(speed->isDone());
    EXPECT_EQ(speed->clone(), nullptr);
    EXPECT_EQ(speed->reverse(), nullptr);

    node->runAction(speed);
    // The action counts as done, so it is removed without moving the node.
    frames({0.5f, 0.5f});
    EXPECT_EQ(node->getPosition(), Vec2::ZERO);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(SpeedAction, refusesANullActionAndInnerActionsWithoutCopies)
{
    EXPECT_EQ(Speed::create(nullptr, 2.0f), nullptr);

    // The bare interval action has neither a clone nor a reverse.
    Speed* speed = Speed::create(kiln::testing::RecordingInterval::create(1.0f, nullptr, "inner"), 2.0f);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->clone(), nullptr);
    EXPECT_EQ(speed->reverse(), nullptr);
}
