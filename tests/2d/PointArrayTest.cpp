/*
 * Covers the cardinal spline function and the list of control points that feeds such curves. The
 * spline cases compare computed points with values worked out by hand. The list tests build an
 * array from plain vectors, edit, copy or reverse it, and read it back as a vector to compare
 * whole contents. Bad indices are checked through both the unchanged contents and the messages on
 * standard output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "2d/PointArray.h"
#include "base/PoolManager.h"

using kiln::PointArray;
using kiln::Vec2;

namespace {

class PointArrayTest : public ::testing::Test
{
protected:
    // The arrays are autoreleased, so clearing the pool here frees them without a release in each
    // test.
    void TearDown() override { kiln::PoolManager::getInstance()->getCurrentPool()->clear(); }

    static PointArray* pointsOf(const std::vector<Vec2>& points)
    {
        // The size passed to create only reserves room; the count stays 0 until points are added.
        PointArray* array = PointArray::create(static_cast<int64_t>(points.size()));
        for (const Vec2& point : points)
            array->addControlPoint(point);
        return array;
    }

    static std::vector<Vec2> contents(const PointArray* array)
    {
        std::vector<Vec2> out;
        for (int64_t i = 0; i < array->count(); ++i)
            out.push_back(array->getControlPointAtIndex(i));
        return out;
    }
};

} // namespace

TEST(CardinalSpline, passesThroughItsInnerPointsAndBlendsBetween)
{
    const Vec2 p1(0, 0);
    const Vec2 p2(1, 0);
    // The outer points repeat the inner ones here. With s = (1 - tension) / 2, the last case has s
    // = 0.5 and t = 0.25: the two weights on p2 are 0.2265625 and -0.0234375, which add up to
    // 0.203125.
    const struct
    {
        float tension;
        float t;
        Vec2 expected;
    } cases[] = {
        {0.5f, 0.5f, Vec2(0.5f, 0)},
        {0.5f, 0.0f, p1},
        {0.5f, 1.0f, p2},
        {0.0f, 0.25f, Vec2(0.203125f, 0)},
    };
    for (const auto& c : cases)
    {
        const Vec2 point = kiln::klCardinalSplineAt(p1, p1, p2, p2, c.tension, c.t);
        EXPECT_NEAR(point.x, c.expected.x, 1e-6f) << "tension " << c.tension << " t " << c.t;
        EXPECT_NEAR(point.y, c.expected.y, 1e-6f) << "tension " << c.tension << " t " << c.t;
    }

    // The outer points bend the curve without it passing through them.
    const Vec2 bent = kiln::klCardinalSplineAt(Vec2(0, -10), p1, p2, Vec2(1, 10), 0.5f, 0.5f);
    EXPECT_NEAR(bent.x, 0.5f, 1e-6f);
    EXPECT_NEAR(bent.y, 0.0f, 1e-6f);
    const Vec2 lifted = kiln::klCardinalSplineAt(Vec2(0, -10), p1, p2, Vec2(1, -10), 0.5f, 0.5f);
    // At t = 0.5 and tension 0.5 each outer point weighs -0.03125. Two points at y = -10 therefore
    // lift the middle by 0.3125 each, to 0.625, while -10 and 10 above cancel out.
    EXPECT_NEAR(lifted.y, 0.625f, 1e-6f);
}

TEST_F(PointArrayTest, indexOutsideTheListClampsToItsEnds)
{
    PointArray* array = pointsOf({Vec2(1, 1), Vec2(2, 2), Vec2(3, 3)});
    ASSERT_EQ(array->count(), 3);
    EXPECT_EQ(array->getControlPointAtIndex(-1), Vec2(1, 1));
    EXPECT_EQ(array->getControlPointAtIndex(1), Vec2(2, 2));
    EXPECT_EQ(array->getControlPointAtIndex(3), Vec2(3, 3));
    // The largest index must clamp like any other, so the range check cannot rely on arithmetic
    // that overflows.
    EXPECT_EQ(array->getControlPointAtIndex(INT64_MAX), Vec2(3, 3));

    PointArray* empty = PointArray::create(4);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count(), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(empty->getControlPointAtIndex(0), Vec2::ZERO);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("empty"), std::string::npos);
}

TEST_F(PointArrayTest, editsRefuseIndicesOutsideTheList)
{
    PointArray* array = pointsOf({Vec2(1, 0), Vec2(3, 0)});
    array->insertControlPoint(Vec2(2, 0), 1);
    // An index equal to the count, here 3, is valid for an insertion and appends.
    array->insertControlPoint(Vec2(4, 0), 3);
    array->insertControlPoint(Vec2(0, 0), 0);
    EXPECT_EQ(contents(array), (std::vector<Vec2>{Vec2(0, 0), Vec2(1, 0), Vec2(2, 0), Vec2(3, 0), Vec2(4, 0)}));

    array->replaceControlPoint(Vec2(9, 9), 2);
    array->removeControlPointAtIndex(0);
    EXPECT_EQ(contents(array), (std::vector<Vec2>{Vec2(1, 0), Vec2(9, 9), Vec2(3, 0), Vec2(4, 0)}));

    ::testing::internal::CaptureStdout();
    // With four points, insertion accepts 0 to 4, but replacing and removing accept 0 to 3. Each
    // of the five refused calls logs one line, and the newline count below relies on that.
    array->insertControlPoint(Vec2(7, 7), 5);
    array->insertControlPoint(Vec2(7, 7), -1);
    array->replaceControlPoint(Vec2(7, 7), 4);
    array->removeControlPointAtIndex(-1);
    array->removeControlPointAtIndex(4);
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 5) << logged;
    EXPECT_EQ(contents(array), (std::vector<Vec2>{Vec2(1, 0), Vec2(9, 9), Vec2(3, 0), Vec2(4, 0)}));
}

TEST_F(PointArrayTest, copiesAndReversalsAreIndependentOfTheOriginal)
{
    PointArray* array = pointsOf({Vec2(1, 0), Vec2(2, 0), Vec2(3, 0)});
    PointArray* copy = array->clone();
    PointArray* reversed = array->reverse();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(copy->getReferenceCount(), 1u);
    // The original changes after both copies exist; a point shared with either of them would show
    // up as (5, 5) in the comparisons.
    array->replaceControlPoint(Vec2(5, 5), 0);

    EXPECT_EQ(contents(copy), (std::vector<Vec2>{Vec2(1, 0), Vec2(2, 0), Vec2(3, 0)}));
    EXPECT_EQ(contents(reversed), (std::vector<Vec2>{Vec2(3, 0), Vec2(2, 0), Vec2(1, 0)}));

    copy->reverseInline();
    EXPECT_EQ(contents(copy), (std::vector<Vec2>{Vec2(3, 0), Vec2(2, 0), Vec2(1, 0)}));
    // Even and single lengths are tried besides the odd one above, where the middle point stays in
    // place.
    PointArray* four = pointsOf({Vec2(1, 0), Vec2(2, 0), Vec2(3, 0), Vec2(4, 0)});
    four->reverseInline();
    EXPECT_EQ(contents(four), (std::vector<Vec2>{Vec2(4, 0), Vec2(3, 0), Vec2(2, 0), Vec2(1, 0)}));
    PointArray* single = pointsOf({Vec2(1, 0)});
    single->reverseInline();
    EXPECT_EQ(contents(single), (std::vector<Vec2>{Vec2(1, 0)}));
}

TEST_F(PointArrayTest, setControlPointsTakesOverTheGivenPoints)
{
    PointArray* array = pointsOf({Vec2(1, 0), Vec2(2, 0)});
    // The list and its points are on the heap because the array takes ownership of both; the test
    // must not delete them.
    auto* points = new std::vector<Vec2*>{new Vec2(7, 7), new Vec2(8, 8), new Vec2(9, 9)};
    array->setControlPoints(points);
    EXPECT_EQ(array->getControlPoints(), points);
    EXPECT_EQ(contents(array), (std::vector<Vec2>{Vec2(7, 7), Vec2(8, 8), Vec2(9, 9)}));

    // A null list leaves the array empty but still usable, as the following addition shows.
    array->setControlPoints(nullptr);
    EXPECT_EQ(array->count(), 0);
    array->addControlPoint(Vec2(1, 1));
    EXPECT_EQ(contents(array), (std::vector<Vec2>{Vec2(1, 1)}));
}
