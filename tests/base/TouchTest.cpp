/*
 * Checks how a touch keeps its start, previous and current points as reports come in, and how its
 * view points turn into GL points. The fixture installs a director with a known window size and
 * projection before each of its tests and destroys it afterwards, because the conversion reads
 * that shared instance. The event test runs without the fixture and looks at reference counts
 * alone.
 */
#include <gtest/gtest.h>

#include "base/Director.h"
#include "base/EventTouch.h"
#include "base/Touch.h"
#include "math/Mat4.h"
#include "support/TestDirector.h"

using kiln::Director;
using kiln::MATRIX_STACK_TYPE;
using kiln::Mat4;
using kiln::Touch;
using kiln::Vec2;
using kiln::testing::TestDirector;

namespace {

// A 1024 x 768 window under a plain 2D projection, where a view point (x, y)
// is the GL point (x, 768 - y).
class TouchFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestDirector* director = TestDirector::install();
        director->setWinSize(kiln::Size(1024.0f, 768.0f));
        Mat4 ortho;
        Mat4::createOrthographicOffCenter(0.0f, 1024.0f, 0.0f, 768.0f, -1024.0f, 1024.0f, &ortho);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, ortho);
    }
    void TearDown() override { Director::destroyInstance(); }
};

// The conversion runs through float matrix arithmetic, so results may miss whole numbers by a
// rounding error.
void expectNear(const Vec2& actual, const Vec2& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

} // namespace

TEST_F(TouchFixture, updatesKeepStartPreviousAndCurrentPoints)
{
    Touch touch;
    EXPECT_EQ(touch.getID(), 0);
    EXPECT_TRUE(touch.getLocationInView().equals(Vec2::ZERO));

    touch.setTouchInfo(3, 10.0f, 20.0f);
    // The first report has no movement.
    EXPECT_TRUE(touch.getPreviousLocationInView().equals(Vec2(10.0f, 20.0f)));
    EXPECT_TRUE(touch.getDelta().equals(Vec2::ZERO));

    // After these two reports the three points all differ: start stays (10, 20), previous is (15,
    // 20) and current is (15, 30).
    touch.setTouchInfo(3, 15.0f, 20.0f);
    touch.setTouchInfo(3, 15.0f, 30.0f, 0.5f, 2.0f);
    EXPECT_EQ(touch.getID(), 3);
    EXPECT_TRUE(touch.getStartLocationInView().equals(Vec2(10.0f, 20.0f)));
    EXPECT_TRUE(touch.getPreviousLocationInView().equals(Vec2(15.0f, 20.0f)));
    EXPECT_TRUE(touch.getLocationInView().equals(Vec2(15.0f, 30.0f)));
    EXPECT_FLOAT_EQ(touch.getCurrentForce(), 0.5f);
    EXPECT_FLOAT_EQ(touch.getMaxForce(), 2.0f);

    // The plain getters go through the director's conversion.
    expectNear(touch.getLocation(), Vec2(15.0f, 738.0f));
    expectNear(touch.getPreviousLocation(), Vec2(15.0f, 748.0f));
    expectNear(touch.getStartLocation(), Vec2(10.0f, 748.0f));
    // The y axis flips: view y grows from 20 to 30 while GL y falls from 748 to 738, hence -10.
    expectNear(touch.getDelta(), Vec2(0.0f, -10.0f));

    // A later report without forces clears them.
    touch.setTouchInfo(3, 16.0f, 30.0f);
    EXPECT_FLOAT_EQ(touch.getCurrentForce(), 0.0f);
    EXPECT_FLOAT_EQ(touch.getMaxForce(), 0.0f);
}

TEST(EventTouch, holdsItsTouchesWithoutRetainingThem)
{
    auto* touch = new Touch();
    {
        kiln::EventTouch event;
        event.setTouches({touch});
        EXPECT_EQ(event.getTouches().size(), 1u);
        EXPECT_EQ(touch->getReferenceCount(), 1u);
    }
    // The event is gone by now and has not lowered the count either, so this release is the one
    // that frees the touch.
    EXPECT_EQ(touch->getReferenceCount(), 1u);
    touch->release();
}
