#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>

#include "2d/Layer.h"
#include "base/Director.h"
#include "base/EventListenerMouse.h"
#include "extensions/GUI/ScrollView/ScrollView.h"

#include "app/AppTestFixture.h"
#include "support/TolvarunSceneProbe.h"

using kiln::Vec2;
using Probe = TolvarunSceneProbe;
using tolvarun::testing::AppTestFixture;

namespace {

// A later start (no help over everything) with a circuit on the board: the
// list out of the way, the menu at the bar and the wheel on, as opening a
// circuit leaves them. The scene's clock is the test's.
class GLBoardZoom : public AppTestFixture
{
protected:
    void SetUp() override
    {
        startLater();
        if (!started())
            return;
        scene = app().scene();
        ASSERT_NE(scene, nullptr);
        timeval real = {};
        gettimeofday(&real, nullptr);
        clock = {real.tv_sec + 100, 0};
        scene->setClock([this] { return clock; });
        board = Probe::board(*scene);
        ASSERT_NE(board, nullptr);
        openCircuit();
    }

    void later(double seconds)
    {
        const long long micros = static_cast<long long>(clock.tv_sec) * 1000000 + clock.tv_usec +
                                 static_cast<long long>(seconds * 1e6 + 0.5);
        clock.tv_sec = static_cast<time_t>(micros / 1000000);
        clock.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    }

    // A wheel turn in GLFW's terms: positive turns away from the user.
    void wheel(float turn) { app().scroll(kEmptyBoard, 0.0f, turn); }

    static constexpr Vec2 kEmptyBoard = Vec2(512.0f, 300.0f);

    TolvarunScene* scene = nullptr;
    kiln::extension::ScrollView* board = nullptr;
    timeval clock = {};
};

TEST_F(GLBoardZoom, doubleTapStepsTheZoomOnlyWhenQuickAndClose)
{
    struct Case
    {
        float from;
        double apart;
        float distance;
        float expected;
    };
    const Case cases[] = {
        {1.0f, 0.25, 20.0f, 2.0f},  {1.0f, 0.35, 20.0f, 1.0f}, {1.0f, 0.25, 40.0f, 1.0f},
        {2.0f, 0.25, 20.0f, 1.0f},  {0.5f, 0.25, 0.0f, 1.5f},  {1.5f, 0.25, 0.0f, 2.0f},
        {1.6f, 0.1, 10.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        board->setZoomScale(c.from);
        later(5.0);
        app().click(kEmptyBoard);
        later(c.apart);
        app().click(kEmptyBoard + Vec2(c.distance, 0.0f));
        app().advance(0.3f);
        EXPECT_FLOAT_EQ(board->getZoomScale(), c.expected)
            << "from " << c.from << ", " << c.apart << " s and " << c.distance << " points apart";
    }
}

TEST_F(GLBoardZoom, theEndOfAPartTouchIsNoTap)
{
    later(5.0);
    app().click(kEmptyBoard);
    const timeval firstTap = Probe::lastTapTime(*scene);
    later(0.1);
    Probe::skipBoardTapEnd(*scene) = true;
    app().click(kEmptyBoard);
    EXPECT_FALSE(Probe::skipBoardTapEnd(*scene));
    EXPECT_EQ(Probe::lastTapTime(*scene).tv_sec, firstTap.tv_sec);
    EXPECT_EQ(Probe::lastTapTime(*scene).tv_usec, firstTap.tv_usec);
    later(0.1);
    app().click(kEmptyBoard);
    app().advance(0.3f);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 2.0f);
}

TEST_F(GLBoardZoom, wheelZoomsWithinTheBoardsLimits)
{
    // Turning towards the user zooms in; the board stops at 2 and at 0.
    wheel(-0.5f);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 1.5f);
    wheel(-3.0f);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 2.0f);
    wheel(0.25f);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 1.75f);
}

TEST_F(GLBoardZoom, aWheelBurstThatStopsBetweenTheFloorAndTheListSpringsToTheFloor)
{
    wheel(0.6f);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 0.4f);
    // A turn 0.2 s later starts the burst's quiet time again: the first
    // turn's check finds the wheel still busy.
    later(0.2);
    app().advance(0.2f);
    wheel(-0.05f);
    later(0.15);
    app().advance(0.15f);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 0.45f);
    later(0.3);
    app().advance(0.3f);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 0.5f);
    EXPECT_TRUE(Probe::circuitOpen(*scene));
}

TEST_F(GLBoardZoom, zoomingOutFarLeavesTheCircuitAndHidesTheMenu)
{
    // Two turns in the same instant, as a fast wheel delivers them: the
    // burst still ends once.
    wheel(0.4f);
    wheel(0.4f);
    EXPECT_NEAR(board->getZoomScale(), 0.2f, 1e-5f);
    later(0.1);
    app().advance(0.1f);
    EXPECT_TRUE(Probe::circuitOpen(*scene));

    later(0.25);
    app().advance(0.25f);
    EXPECT_FALSE(Probe::circuitOpen(*scene));
    EXPECT_FALSE(Probe::menuBarShown(*scene));
    EXPECT_FALSE(Probe::scrolling(*scene));
    app().advance(0.6f);
    kiln::Sprite* tabBase = Probe::tabBase(*scene);
    const float hidden = kiln::Director::getInstance()->getVisibleSize().height + tabBase->getContentSize().height / 2;
    EXPECT_FLOAT_EQ(tabBase->getPositionY(), hidden);
}

TEST_F(GLBoardZoom, aPinchThatEndsFarOutOpensTheListAtOnce)
{
    board->setZoomScale(0.2f);
    scene->scrollViewZoomEnd(board);
    EXPECT_FALSE(Probe::circuitOpen(*scene));
    EXPECT_FALSE(Probe::menuBarShown(*scene));

    // The list's own end of a zoom is none of the board's business.
    Probe::circuitOpen(*scene) = true;
    scene->scrollViewZoomEnd(Probe::list(*scene));
    EXPECT_TRUE(Probe::circuitOpen(*scene));
}

TEST_F(GLBoardZoom, aTapOnAGlidingBoardStopsIt)
{
    // A flick: the release comes one step further on, so the board leaves
    // the finger moving.
    const Vec2 step(40.0f, 15.0f);
    Vec2 at(300.0f, 300.0f);
    app().press(at);
    app().step();
    for (int i = 0; i < 4; ++i)
    {
        at += step;
        app().moveTo(at);
        app().step();
    }
    app().release(at + step);
    app().step();
    app().step();
    ASSERT_TRUE(Probe::scrolling(*scene));
    const Vec2 gliding = board->getContentOffset();
    app().step();
    ASSERT_NE(board->getContentOffset(), gliding);

    // A tap held for a frame, as a finger is.
    app().press(Vec2(400.0f, 250.0f));
    app().step();
    app().release(Vec2(400.0f, 250.0f));
    app().step();
    EXPECT_TRUE(Probe::scrollStopTap(*scene));
    EXPECT_FALSE(Probe::scrolling(*scene));
    EXPECT_EQ(Probe::tapWatchDrag(*scene), Vec2::ZERO);
    const Vec2 stoppedAt = board->getContentOffset();
    app().advance(0.5f);
    EXPECT_EQ(board->getContentOffset(), stoppedAt);

    // The next touch starts without the mark, and a tap on a board at rest
    // sets none.
    app().click(Vec2(400.0f, 250.0f));
    EXPECT_FALSE(Probe::scrollStopTap(*scene));
}

} // namespace
