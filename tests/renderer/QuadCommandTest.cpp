/*
 * Checks which inputs make up a quad command's material ID, and when a second init works it out
 * afresh. The tests use a null program state and a plain number as texture name, so they run
 * without a GL fixture.
 */
#include <gtest/gtest.h>

#include <xxhash.h>

#include "renderer/QuadCommand.h"

using kiln::BlendFunc;
using kiln::Mat4;
using kiln::QuadCommand;
using kiln::V3F_C4B_T2F_Quad;

TEST(QuadCommand, materialIdIsTheHashOfProgramTextureAndBlend)
{
    V3F_C4B_T2F_Quad quad;
    QuadCommand command;
    command.init(0, 5, nullptr, BlendFunc::ALPHA_PREMULTIPLIED, &quad, 1, Mat4::IDENTITY);
    // Sixteen bytes in this order: 0 for the null program state, the texture 5, then both blend
    // factors.
    const uint32_t values[4] = {0, 5, BlendFunc::ALPHA_PREMULTIPLIED.src, BlendFunc::ALPHA_PREMULTIPLIED.dst};
    EXPECT_EQ(command.getMaterialID(), XXH32(values, sizeof(values), 0));
    EXPECT_FALSE(command.isSkipBatching());
}

TEST(QuadCommand, materialIdIsRecomputedOnlyWhenItsInputsChange)
{
    V3F_C4B_T2F_Quad quads[2];
    QuadCommand command;
    command.init(0, 5, nullptr, BlendFunc::ALPHA_PREMULTIPLIED, quads, 1, Mat4::IDENTITY);
    const uint32_t first = command.getMaterialID();
    // A flag set by the owner survives a re-init with the same material.
    command.setSkipBatching(true);
    command.init(2, 5, nullptr, BlendFunc::ALPHA_PREMULTIPLIED, quads, 2, Mat4::IDENTITY);
    EXPECT_EQ(command.getMaterialID(), first);
    EXPECT_TRUE(command.isSkipBatching());
    EXPECT_EQ(command.getQuadCount(), 2);

    // Changing the destination factor alone gives a new hash, and recomputing it drops the skip
    // flag.
    command.init(0, 5, nullptr, BlendFunc{BlendFunc::ALPHA_PREMULTIPLIED.src, 1}, quads, 1, Mat4::IDENTITY);
    EXPECT_NE(command.getMaterialID(), first);
    EXPECT_FALSE(command.isSkipBatching());
}
