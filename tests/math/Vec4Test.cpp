/*
 * Checks Vec4's colour unpacking, comparisons with zero and one, in-place arithmetic, normalising
 * and angles against results worked out by hand.
 */
#include <gtest/gtest.h>

#include "math/Vec4.h"

using kiln::Vec4;

static_assert(Vec4::UNIT_W == Vec4(0.0f, 0.0f, 0.0f, 1.0f));

TEST(Vec4, fromColorReadsRgbaFromTheTopByte)
{
    Vec4 c = Vec4::fromColor(0xFF000080u);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_FLOAT_EQ(c.w, 128.0f / 255.0f);
}

TEST(Vec4, zeroOneNegateScale)
{
    EXPECT_TRUE(Vec4::ZERO.isZero());
    // isZero takes no tolerance: even 1e-30 in w alone counts.
    EXPECT_FALSE(Vec4(0, 0, 0, 1e-30f).isZero());
    EXPECT_TRUE(Vec4::ONE.isOne());
    EXPECT_FALSE(Vec4(1, 1, 1, 0.999999f).isOne());

    Vec4 v(1, -2, 3, -4);
    v.negate();
    EXPECT_EQ(v, Vec4(-1, 2, -3, 4));
    // Works on the vector negate left, so -1 becomes -0.5.
    v.scale(0.5f);
    EXPECT_EQ(v, Vec4(-0.5f, 1, -1.5f, 2));
    v.set(1, 2, 3, 4);
    EXPECT_FLOAT_EQ(v.dot(Vec4(1, 1, 1, 1)), 10.0f);
}

TEST(Vec4, normalizeAndAngle)
{
    Vec4 v(0, 0, 3, 4);
    v.normalize();
    EXPECT_FLOAT_EQ(v.z, 0.6f);
    EXPECT_FLOAT_EQ(v.w, 0.8f);
    Vec4 zero;
    // There is no length to divide by: the vector has to stay zero, not turn into NaN.
    zero.normalize();
    EXPECT_TRUE(zero.isZero());

    EXPECT_NEAR(Vec4::angle(Vec4::UNIT_W, Vec4::UNIT_W), 0.0f, 1e-30f);
    EXPECT_FLOAT_EQ(Vec4::angle(Vec4::UNIT_W, Vec4::UNIT_X), 3.14159265f / 2);
}
