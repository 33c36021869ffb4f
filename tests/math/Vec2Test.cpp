/*
 * Checks two-dimensional vector arithmetic, comparison, angles and rotation, followed by tests on
 * lines, segments and one-dimensional ranges. Positive angles turn from +X towards +Y. The line
 * tests treat their points as defining endless lines, whereas the segment tests also require the
 * meeting point to lie between the ends, and touching ends count.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/Vec2.h"

using kiln::Vec2;

namespace {
constexpr float kPi = 3.14159265358979f;

// Usable in constant expressions, so no static initialiser can see them as zero.
static_assert(Vec2::ANCHOR_MIDDLE.x == 0.5f && Vec2::ANCHOR_MIDDLE.y == 0.5f);
// Anchors run from 0 to 1 with y growing upwards, so the top has y = 1.
static_assert(Vec2::ANCHOR_TOP_LEFT == Vec2(0.0f, 1.0f));
static_assert(Vec2::ANCHOR_MIDDLE_BOTTOM == Vec2(0.5f, 0.0f));
static_assert(Vec2::UNIT_Y == Vec2(0.0f, 1.0f) && Vec2::ONE == Vec2(1.0f, 1.0f));
} // namespace

TEST(Vec2, normalizeLeavesZeroAndUnitVectorsAlone)
{
    Vec2 zero;
    zero.normalize();
    // Dividing by a zero length would give NaN, so the vector must be left as it is.
    EXPECT_EQ(zero, Vec2::ZERO);

    Vec2 unit(1.0f, 0.0f);
    unit.normalize();
    EXPECT_EQ(unit, Vec2(1.0f, 0.0f));

    Vec2 v(3.0f, 4.0f);
    v.normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    EXPECT_EQ(Vec2(3.0f, 4.0f).getNormalized(), v);
}

TEST(Vec2, equalsIsStrictAndFuzzyEqualsInclusive)
{
    const float epsilon = 1.1920929e-7f;
    // 1 + epsilon is exactly representable, so the difference is exactly epsilon.
    EXPECT_FALSE(Vec2(1.0f, 0.0f).equals(Vec2(1.0f + epsilon, 0.0f)));
    // The next float below 1 is only half an epsilon away, which is inside the strict tolerance.
    EXPECT_TRUE(Vec2(1.0f, 0.0f).equals(Vec2(std::nextafter(1.0f, 0.0f), 0.0f)));
    EXPECT_TRUE(Vec2(0.0f, 0.0f).equals(Vec2(epsilon / 2.0f, -epsilon / 2.0f)));

    // A tolerance of zero still accepts identical vectors, because the limit itself is included.
    EXPECT_TRUE(Vec2(1.0f, 2.0f).fuzzyEquals(Vec2(1.0f, 2.0f), 0.0f));
    EXPECT_FALSE(Vec2(1.0f, 2.0f).fuzzyEquals(Vec2(1.0f, std::nextafter(2.0f, 3.0f)), 0.0f));
    EXPECT_TRUE(Vec2(1.0f, 2.0f).fuzzyEquals(Vec2(1.5f, 1.5f), 0.5f));
    // The y values differ by 0.75. Both components have to be within the tolerance, so the
    // matching x is not enough.
    EXPECT_FALSE(Vec2(1.0f, 2.0f).fuzzyEquals(Vec2(1.5f, 1.25f), 0.5f));
}

TEST(Vec2, anglesAreSignedTowardsTheOtherVector)
{
    EXPECT_FLOAT_EQ(Vec2(1, 0).getAngle(Vec2(0, 1)), kPi / 2);
    // getAngle is signed: a clockwise turn is negative. The static angle function below gives a
    // positive quarter turn for the same direction.
    EXPECT_FLOAT_EQ(Vec2(1, 0).getAngle(Vec2(0, -1)), -kPi / 2);
    EXPECT_EQ(Vec2(2, 3).getAngle(Vec2(2, 3)), 0.0f);
    // Unnormalized inputs give the same angle.
    EXPECT_FLOAT_EQ(Vec2(5, 0).getAngle(Vec2(0, 0.25f)), kPi / 2);

    EXPECT_FLOAT_EQ(Vec2::angle(Vec2(1, 0), Vec2(0, -3)), kPi / 2);
    EXPECT_FLOAT_EQ(Vec2::angle(Vec2(1, 0), Vec2(-1, 0)), kPi);
    EXPECT_NEAR(Vec2::angle(Vec2(1, 1), Vec2(2, 2)), 0.0f, 1e-30f);
}

TEST(Vec2, rotateAboutOriginAndPoint)
{
    Vec2 v(1, 0);
    v.rotate(Vec2::ZERO, kPi / 2);
    EXPECT_NEAR(v.x, 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(v.y, 1.0f);

    Vec2 w(1, 0);
    w.rotate(Vec2(1, 1), kPi / 2);
    // Relative to the pivot (1, 1) the point is (0, -1). A quarter turn makes that (1, 0), and
    // adding the pivot gives (2, 1).
    EXPECT_FLOAT_EQ(w.x, 2.0f);
    EXPECT_NEAR(w.y, 1.0f, 1e-6f);

    Vec2 r = Vec2(1, 0).rotateByAngle(Vec2(1, 1), kPi / 2);
    EXPECT_FLOAT_EQ(r.x, 2.0f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
}

TEST(Vec2, clampRaisesThenLowers)
{
    Vec2 v(-5, 5);
    v.clamp(Vec2(0, 0), Vec2(1, 1));
    // x is raised from -5 to 0 and y is lowered from 5 to 1.
    EXPECT_EQ(v, Vec2(0, 1));

    // With min above max the maximum wins.
    Vec2 crossed;
    Vec2::clamp(Vec2(0.5f, 0.5f), Vec2(2, 2), Vec2(1, 1), &crossed);
    // 0.5 is first raised to 2 and then lowered to 1, so the order of the two steps decides the
    // result.
    EXPECT_EQ(crossed, Vec2(1, 1));
}

TEST(Vec2, distancesAndProducts)
{
    EXPECT_FLOAT_EQ(Vec2(1, 1).distance(Vec2(4, 5)), 5.0f);
    EXPECT_FLOAT_EQ(Vec2(1, 1).distanceSquared(Vec2(4, 5)), 25.0f);
    EXPECT_FLOAT_EQ(Vec2(3, 4).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vec2::dot(Vec2(1, 2), Vec2(3, 4)), 11.0f);
    // Two points give the vector from the first to the second: (4 - 1, 7 - 2) = (3, 5).
    EXPECT_EQ(Vec2(Vec2(1, 2), Vec2(4, 7)), Vec2(3, 5));

    Vec2 sum;
    Vec2::add(Vec2(1, 2), Vec2(3, 4), &sum);
    EXPECT_EQ(sum, Vec2(4, 6));
    // sum is both an operand and the destination.
    Vec2::subtract(sum, Vec2(1, 1), &sum);
    EXPECT_EQ(sum, Vec2(3, 5));
    EXPECT_EQ(-sum * 2.0f, Vec2(-6, -10));
}

TEST(Vec2, lineIntersection)
{
    const Vec2 A(0, 0), B(1, 0), C(0, -1), D(0, 1);
    float s = -1.0f, t = -1.0f;
    ASSERT_TRUE(Vec2::isLineIntersect(A, B, C, D, &s, &t));
    // s measures along AB and t along CD, as fractions of their lengths. The lines meet at A, so s
    // is 0, and that point is halfway from C to D, so t is 0.5.
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(t, 0.5f);
    EXPECT_EQ(Vec2::getIntersectPoint(Vec2(-1, 0), Vec2(1, 0), Vec2(0, -1), Vec2(0, 3)), Vec2(0, 0));

    // Degenerate lines never intersect.
    EXPECT_FALSE(Vec2::isLineIntersect(A, A, C, D));
    // A line whose two points coincide has no direction, so it is not reported as parallel or
    // overlapping either.
    EXPECT_FALSE(Vec2::isLineParallel(A, A, C, D));
    EXPECT_FALSE(Vec2::isLineOverlap(C, D, B, B));

    struct Case
    {
        Vec2 A, B, C, D;
        bool intersect, parallel, overlap;
    };
    // Parallel excludes coincident lines, so in each row exactly one of the three answers is true.
    const Case cases[] = {
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, true, false},  // parallel, distinct
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false, false, true},  // coincident
        {{0, 0}, {1, 1}, {1, 0}, {0, 1}, true, false, false},  // crossing
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Vec2::isLineIntersect(c.A, c.B, c.C, c.D), c.intersect);
        EXPECT_EQ(Vec2::isLineParallel(c.A, c.B, c.C, c.D), c.parallel);
        EXPECT_EQ(Vec2::isLineOverlap(c.A, c.B, c.C, c.D), c.overlap);
    }
    // Parallel lines yield the zero vector, which is also a valid crossing point, as shown above.
    // Call isLineIntersect first when the difference matters.
    EXPECT_EQ(Vec2::getIntersectPoint(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(1, 1)), Vec2::ZERO);
}

TEST(Vec2, segmentIntersectionIncludesEnds)
{
    EXPECT_TRUE(Vec2::isSegmentIntersect(Vec2(0, 0), Vec2(1, 0), Vec2(1, 0), Vec2(1, 5)));
    EXPECT_TRUE(Vec2::isSegmentIntersect(Vec2(0, 0), Vec2(2, 2), Vec2(0, 2), Vec2(2, 0)));
    // The endless lines meet at (2, 0), but that is beyond the end of the first segment at (1, 0).
    EXPECT_FALSE(Vec2::isSegmentIntersect(Vec2(0, 0), Vec2(1, 0), Vec2(2, -1), Vec2(2, 1)));
}

TEST(Vec2, segmentOverlapReportsTheSharedStretch)
{
    Vec2 s, e;
    ASSERT_TRUE(Vec2::isSegmentOverlap(Vec2(0, 0), Vec2(4, 4), Vec2(2, 2), Vec2(6, 6), &s, &e));
    // The shared stretch starts at the later start, (2, 2), and stops at the earlier end, (4, 4).
    EXPECT_EQ(s, Vec2(2, 2));
    EXPECT_EQ(e, Vec2(4, 4));
    // First a pair on one line with a gap between them, then a parallel pair on different lines.
    EXPECT_FALSE(Vec2::isSegmentOverlap(Vec2(0, 0), Vec2(1, 1), Vec2(2, 2), Vec2(3, 3), &s, &e));
    EXPECT_FALSE(Vec2::isSegmentOverlap(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(1, 1), &s, &e));
    // The outputs are optional: asking only whether they overlap must not crash.
    EXPECT_TRUE(Vec2::isSegmentOverlap(Vec2(0, 0), Vec2(4, 4), Vec2(2, 2), Vec2(6, 6)));
}

TEST(Vec2, oneDimensionOverlapCases)
{
    // Ranges A to B and C to D, followed by the expected start and end of the part they share.
    struct Case
    {
        float A, B, C, D;
        bool overlap;
        float s, e;
    };
    const Case cases[] = {
        {0, 4, 2, 6, true, 2, 4},   // AB starts before CD
        {2, 6, 0, 4, true, 2, 4},   // AB starts inside CD
        {4, 0, 1, 2, true, 1, 2},   // CD inside AB (reversed ends)
        {1, 2, 0, 4, true, 1, 2},   // AB inside CD
        {0, 1, 1, 2, true, 1, 1},   // touching
        {0, 1, 2, 3, false, 0, 0},  // apart
    };
    for (const auto& c : cases)
    {
        // Values outside the table's ranges, so an output that was not written fails the checks
        // below.
        float s = -99, e = -99;
        EXPECT_EQ(kiln::isOneDimensionSegmentOverlap(c.A, c.B, c.C, c.D, &s, &e), c.overlap)
            << c.A << " " << c.B << " " << c.C << " " << c.D;
        // Without an overlap the outputs are left unchecked, and the zeros in that row are just
        // fillers.
        if (c.overlap)
        {
            EXPECT_EQ(s, c.s);
            EXPECT_EQ(e, c.e);
        }
    }
    // The vectors are (1, 0) and (0, 1), so the result is 1*1 - 0*0 = 1; swapping the pairs would
    // make it negative.
    EXPECT_EQ(kiln::crossProduct2Vector(Vec2(0, 0), Vec2(1, 0), Vec2(0, 0), Vec2(0, 1)), 1.0f);
}
