/*
 * Exercises Size arithmetic and Rect edges, containment, overlap and union. Boundaries count as
 * inside: points on an edge are contained, and rectangles or circles that just touch intersect.
 * Negative sizes are stored as given but are put in order when a union is taken.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/Rect.h"

using kiln::Rect;
using kiln::Size;
using kiln::Vec2;

static_assert(Rect::ZERO.size.width == 0.0f && Size::ZERO.height == 0.0f);

namespace {
// Checks the four stored fields, so a negative width is not confused with an equivalent rectangle
// that has a different origin.
void expectRect(const Rect& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.origin.x, x);
    EXPECT_FLOAT_EQ(r.origin.y, y);
    EXPECT_FLOAT_EQ(r.size.width, w);
    EXPECT_FLOAT_EQ(r.size.height, h);
}
} // namespace

TEST(Size, arithmeticAndEquality)
{
    Size s(4, 6);
    EXPECT_TRUE((s + Size(1, 1)).equals(Size(5, 7)));
    EXPECT_TRUE((s - Size(1, 1)).equals(Size(3, 5)));
    EXPECT_TRUE((s * 0.5f).equals(Size(2, 3)));
    EXPECT_TRUE((s / 2.0f).equals(Size(2, 3)));
    // Division by zero follows float rules and gives infinity.
    EXPECT_TRUE(std::isinf((s / 0.0f).width));
    // The heights differ by exactly the float epsilon, and a difference equal to the tolerance
    // already counts as unequal.
    EXPECT_FALSE(Size(1, 1).equals(Size(1, 1.0f + 1.1920929e-7f)));

    Size fromPoint(Vec2(7, 8));
    EXPECT_TRUE(fromPoint.equals(Size(7, 8)));
    fromPoint = Vec2(1, 2);
    EXPECT_TRUE(fromPoint.equals(Size(1, 2)));
}

TEST(Rect, edgesAndContainment)
{
    const Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.getMinX(), 10.0f);
    // The middle is 10 + 30 / 2 = 25 and the far edge is 10 + 30 = 40.
    EXPECT_EQ(r.getMidX(), 25.0f);
    EXPECT_EQ(r.getMaxX(), 40.0f);
    EXPECT_EQ(r.getMinY(), 20.0f);
    EXPECT_EQ(r.getMidY(), 40.0f);
    EXPECT_EQ(r.getMaxY(), 60.0f);

    EXPECT_TRUE(r.containsPoint(Vec2(10, 20)));
    EXPECT_TRUE(r.containsPoint(Vec2(40, 60)));
    EXPECT_TRUE(r.containsPoint(Vec2(40, 30)));
    EXPECT_FALSE(r.containsPoint(Vec2(40.001f, 30)));
    EXPECT_TRUE(r.equals(Rect(Vec2(10, 20), Size(30, 40))));
    EXPECT_FALSE(r.equals(Rect(10, 20, 30, 41)));
}

TEST(Rect, intersectsRectIncludesSharedEdges)
{
    const Rect r(0, 0, 10, 10);
    struct Case
    {
        Rect other;
        bool intersects;
    };
    const Case cases[] = {
        {{10, 0, 5, 5}, true},    // shares the right edge
        {{0, 10, 5, 5}, true},    // shares the top edge
        {{-5, -5, 5, 5}, true},   // touches a corner
        {{2, 2, 2, 2}, true},     // inside
        {{10.5f, 0, 5, 5}, false},
        {{-6, 0, 5, 5}, false},
        {{0, 11, 5, 5}, false},
        {{0, -6, 5, 5}, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(r.intersectsRect(c.other), c.intersects) << c.other.origin.x << "," << c.other.origin.y;
        // Asked the other way round, the answer has to be the same.
        EXPECT_EQ(c.other.intersectsRect(r), c.intersects);
    }
}

TEST(Rect, intersectsCircleUsesTheCornerDistance)
{
    const Rect r(0, 0, 2, 2);
    // The corner (2, 2) lies exactly 5 from (5, 6).
    EXPECT_TRUE(r.intersectsCircle(Vec2(5, 6), 5.0f));
    // The offset from the corner is (3, 4), and 9 + 16 = 25 is the square of the radius 5, so a
    // slightly smaller circle misses.
    EXPECT_FALSE(r.intersectsCircle(Vec2(5, 6), 4.99f));
    EXPECT_TRUE(r.intersectsCircle(Vec2(1, 5), 3.0f));   // above the middle
    // The top edge is at y = 2, so the centre is 5 - 2 = 3 away from it.
    EXPECT_FALSE(r.intersectsCircle(Vec2(1, 5), 2.9f));
    EXPECT_TRUE(r.intersectsCircle(Vec2(1, 1), 0.1f));   // inside
}

TEST(Rect, mergeAndUnion)
{
    Rect merged(0, 0, 10, 10);
    merged.merge(Rect(5, 5, 10, 10));
    expectRect(merged, 0, 0, 15, 15);

    // The negative size covers 5 to 10 on both axes, so the union reaches 10. Taking 10 - 5 = 5 as
    // the far edge would cut it short.
    expectRect(Rect(10, 10, -5, -5).unionWithRect(Rect(0, 0, 1, 1)), 0, 0, 10, 10);
    // y runs from -2 to 1, which makes the height 3.
    expectRect(Rect(0, 0, 1, 1).unionWithRect(Rect(3, -2, 1, 1)), 0, -2, 4, 3);

    Rect set;
    set.setRect(1, 2, -3, -4);
    expectRect(set, 1, 2, -3, -4);
}
