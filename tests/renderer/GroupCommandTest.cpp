/*
 * Checks how GroupCommand takes render queue indices from the director's renderer and gives them
 * back. Both sides meet in the Director singleton, so the fixture destroys it after each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/Director.h"
#include "renderer/GroupCommand.h"
#include "renderer/Renderer.h"

using kiln::Director;
using kiln::GroupCommand;

namespace {

class GroupCommandFixture : public ::testing::Test
{
protected:
    void TearDown() override { Director::destroyInstance(); }
};

} // namespace

TEST_F(GroupCommandFixture, indicesAreReusedLastReleasedFirst)
{
    kiln::Renderer* renderer = Director::getInstance()->getRenderer();
    ASSERT_NE(renderer, nullptr);
    // Counts are compared with this starting value, so queues the renderer already has do not
    // matter.
    const int64_t queuesBefore = renderer->getRenderQueueCount();

    auto first = std::make_unique<GroupCommand>();
    auto second = std::make_unique<GroupCommand>();
    EXPECT_GT(first->getRenderQueueID(), 0);
    EXPECT_NE(first->getRenderQueueID(), second->getRenderQueueID());
    EXPECT_EQ(renderer->getRenderQueueCount(), queuesBefore + 2);

    // Read before the reset, which destroys the command and frees its index for the next one.
    const int released = second->getRenderQueueID();
    second.reset();
    GroupCommand third;
    EXPECT_EQ(third.getRenderQueueID(), released);

    // Re-initialising hands back the index just released.
    const int held = first->getRenderQueueID();
    first->init(3.0f);
    EXPECT_EQ(first->getRenderQueueID(), held);
    EXPECT_EQ(first->getGlobalOrder(), 3.0f);
    EXPECT_EQ(renderer->getRenderQueueCount(), queuesBefore + 2);
}

TEST_F(GroupCommandFixture, aCommandOutlivingTheDirectorReleasesSafely)
{
    auto command = std::make_unique<GroupCommand>();
    EXPECT_GT(command->getRenderQueueID(), 0);
    // TearDown calls this a second time, with no director left.
    Director::destroyInstance();
    command.reset();
}
