/*
 * Checks the values a new command starts with, and how the base init turns the flags into the 3D
 * mark and the depth. No camera is visiting, so a depth set by hand can be followed through init.
 */
#include <gtest/gtest.h>

#include "renderer/CustomCommand.h"

using kiln::CustomCommand;
using kiln::Mat4;
using kiln::RenderCommand;

namespace {

// Exposes the depth, which only a visiting camera sets.
class DepthCommand : public CustomCommand
{
public:
    void setDepth(float depth) { _depth = depth; }
};

constexpr uint32_t kRenderAs3D = 8;

} // namespace

TEST(RenderCommand, startsTransparent2DAtOrderZero)
{
    CustomCommand command;
    EXPECT_EQ(command.getType(), RenderCommand::Type::CUSTOM_COMMAND);
    EXPECT_EQ(command.getGlobalOrder(), 0.0f);
    EXPECT_TRUE(command.isTransparent());
    EXPECT_FALSE(command.isSkipBatching());
    EXPECT_FALSE(command.is3D());
    EXPECT_EQ(command.getDepth(), 0.0f);
}

TEST(RenderCommand, initWithThe3DBitAndNoCameraKeepsTheDepth)
{
    DepthCommand command;
    command.setDepth(4.5f);
    // The qualified name selects the base init with matrix and flags; 8 | 1 carries the 3D bit
    // beside an unrelated one.
    command.RenderCommand::init(-2.0f, Mat4::IDENTITY, kRenderAs3D | 1u);
    EXPECT_EQ(command.getGlobalOrder(), -2.0f);
    EXPECT_TRUE(command.is3D());
    EXPECT_EQ(command.getDepth(), 4.5f);

    // Without the bit the command is 2D again at depth 0.
    command.RenderCommand::init(3.0f, Mat4::IDENTITY, 1u);
    EXPECT_FALSE(command.is3D());
    EXPECT_EQ(command.getDepth(), 0.0f);
}
