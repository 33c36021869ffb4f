/*
 * Drags, flicks and releases a scroll view on a simulated stage and checks where its content comes
 * to rest. Touches go in through drag() or the stage, frames() then advances the motion, and the
 * result is read from the container's position, which falls below zero as the content moves left.
 * One recording delegate serves both the scroll view and the button filling the content, so tests
 * can also tell which of the two got the gesture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "qorkit/KitStage.h"
#include "qorkit/QORButtonView.h"
#include "qorkit/QORScrollView.h"

using kiln::Node;
using kiln::Size;
using kiln::Vec2;
using QorKit::QORButtonView;
using QorKit::QORScrollView;
using QorKit::QORView;

namespace {

// Counts scroll and motion reports and keeps the button's event numbers in order. Tests that
// compare the events after an earlier gesture clear the list themselves.
class RecordingDelegate : public QorKit::QORScrollViewDelegate, public QorKit::QORButtonViewDelegate
{
public:
    void qorScrollViewDidScroll(QORScrollView*) override { ++scrolls; }
    void qorScrollViewDidMotion(QORScrollView*) override { ++motions; }
    void buttonEvent(QORButtonView*, QorKit::QORButtonViewEvent event, kiln::Touch*) override
    {
        buttonEvents.push_back(event);
    }

    int scrolls = 0;
    int motions = 0;
    std::vector<int> buttonEvents;
};

// Pages of 200 x 100 points, five of them side by side, paged and bouncing
// horizontally as the help view uses it; a button covers the content.
class QORScrollViewMotion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stage.setUp(1024, 768);
        QORView* outer = QORView::create();
        outer->setContentSize(Size(1024, 768));
        stage.scene->addChild(outer);
        view = QORScrollView::create();
        ASSERT_NE(view, nullptr);
        view->setContentSize(Size(200, 100));
        // Five pages in a view one page wide: at rest the container's x runs from 0 down to 200 -
        // 1000 = -800, and page n, counted from 0, rests at -200 * n.
        view->getContainer()->setContentSize(Size(1000, 100));
        view->setPaging(true);
        view->setBounceHorizontal(true);
        view->setClipping(true);
        view->setDelegate(&delegate);
        view->setMotionCallback([this](QORScrollView*) { ++callbackMotions; });
        view->setScrollCallback([this](QORScrollView*) { ++callbackScrolls; });
        outer->addChild(view);
        content = QORButtonView::create(Node::create(), &delegate, Size(1000, 100));
        view->getContainer()->addChild(content);
    }

    void TearDown() override { stage.tearDown(); }

    float x() const { return view->getContainer()->getPositionX(); }
    float y() const { return view->getContainer()->getPositionY(); }

    // Presses at `from` and moves by each step in turn, then lifts where the
    // last move ended.
    void drag(Vec2 from, std::initializer_list<float> stepsX)
    {
        // No frame runs between the press and the lift, so the content moves only by the touches
        // until a test advances the stage.
        stage.press(from);
        Vec2 at = from;
        for (float step : stepsX)
        {
            // Steps are relative to the previous point: {-10, -20} from x 100 visits 90 and then
            // 70.
            at.x += step;
            stage.move(at);
        }
        stage.lift(at);
    }

    // Ten seconds: every motion here has come to rest by then.
    void settle() { stage.frames(600); }

    qorkit_testing::KitStage stage;
    RecordingDelegate delegate;
    QORScrollView* view = nullptr;
    QORButtonView* content = nullptr;
    int callbackMotions = 0;
    int callbackScrolls = 0;
};

} // namespace

// The first move of -32 shifts the content by only 10, because it starts on the edge at 0. The
// second, from -10 and so inside the range, counts in full: -30 takes it to -40.
TEST_F(QORScrollViewMotion, aDragFromTheStartIsResistedOnItsFirstStepEvenTowardsTheInside)
{
    EXPECT_NE(view->getContainer(), nullptr);
    EXPECT_EQ(view->getContainer()->getParent(), view);
    stage.press(Vec2(150, 50));
    EXPECT_TRUE(view->isDragging());
    stage.move(Vec2(118, 50));
    EXPECT_FLOAT_EQ(x(), -10.0f);
    stage.move(Vec2(88, 50));
    EXPECT_FLOAT_EQ(x(), -40.0f);
    EXPECT_EQ(delegate.scrolls, 2);
    EXPECT_EQ(callbackScrolls, 2);
    // Moving the content cancels the touch the content held.
    EXPECT_EQ(delegate.buttonEvents, (std::vector<int>{1, 7}));
    stage.lift(Vec2(88, 50));
}

TEST_F(QORScrollViewMotion, withoutBounceTheContentStaysWithinItsEdgesDraggingAndCoasting)
{
    view->setBounceHorizontal(false);
    // Without paging the content is free to coast to the end instead of being drawn to a page.
    view->setPaging(false);
    drag(Vec2(100, 50), {30, 30, 30});
    EXPECT_FLOAT_EQ(x(), 0.0f);

    // The finger covers 260 points in all, so the rest of the way to -800 is made by coasting
    // after the lift.
    drag(Vec2(190, 50), {-40, -60, -80, -80});
    float lowest = x();
    // Follows the content frame by frame, since a brief run past the edge would not show in the
    // final position.
    for (int frame = 0; frame < 400; ++frame)
    {
        stage.frames(1);
        lowest = std::min(lowest, x());
    }
    EXPECT_GE(lowest, -800.0f);
    EXPECT_FLOAT_EQ(x(), -800.0f);
    EXPECT_TRUE(view->getVelocity().equals(Vec2::ZERO));
}

// From -260 the content is 60 points from page 1 at -200 and 140 from page 2 at -400, so it goes
// back to -200. The release leaves -0.01 on both axes, not zero, and the whole settling is
// reported as one motion.
TEST_F(QORScrollViewMotion, aReleaseWithoutMovementSnapsToTheNearestPage)
{
    view->getContainer()->setPosition(-260, 0);
    stage.press(Vec2(100, 50));
    stage.lift(Vec2(100, 50));
    EXPECT_FLOAT_EQ(view->getVelocity().x, -0.01f);
    EXPECT_FLOAT_EQ(view->getVelocity().y, -0.01f);
    settle();
    EXPECT_FLOAT_EQ(x(), -200.0f);
    EXPECT_FLOAT_EQ(y(), 0.0f);
    EXPECT_EQ(delegate.motions, 1);
    EXPECT_EQ(callbackMotions, 1);
}

TEST_F(QORScrollViewMotion, aFlickTurnsToTheNextPageFromThePageUnderTheLeftEdgeAndASlowReleaseSnapsToTheHalfShowing)
{
    struct Case
    {
        float start;
        std::initializer_list<float> steps;
        float page;
    };
    // The first and third cases start at the same place and move the same way but end on different
    // pages, so the speed of the drag decides. Slow steps of 4 leave the content near -268,
    // closest to -200; the flick goes on to -400.
    const Case cases[] = {
        {-260, {-10, -20}, -400},  // flick left: the page after page 1
        {-360, {10, 20}, -200},    // flick right: page 1 is under the left edge
        {-260, {-4, -4}, -200},    // slow: page 1 shows more than half
        {-360, {4, 4}, -400},      // slow: page 2 shows more than half
        {-790, {-20, -20}, -800},  // a flick beyond the last page stays on it
    };
    for (const Case& c : cases)
    {
        view->getContainer()->setPosition(c.start, 0);
        drag(Vec2(100, 50), c.steps);
        settle();
        EXPECT_FLOAT_EQ(x(), c.page) << "from " << c.start;
    }
}

TEST_F(QORScrollViewMotion, aTouchDuringAFlickStopsItAndIsNotGivenToTheContent)
{
    view->getContainer()->setPosition(-300, 0);
    drag(Vec2(150, 50), {-10, -20});
    delegate.buttonEvents.clear();
    stage.frames(2);
    // Makes sure the content is still moving, as the press below is held back from the button only
    // in that case.
    ASSERT_GE(view->getVelocity().lengthSquared(), 0.1f);
    const int motionsBefore = delegate.motions;

    stage.press(Vec2(100, 50));
    EXPECT_TRUE(view->getVelocity().equals(Vec2::ZERO));
    // Holding the finger still for a few frames neither restarts the motion nor counts as its end.
    // The count goes up by one only after the lift, when the content has settled.
    stage.frames(3);
    EXPECT_TRUE(delegate.buttonEvents.empty());
    EXPECT_EQ(delegate.motions, motionsBefore);
    stage.lift(Vec2(100, 50));
    settle();
    EXPECT_EQ(delegate.motions, motionsBefore + 1);

    // At rest the touch reaches the content's kit views.
    stage.press(Vec2(100, 50));
    stage.lift(Vec2(100, 50));
    EXPECT_EQ(delegate.buttonEvents, (std::vector<int>{1, 3}));
}

// The content is as tall as the view and vertical bounce is not turned on here, so an upward move
// has nowhere to go. The scroll view gives up the drag and the button gets its moves and a lift
// inside, where a successful drag would have sent it 7.
TEST_F(QORScrollViewMotion, aFirstMoveAgainstAHeldEdgeGivesTheGestureToTheContent)
{
    stage.press(Vec2(100, 50));
    stage.move(Vec2(100, 70));
    EXPECT_FALSE(view->isDragging());
    EXPECT_FLOAT_EQ(x(), 0.0f);
    EXPECT_FLOAT_EQ(y(), 0.0f);
    EXPECT_FLOAT_EQ(view->getVelocity().x, -0.01f);
    EXPECT_FLOAT_EQ(view->getVelocity().y, 10.01f);
    // The content keeps the touch and follows it.
    stage.move(Vec2(100, 80));
    stage.lift(Vec2(100, 80));
    EXPECT_EQ(delegate.buttonEvents, (std::vector<int>{1, 5, 5, 3}));
}

TEST_F(QORScrollViewMotion, scrollToRunsPastTheTargetByAtMostAPointAndSettlesOnIt)
{
    view->scrollTo(Vec2(-400, 0));
    float lowest = 0.0f;
    // Records the furthest point reached as well as the end: the content must pass -400, but not
    // go below -401, before it returns.
    for (int frame = 0; frame < 600; ++frame)
    {
        stage.frames(1);
        lowest = std::min(lowest, x());
    }
    EXPECT_LT(lowest, -400.0f);
    EXPECT_GE(lowest, -401.0f);
    EXPECT_FLOAT_EQ(x(), -400.0f);
    EXPECT_FLOAT_EQ(y(), 0.0f);
}

TEST_F(QORScrollViewMotion, theFrameStepRunsOnlyOnTheStage)
{
    view->getContainer()->setPosition(-260, 0);
    stage.press(Vec2(100, 50));
    stage.lift(Vec2(100, 50));
    // Holds the view while it has no parent. The pending snap waits meanwhile: 30 frames leave the
    // content at -260, and once back on the stage it goes on to -200.
    view->retain();
    view->removeFromParent();
    stage.frames(30);
    EXPECT_FLOAT_EQ(x(), -260.0f);
    stage.scene->addChild(view);
    view->release();
    settle();
    EXPECT_FLOAT_EQ(x(), -200.0f);
}
