#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <string>

#include "2d/Layer.h"
#include "base/Director.h"
#include "base/EventListenerMouse.h"
#include "extensions/GUI/ScrollView/ScrollView.h"

#include "app/AppTestFixture.h"
#include "support/TolvarunSceneProbe.h"

using kiln::Vec2;
using Probe = TolvarunSceneProbe;
using tolvarun::testing::AppHarness;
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
        takeOver();
        openCircuit();
    }

    // Gives the started scene the test's clock.
    void takeOver()
    {
        scene = app().scene();
        ASSERT_NE(scene, nullptr);
        timeval real = {};
        gettimeofday(&real, nullptr);
        clock = {real.tv_sec + 100, 0};
        scene->setClock([this] { return clock; });
        board = Probe::board(*scene);
        ASSERT_NE(board, nullptr);
    }

    void later(double seconds)
    {
        const long long micros = static_cast<long long>(clock.tv_sec) * 1000000 + clock.tv_usec +
                                 static_cast<long long>(seconds * 1e6 + 0.5);
        clock.tv_sec = static_cast<time_t>(micros / 1000000);
        clock.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    }

    // Wheel notches in GLFW's terms, each reported as 1: positive turns away
    // from the user.
    void wheel(int notches)
    {
        for (int i = 0; i < std::abs(notches); ++i)
            app().scroll(kEmptyBoard, 0.0f, notches > 0 ? 1.0f : -1.0f);
    }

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

TEST_F(GLBoardZoom, eachWheelNotchZoomsByATenthWithinTheBoardsLimits)
{
    // Turning towards the user zooms in; the board stops at 2 and at 0.
    wheel(-3);
    EXPECT_NEAR(board->getZoomScale(), 1.3f, 1e-5f);
    wheel(-10);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 2.0f);
    wheel(2);
    EXPECT_NEAR(board->getZoomScale(), 1.8f, 1e-5f);
    wheel(30);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 0.0f);
}

TEST_F(GLBoardZoom, aWheelBurstThatStopsBetweenTheFloorAndTheListSpringsToTheFloor)
{
    wheel(5);
    EXPECT_NEAR(board->getZoomScale(), 0.5f, 1e-5f);
    // A notch 0.2 s later starts the burst's quiet time again: the first
    // burst's check finds the wheel still busy.
    later(0.2);
    app().advance(0.2f);
    wheel(1);
    later(0.15);
    app().advance(0.15f);
    EXPECT_NEAR(board->getZoomScale(), 0.4f, 1e-5f);
    later(0.3);
    app().advance(0.3f);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 0.5f);
    EXPECT_TRUE(Probe::circuitOpen(*scene));
}

TEST_F(GLBoardZoom, tenNotchesOutLeaveTheCircuitAndHideTheMenu)
{
    // All in the same instant, as a fast wheel delivers them: the burst
    // still ends once.
    wheel(10);
    EXPECT_NEAR(board->getZoomScale(), 0.0f, 1e-5f);
    later(0.1);
    app().advance(0.1f);
    EXPECT_TRUE(Probe::circuitOpen(*scene));

    later(0.25);
    app().advance(0.25f);
    EXPECT_FALSE(Probe::circuitOpen(*scene));
    EXPECT_TRUE(Probe::listOpen(*scene));
    EXPECT_FALSE(Probe::menuBarShown(*scene));
    EXPECT_FALSE(Probe::scrolling(*scene));
    app().advance(0.6f);
    kiln::Sprite* tabBase = Probe::tabBase(*scene);
    const float hidden = kiln::Director::getInstance()->getVisibleSize().height + tabBase->getContentSize().height / 2;
    EXPECT_FLOAT_EQ(tabBase->getPositionY(), hidden);

    // Over the list the wheel zooms nothing.
    wheel(-3);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 1.0f);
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

// Started again on the circuit it was left on, the designer shows its side
// menu fully open over the board: the wheel must not zoom the hidden board
// nor leave for the list, until the menu is closed.
class GLBoardZoomAtStart : public GLBoardZoom
{
protected:
    void SetUp() override
    {
        AppHarness::Options options;
        options.preferences = "<key>open</key><true/><key>load</key><string>20260101120002</string>"
                              "<key>savelist</key><string>[{\"id\":\"20260101120002\",\"name\":\"second\"}]"
                              "</string><key>20260101120002</key><string>[]</string>";
        start(options);
        if (!started())
            return;
        takeOver();
    }
};

TEST_F(GLBoardZoomAtStart, theWheelDoesNothingWhileTheWholeMenuIsOpen)
{
    app().advance(1.0f);
    ASSERT_TRUE(Probe::circuitOpen(*scene));
    wheel(-1);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 1.0f);
    wheel(2);
    later(0.5);
    app().advance(0.5f);
    EXPECT_FLOAT_EQ(board->getZoomScale(), 1.0f);
    EXPECT_TRUE(Probe::circuitOpen(*scene));
    EXPECT_FALSE(Probe::listOpen(*scene));

    // The settings icon closes the menu to its bar and gives the wheel back.
    kiln::Sprite* icon = Probe::settingsIcon(*scene);
    app().click(icon->getParent()->convertToWorldSpace(icon->getPosition()));
    app().advance(1.0f);
    wheel(-1);
    EXPECT_NEAR(board->getZoomScale(), 1.1f, 1e-5f);
}

} // namespace
