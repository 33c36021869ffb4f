/*
 * Follows a mouse event through two cursor positions and checks the start, previous and current
 * points as well as the delta derived from them. The fixture installs a test Director with a known
 * window size and a matching projection, because the expected GL coordinates depend on both.
 */
#include <gtest/gtest.h>

#include "base/Director.h"
#include "base/EventMouse.h"
#include "math/Mat4.h"
#include "support/TestDirector.h"

using kiln::Director;
using kiln::EventMouse;
using kiln::MATRIX_STACK_TYPE;
using kiln::Mat4;
using kiln::Vec2;
using kiln::testing::TestDirector;

namespace {

class EventMouseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestDirector* director = TestDirector::install();
        director->setWinSize(kiln::Size(1024.0f, 768.0f));
        Mat4 ortho;
        // The projection spans exactly the window, so one GL unit equals one pixel and only the y
        // axis is turned over. A view y of 700 therefore becomes 768 - 700 = 68.
        Mat4::createOrthographicOffCenter(0.0f, 1024.0f, 0.0f, 768.0f, -1024.0f, 1024.0f, &ortho);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, ortho);
    }
    void TearDown() override { Director::destroyInstance(); }
};

} // namespace

TEST_F(EventMouseFixture, firstPositionLeavesThePreviousPointAtTheOrigin)
{
    EventMouse event(EventMouse::MouseEventType::MOUSE_MOVE);
    EXPECT_EQ(event.getType(), kiln::Event::Type::MOUSE);
    EXPECT_EQ(event.getMouseButton(), -1);

    // The view hands positions over already flipped; they are kept as given.
    event.setCursorPosition(100.0f, 700.0f);
    EXPECT_FLOAT_EQ(event.getCursorX(), 100.0f);
    EXPECT_FLOAT_EQ(event.getCursorY(), 700.0f);
    EXPECT_TRUE(event.getStartLocationInView().equals(Vec2(100.0f, 700.0f)));
    EXPECT_TRUE(event.getLocationInView().equals(Vec2(100.0f, 700.0f)));
    EXPECT_TRUE(event.getPreviousLocationInView().equals(Vec2::ZERO));

    const Director* director = Director::getInstance();
    // With no earlier position the delta is measured from the view origin, which lies at the top
    // in GL. For y that gives 68 - 768 = -700.
    const Vec2 expectedDelta = director->convertToGL(Vec2(100.0f, 700.0f)) - director->convertToGL(Vec2::ZERO);
    EXPECT_NEAR(event.getDelta().x, expectedDelta.x, 1e-3f);
    EXPECT_NEAR(event.getDelta().y, expectedDelta.y, 1e-3f);
    EXPECT_NEAR(event.getLocation().y, 68.0f, 1e-3f);

    // The first position now serves as both start and previous point. View y falls from 700 to
    // 690, which is upwards in GL (68 to 78), so both parts of the delta are +10.
    event.setCursorPosition(110.0f, 690.0f);
    EXPECT_TRUE(event.getStartLocationInView().equals(Vec2(100.0f, 700.0f)));
    EXPECT_TRUE(event.getPreviousLocationInView().equals(Vec2(100.0f, 700.0f)));
    EXPECT_NEAR(event.getDelta().x, 10.0f, 1e-3f);
    EXPECT_NEAR(event.getDelta().y, 10.0f, 1e-3f);
    EXPECT_EQ(event.getMouseButton(), -1);

    event.setScrollData(0.5f, -2.0f);
    EXPECT_FLOAT_EQ(event.getScrollX(), 0.5f);
    EXPECT_FLOAT_EQ(event.getScrollY(), -2.0f);
}
