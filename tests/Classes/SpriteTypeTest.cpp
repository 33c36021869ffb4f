/*
 * Pins the table of part images to the kind numbers that index it, with the jump last at 7, and
 * the size of SpriteType to four bytes.
 */
#include <gtest/gtest.h>

#include "SpriteType.h"

TEST(SpriteType, namesTheEightImagesInKindOrder)
{
    const char* const expected[kSpriteTypeCount] = {
        "res/circuit_start.png", "res/circuit_straight.png", "res/circuit_corner.png", "res/circuit_wave.png",
        "res/circuit_slope.png", "res/circuit_bank.png",     "res/circuit_changer.png", "res/circuit_jump.png",
    };
    for (int kind = 0; kind < kSpriteTypeCount; ++kind)
        EXPECT_EQ(g_sParts[kind], expected[kind]) << kind;
    EXPECT_EQ(kSpriteTypeJump, 7);
    EXPECT_EQ(sizeof(SpriteType), 4u);
}
