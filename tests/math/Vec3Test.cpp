/*
 * Holds Vec3's arithmetic to results worked out by hand, from unpacking colours to clamping. Each
 * test builds its own vectors, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "math/Vec3.h"

using kiln::Vec3;

// Compiles only while the constants and operator== can be evaluated at compile time.
static_assert(Vec3::UNIT_Z == Vec3(0.0f, 0.0f, 1.0f) && Vec3::ONE == Vec3(1.0f, 1.0f, 1.0f));

TEST(Vec3, fromColorReadsTheLowThreeBytes)
{
    Vec3 c = Vec3::fromColor(0x00FF8000u);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 128.0f / 255.0f);
    EXPECT_EQ(c.z, 0.0f);
    // The top byte is ignored.
    EXPECT_EQ(Vec3::fromColor(0xAB0000FFu), Vec3(0.0f, 0.0f, 1.0f));
}

TEST(Vec3, crossAndAngle)
{
    Vec3 v = Vec3::UNIT_X;
    v.cross(Vec3::UNIT_Y);
    EXPECT_EQ(v, Vec3::UNIT_Z);

    Vec3 dst;
    Vec3::cross(Vec3(1, 2, 3), Vec3(4, 5, 6), &dst);
    EXPECT_EQ(dst, Vec3(-3, 6, -3));

    EXPECT_FLOAT_EQ(Vec3::angle(Vec3::UNIT_X, Vec3(0, 0, 5)), 3.14159265f / 2);
    // With a bound of 1e-30, neither a small rounding error nor NaN passes for parallel vectors.
    EXPECT_NEAR(Vec3::angle(Vec3(1, 1, 1), Vec3(2, 2, 2)), 0.0f, 1e-30f);
}

TEST(Vec3, normalizeAndLengths)
{
    Vec3 zero;
    zero.normalize();
    EXPECT_EQ(zero, Vec3::ZERO);

    Vec3 v(0, 3, 4);
    v.normalize();
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_FLOAT_EQ(Vec3(1, 2, 2).length(), 3.0f);
    EXPECT_FLOAT_EQ(Vec3(1, 1, 1).distanceSquared(Vec3(2, 3, 4)), 14.0f);
    // Second point minus first: (2 - 1, 3 - 1, 4 - 1).
    EXPECT_EQ(Vec3(Vec3(1, 1, 1), Vec3(2, 3, 4)), Vec3(1, 2, 3));
}

TEST(Vec3, smoothMovesByTheElapsedFraction)
{
    Vec3 v(0, 0, 0);
    // Moves 1 / (1 + 3) = 0.25 of the way, so 10 gives 2.5; no elapsed time moves nothing.
    v.smooth(Vec3(10, 20, 30), 1.0f, 3.0f);
    EXPECT_EQ(v, Vec3(2.5f, 5.0f, 7.5f));
    v.smooth(Vec3(100, 100, 100), 0.0f, 3.0f);
    EXPECT_EQ(v, Vec3(2.5f, 5.0f, 7.5f));
}

TEST(Vec3, clampPerComponent)
{
    Vec3 v;
    Vec3::clamp(Vec3(-1, 0.5f, 9), Vec3::ZERO, Vec3::ONE, &v);
    EXPECT_EQ(v, Vec3(0, 0.5f, 1));
}
