/*
 * Checks that TrianglesCommand::init rounds the index count down to a multiple of three, so 7
 * becomes 6 and 2 becomes 0, while the material ID stays non-zero.
 */
#include <gtest/gtest.h>

#include "renderer/TrianglesCommand.h"

using kiln::BlendFunc;
using kiln::Mat4;
using kiln::TrianglesCommand;

TEST(TrianglesCommand, indexCountIsCutToWholeTriangles)
{
    const struct
    {
        int64_t given;
        int64_t kept;
    } cases[] = {{7, 6}, {10, 9}, {9, 9}, {2, 0}, {0, 0}};
    kiln::V3F_C4B_T2F vertices[3];
    // Ten entries cover the largest count given.
    unsigned short indices[10] = {};
    for (const auto& c : cases)
    {
        TrianglesCommand command;
        command.init(0, 1, nullptr, BlendFunc::DISABLE, {vertices, indices, 3, c.given}, Mat4::IDENTITY);
        EXPECT_EQ(command.getIndexCount(), c.kept) << c.given;
        EXPECT_NE(command.getMaterialID(), 0u);
    }
}
