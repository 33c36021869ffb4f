/*
 * Checks that giving a command a new global order leaves its 3D flag and depth alone, and that
 * executing it calls the stored function once per execute, or does nothing while none is set.
 */
#include <gtest/gtest.h>

#include "renderer/CustomCommand.h"

using kiln::CustomCommand;
using kiln::Mat4;
using kiln::RenderCommand;

namespace {

class DepthCommand : public CustomCommand
{
public:
    void setDepth(float depth) { _depth = depth; }
};

constexpr uint32_t kRenderAs3D = 8;

} // namespace

TEST(CustomCommand, initWithOrderOnlyKeeps3DAndDepth)
{
    DepthCommand command;
    // Qualified so that the base class's three-argument init runs and sets the 3D flag.
    command.RenderCommand::init(0.0f, Mat4::IDENTITY, kRenderAs3D);
    command.setDepth(2.0f);
    command.init(7.0f);
    EXPECT_EQ(command.getGlobalOrder(), 7.0f);
    EXPECT_TRUE(command.is3D());
    EXPECT_EQ(command.getDepth(), 2.0f);
}

TEST(CustomCommand, executeRunsTheFunctionOnlyWhenSet)
{
    CustomCommand command;
    command.execute(); // no function: nothing happens
    int calls = 0;
    command.func = [&calls] { ++calls; };
    command.execute();
    command.execute();
    EXPECT_EQ(calls, 2);
}
