/*
 * Drives a ScrollView with made-up touches and clock ticks, then checks the container's offset,
 * its zoom scale and the order of the delegate calls. The touch helpers flip y and hand points to
 * a stub window, which turns them into touch events for the view; ticking the scheduler then lets
 * glides and tweens run. Calls pile up in a recording delegate until a test takes them, so a test
 * empties the log before the step it wants to judge. A second fixture at the end draws through GL
 * and reads pixels back to check clipping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "2d/Layer.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/Macros.h"
#include "base/PoolManager.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/Device.h"
#include "platform/GLView.h"
#include "support/TestDirector.h"
#include "support/StubGLView.h"

using kiln::Director;
using kiln::Node;
using kiln::Size;
using kiln::Vec2;
using kiln::extension::ScrollView;
using kiln::extension::ScrollViewDelegate;

namespace {

// Frame size and design size are both set to this, so a touch point and a scene point share the
// same numbers apart from the flipped y.
constexpr float kWinWidth = 1024.0f;
constexpr float kWinHeight = 768.0f;
// Durations turn into frame counts through this: 0.15 s is 9 frames and 0.75 s is 45, which is why
// the tests below run a few frames more than that.
constexpr float kFrame = 1.0f / 60.0f;

// A window stand-in without GL: it maps frame points one to one onto the
// design area and turns handed-in touches into touch events.
using StubView = kiln::testing::StubGLView;

// Logs callbacks as strings in the order they arrive, so one comparison covers both their number
// and their order.
class RecordingDelegate : public ScrollViewDelegate
{
public:
    void scrollViewDidScroll(ScrollView*) override { calls.push_back("scroll"); }
    void scrollViewDidZoom(ScrollView*) override { calls.push_back("zoom"); }
    void scrollViewZoomEnd(ScrollView*) override { calls.push_back("zoomEnd"); }
    void scrollViewScrollEnd(ScrollView*) override { calls.push_back("scrollEnd"); }

    // Swaps the log out and leaves it empty, so the next call returns just what was reported in
    // between.
    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;
};

// A 200 x 200 view at (100, 100) of a running scene, over 400 x 400 of
// content. Touches are given in GL points (origin bottom left).
class ScrollViewFixture : public ::testing::Test
{
protected:
    // The scene is entered before the scroll view is added, so the view joins a scene that is
    // already running. A failed ASSERT here keeps the test body from running, while TearDown still
    // runs.
    void SetUp() override
    {
        _director = kiln::testing::TestDirector::install();
        _view = new StubView();
        _view->setFrameSize(kWinWidth, kWinHeight);
        _view->setDesignResolutionSize(kWinWidth, kWinHeight, ResolutionPolicy::SHOW_ALL);
        _director->setOpenGLView(_view);
        _director->setProjection(Director::Projection::_2D);
        _director->getEventDispatcher()->setEnabled(true);

        _scene = kiln::Scene::create();
        _director->setRunningScene(_scene);
        _scene->onEnter();

        scrollView = ScrollView::create(Size(200, 200));
        ASSERT_NE(scrollView, nullptr);
        scrollView->setPosition(100, 100);
        scrollView->setContentSize(Size(400, 400));
        scrollView->setDelegate(&delegate);
        _scene->addChild(scrollView);
        // The threshold in points, with one frame point per design point.
        threshold = 0.04375f * static_cast<float>(kiln::Device::getDPI());
    }

    // Takes things down in dependency order: held touches first, while view and scene can still
    // receive events, then the scene, the window and the pool, and the director last.
    void TearDown() override
    {
        // Loops over a copy, because lift() erases the id from _down and erasing the current
        // element would invalidate the loop's iterator. Cancelling here keeps a test that ends
        // with a finger down from needing its own clean-up.
        for (intptr_t id : std::set<intptr_t>(_down))
            lift(id, Vec2::ZERO, true);
        _scene->onExit();
        _director->setRunningScene(nullptr);
        // Gives up the reference that came with new in SetUp.
        _view->release();
        // Autoreleased objects are let go while the director still exists.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
        // Installing the view compiled the built-in programs without a
        // context; later tests that draw must build their own.
        kiln::GLProgramCache::destroyInstance();
        kiln::GL::invalidateStateCache();
    }

    // Touch input counts y from the top, so GL height 150 is sent as 768 - 150 = 618. The id is
    // remembered so that TearDown can cancel it if the test never lifts it.
    void press(intptr_t id, Vec2 at)
    {
        float x = at.x;
        float y = kWinHeight - at.y;
        _down.insert(id);
        _view->handleTouchesBegin(1, &id, &x, &y);
    }

    void move(intptr_t id, Vec2 to)
    {
        float x = to.x;
        float y = kWinHeight - to.y;
        _view->handleTouchesMove(1, &id, &x, &y);
    }

    // Ends the touch, or cancels it when asked, and forgets the id either way. The point is
    // flipped as in press().
    void lift(intptr_t id, Vec2 at, bool cancel = false)
    {
        float x = at.x;
        float y = kWinHeight - at.y;
        _down.erase(id);
        if (cancel)
            _view->handleTouchesCancel(1, &id, &x, &y);
        else
            _view->handleTouchesEnd(1, &id, &x, &y);
    }

    // Advances time by count / 60 seconds through the scheduler alone; nothing is drawn.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            _director->getScheduler()->update(kFrame);
    }

    // Presses at `from`, passes the threshold (which moves nothing) and then
    // moves by `by`, so the container follows by exactly that.
    void dragFrom(intptr_t id, Vec2 from, Vec2 by)
    {
        // The touch stays down afterwards, so the caller decides when to lift it.
        press(id, from);
        // The extra 2 points put the move clearly over the threshold. It goes sideways because a
        // horizontal view does not count vertical motion towards it.
        const Vec2 passed = from + Vec2(threshold + 2.0f, 0.0f);
        move(id, passed);
        move(id, passed + by);
    }

    // The container's offset within the view; it goes negative as the content moves left or down.
    Vec2 offset() { return scrollView->getContentOffset(); }

    ScrollView* scrollView = nullptr;
    RecordingDelegate delegate;
    // Depends on the device's DPI, so tests write their moves relative to it instead of using
    // fixed distances. At 160 DPI it would be 7 points.
    float threshold = 0.0f;

private:
    kiln::testing::TestDirector* _director = nullptr;
    StubView* _view = nullptr;
    kiln::Scene* _scene = nullptr;
    // Ids pressed and not yet lifted; press() and lift() keep it up to date and TearDown empties
    // it.
    std::set<intptr_t> _down;
};

// Compares per component. The default tolerance absorbs float rounding; tests that wait for an
// elastic tween to settle pass 0.01 instead.
void expectVec(const Vec2& actual, float x, float y, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

} // namespace

// Checks the defaults of a view made without arguments, then how the offset range follows content
// size, scale and anchor point.
TEST_F(ScrollViewFixture, creationGivesALayerContainerAndTheBoundsFollowContentAndScale)
{
    ScrollView* plain = ScrollView::create();
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->getViewSize().equals(Size(200, 200)));
    Node* container = plain->getContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->getParent(), plain);
    EXPECT_FALSE(container->isIgnoreAnchorPointForPosition());
    expectVec(container->getAnchorPoint(), 0, 0);
    EXPECT_EQ(plain->getDirection(), ScrollView::Direction::BOTH);
    EXPECT_TRUE(plain->isBounceable());
    EXPECT_TRUE(plain->isClippingToBounds());
    EXPECT_TRUE(plain->isTouchEnabled());
    EXPECT_FLOAT_EQ(plain->getZoomScale(), 1.0f);

    // The node's own size is the view; the content size is the container's.
    EXPECT_TRUE(scrollView->getContentSize().equals(Size(400, 400)));
    EXPECT_TRUE(scrollView->getContainer()->getContentSize().equals(Size(400, 400)));
    // The minimum is view size minus scaled content size, 200 - 400 = -200, which brings the
    // content's far edge to the view's far edge.
    expectVec(scrollView->minContainerOffset(), -200, -200);
    expectVec(scrollView->maxContainerOffset(), 0, 0);
    // At half scale the content is 200 wide, exactly the view, so the minimum rises to 200 - 200 =
    // 0.
    scrollView->getContainer()->setScale(0.5f);
    expectVec(scrollView->minContainerOffset(), 0, 0);
    // A centred anchor shifts both limits by half the scaled content, 0.5 * 200 = 100, and the
    // range stays a single point.
    scrollView->getContainer()->setAnchorPoint(Vec2(0.5f, 0.5f));
    expectVec(scrollView->minContainerOffset(), 100, 100);
    expectVec(scrollView->maxContainerOffset(), 100, 100);
}

// Bouncing lets a caller put the content beyond its bounds; without it the offset is held between
// minimum and maximum.
TEST_F(ScrollViewFixture, anImmediateOffsetIsClampedOnlyWithoutBouncing)
{
    // Both parts lie outside the range of -200 to 0, 50 above it and -300 below, yet they are kept
    // as asked.
    scrollView->setContentOffset(Vec2(50, -300));
    expectVec(offset(), 50, -300);
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"scroll"}));

    scrollView->setBounceable(false);
    struct Case
    {
        Vec2 asked;
        Vec2 shown;
    };
    // The axes are clamped separately: in the second case x = -100 is in range and stays, while y
    // = 10 drops to 0.
    for (const Case& c : {Case{Vec2(50, -300), Vec2(0, -200)}, Case{Vec2(-100, 10), Vec2(-100, 0)},
                          Case{Vec2(-250, -50), Vec2(-200, -50)}})
    {
        scrollView->setContentOffset(c.asked);
        expectVec(offset(), c.shown.x, c.shown.y);
    }

    // Content smaller than the view: the minimum wins on both axes.
    scrollView->setContentSize(Size(100, 50));
    // The minimum is now (200 - 100, 200 - 50) = (100, 150), above the maximum of 0, so the two
    // limits contradict each other and the order of clamping decides.
    scrollView->setContentOffset(Vec2(-30, -30));
    expectVec(offset(), 100, 150);
}

// The two moves reach 0.5 and then 0.9 of the threshold from the press point, so neither starts a
// drag.
TEST_F(ScrollViewFixture, aDragUnderTheThresholdMovesNothingAndEndsSilently)
{
    press(1, Vec2(150, 150));
    move(1, Vec2(150 + threshold * 0.5f, 150));
    move(1, Vec2(150 + threshold * 0.9f, 150));
    EXPECT_FALSE(scrollView->isTouchMoved());
    lift(1, Vec2(150 + threshold * 0.9f, 150));
    // Gives a glide time to show itself, if the lift had started one.
    frames(10);
    expectVec(offset(), 0, 0);
    EXPECT_TRUE(delegate.take().empty());
    EXPECT_TRUE(scrollView->getTouches().empty());
}

// The move that crosses the threshold sets a new starting point, so the content does not jump by
// the distance already covered.
TEST_F(ScrollViewFixture, theFirstMovePastTheThresholdMovesNothingAndLaterMovesFollowTheFinger)
{
    press(1, Vec2(150, 150));
    move(1, Vec2(150 + threshold + 2.0f, 150));
    EXPECT_TRUE(scrollView->isTouchMoved());
    expectVec(offset(), 0, 0);
    // The delegate hears of the crossing move even though the offset has not changed.
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"scroll"}));

    // Measured from the crossing point, the finger goes 150 to 120 on x and 150 to 130 on y, hence
    // the offset of (-30, -20).
    move(1, Vec2(120 + threshold + 2.0f, 130));
    expectVec(offset(), -30, -20);
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"scroll"}));
}

// After a release the content keeps moving at the speed of the last drag step, slowed by a
// constant factor until it is slow enough to stop.
TEST_F(ScrollViewFixture, aReleasedDragGlidesSlowerEachFrameAndEndsOnce)
{
    dragFrom(1, Vec2(150, 150), Vec2(-4, -4));
    // The lift point is far from the last move but adds nothing to the motion: the first glide
    // step is still -4.
    lift(1, Vec2(0, 0));
    delegate.take();

    // Each frame moves by the last drag step, then 0.95 of the step before.
    std::vector<float> steps;
    float last = offset().x;
    // Frames without motion are skipped, so a tick that merely starts the timer does not count as
    // a step. That is why at least four steps are required from six frames.
    for (int i = 0; i < 6; ++i)
    {
        frames(1);
        if (offset().x != last)
            steps.push_back(offset().x - last);
        last = offset().x;
        // The last drag step was equal on both axes, so x and y must stay equal throughout the
        // glide.
        EXPECT_NEAR(offset().y, offset().x, 1e-3f);
    }
    ASSERT_GE(steps.size(), 4u);
    // The expected run is -4, -3.8, -3.61, -3.4295 and so on.
    EXPECT_FLOAT_EQ(steps[0], -4.0f);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i], steps[i - 1] * 0.95f, 1e-4f);

    // It stops once the speed is down to one point per frame; inside the
    // bounds the end is reported at once.
    frames(120);
    // 4 * 0.95^28 is about 0.95, so the glide is over after some 28 steps and 120 frames leave
    // ample room. The steps add up to less than 4 / 0.05 = 80 points, so the content never gets
    // near the minimum of -200 and no spring-back joins in.
    const std::vector<std::string> calls = delegate.take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "scrollEnd");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "scrollEnd"), 1);
    // Everything in the log apart from the single end must be a scroll report.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "scroll"), static_cast<long>(calls.size()) - 1);
    const Vec2 rest = offset();
    frames(10);
    expectVec(offset(), rest.x, rest.y);
    EXPECT_TRUE(delegate.take().empty());
}

// Follows one drag past the right-hand bound: full motion up to it, reduced motion beyond it, then
// the return after the release.
TEST_F(ScrollViewFixture, beyondABoundTheFingerMeetsResistanceAndTheContentSpringsBack)
{
    // The drag starts exactly at the maximum of 0, which is not yet beyond it, so the whole 20
    // points go through.
    dragFrom(1, Vec2(150, 150), Vec2(20, 0));
    expectVec(offset(), 20, 0);
    // Now beyond the maximum on x: only 0.35 of the motion goes through.
    move(1, Vec2(150 + threshold + 2.0f + 40, 150));
    // The finger moved another 40 - 20 = 20 points, and 20 * 0.35 = 7 is added to the 20 already
    // there.
    expectVec(offset(), 27, 0);

    // A fast fling stops at the inset, 20 % of the view past the bound...
    move(1, Vec2(150 + threshold + 2.0f + 40 + 100, 150));
    // The last move asked for 100 points and 35 of them went through, so the content is near 62 at
    // release, already past the inset of 0.2 * 200 = 40.
    lift(1, Vec2(0, 0));
    delegate.take();
    frames(1);
    EXPECT_GE(offset().x, 40.0f);
    // ... and then glides back elastically for 0.75 s.
    frames(50);
    expectVec(offset(), 0, 0, 0.01f);
    const std::vector<std::string> calls = delegate.take();
    ASSERT_GE(calls.size(), 2u);
    // The final tween step is still reported as a scroll, and the end follows it.
    EXPECT_EQ(calls[calls.size() - 2], "scroll");
    EXPECT_EQ(calls.back(), "scrollEnd");
}

// Motion on the locked axis is dropped both when judging the threshold and when moving the
// content.
TEST_F(ScrollViewFixture, aHorizontalViewIgnoresVerticalMotion)
{
    scrollView->setDirection(ScrollView::Direction::HORIZONTAL);
    // Puts y above its maximum of 0 on purpose, which bouncing allows, to see whether later steps
    // pull it back.
    scrollView->setContentOffset(Vec2(0, 30));
    // Vertical motion alone never passes the threshold.
    press(1, Vec2(150, 150));
    move(1, Vec2(150, 150 - 3 * threshold));
    EXPECT_FALSE(scrollView->isTouchMoved());
    lift(1, Vec2(150, 150 - 3 * threshold));

    // The -40 on y is discarded and the -30 on x is applied in full.
    dragFrom(2, Vec2(150, 150), Vec2(-30, -40));
    expectVec(offset(), -30, 30);
    lift(2, Vec2(0, 0));
    // Starting at 30 points a frame, x runs past its minimum of -200 within a few frames, so this
    // covers the relocation as well as the glide.
    frames(200);
    // Relocation leaves y where it was, beyond its bound.
    EXPECT_FLOAT_EQ(offset().y, 30.0f);
    EXPECT_EQ(delegate.calls.back(), "scrollEnd");
}

// The scale follows the ratio of the distance between the fingers to the distance at the second
// press.
TEST_F(ScrollViewFixture, twoTouchesZoomAboutTheirMiddleAndReportTheEnd)
{
    // The middle of the touches is kept in the view's own space and zoomed
    // about as a world point, as with the work area at the window's origin.
    scrollView->setPosition(0, 0);
    scrollView->setMinScale(0.5f);
    scrollView->setMaxScale(2.0f);
    press(1, Vec2(50, 100));
    press(2, Vec2(150, 100));
    // A second finger turns the gesture from a drag into a zoom.
    EXPECT_FALSE(scrollView->isDragging());
    const Vec2 middle(100, 100);
    // The content point under the middle is noted before zooming; afterwards it must still land on
    // the same world point.
    const Vec2 underMiddle = scrollView->getContainer()->convertToNodeSpace(middle);

    // The distance grows from 100 to 200 points, giving a scale of 2. The middle stays where it
    // was at the second press, (100, 100), although the fingers' own middle is now at x = 150.
    move(2, Vec2(250, 100));
    EXPECT_NEAR(scrollView->getZoomScale(), 2.0f, 1e-4f);
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"zoom", "scroll"}));
    expectVec(scrollView->getContainer()->convertToWorldSpace(underMiddle), middle.x, middle.y);

    // Beyond the maximum the scale stays at it, and the zoom is still reported.
    move(2, Vec2(350, 100));
    // A distance of 300 would give a scale of 3, which is cut to the maximum of 2.
    EXPECT_FLOAT_EQ(scrollView->getZoomScale(), 2.0f);
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"zoom", "scroll"}));

    // Lifting one of the two fingers is enough to end the zoom.
    lift(2, Vec2(350, 100));
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"zoomEnd"}));
    // The remaining finger neither drags nor zooms.
    move(1, Vec2(20, 50));
    expectVec(scrollView->getContainer()->convertToWorldSpace(underMiddle), middle.x, middle.y);
    lift(1, Vec2(20, 50));
    // Once the last finger is up the view still settles, and that ends with a scroll end.
    frames(120);
    EXPECT_EQ(delegate.calls.back(), "scrollEnd");
}

// Zooming from code keeps the content under the view's centre in place, and asking for the present
// scale does nothing.
TEST_F(ScrollViewFixture, programmaticZoomKeepsTheMiddleOfTheViewAndSkipsNoChanges)
{
    // The low minimum leaves room for the scale of 0.5 at the end, while the maximum cuts the
    // request for 3 down to 2.
    scrollView->setMinScale(0.0f);
    scrollView->setMaxScale(2.0f);
    const Vec2 middle = scrollView->convertToWorldSpace(Vec2(100, 100));
    const Vec2 underMiddle = scrollView->getContainer()->convertToNodeSpace(middle);

    scrollView->setZoomScale(1.0f);
    EXPECT_TRUE(delegate.take().empty());

    scrollView->setZoomScale(3.0f);
    EXPECT_FLOAT_EQ(scrollView->getZoomScale(), 2.0f);
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"zoom", "scroll"}));
    expectVec(scrollView->getContainer()->convertToWorldSpace(underMiddle), middle.x, middle.y);
    // At scale 2 the content measures 800, so the minimum is 200 - 800 = -600.
    expectVec(scrollView->minContainerOffset(), -600, -600);

    // Animated: a tween over 0.15 s, each step a zoom; none at the same scale.
    scrollView->setZoomScale(1.0f, true);
    // Two of the tween's 9 frames leave the scale between its ends; the 12 after them carry it
    // past its finish.
    frames(2);
    EXPECT_GT(scrollView->getZoomScale(), 1.0f);
    EXPECT_LT(scrollView->getZoomScale(), 2.0f);
    frames(12);
    EXPECT_FLOAT_EQ(scrollView->getZoomScale(), 1.0f);
    EXPECT_EQ(scrollView->getNumberOfRunningActions(), 0);
    scrollView->setZoomScale(1.0f, true);
    // No action is started when the scale is already the one asked for.
    EXPECT_EQ(scrollView->getNumberOfRunningActions(), 0);

    // With a duration of zero the scale is set at once, without a frame running.
    scrollView->setZoomScaleInDuration(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(scrollView->getZoomScale(), 0.5f);
}

// An animated offset is a tween: nothing moves until the scheduler ticks, then the delegate gets a
// scroll per step and one closing call.
TEST_F(ScrollViewFixture, anAnimatedOffsetGlidesElasticallyAndReportsEveryFrameThenTheEnd)
{
    scrollView->setContentOffset(Vec2(-100, -50), true);
    EXPECT_FLOAT_EQ(offset().x, 0.0f);
    frames(20);
    EXPECT_NE(offset().x, 0.0f);
    // A timer's first frame only starts its clock.
    const std::vector<std::string> during = delegate.take();
    // Of the 20 frames one may pass without a report, hence 19.
    EXPECT_GE(during.size(), 19u);
    EXPECT_EQ(std::count(during.begin(), during.end(), "scroll"), static_cast<long>(during.size()));

    // Five times 0.15 s in all.
    frames(30);
    // 20 + 30 = 50 frames exceed the 45 that 0.75 s takes.
    expectVec(offset(), -100, -50, 0.01f);
    const std::vector<std::string> calls = delegate.take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back(), "scrollEnd");
    // The timer that reports the scrolling must have stopped along with the tween.
    frames(5);
    EXPECT_TRUE(delegate.take().empty());
}

TEST_F(ScrollViewFixture, touchesAreRefusedOutsideTheViewOnAHiddenViewAndBeyondThree)
{
    // The view covers 100 to 300 on both axes, so (50, 50) misses it.
    press(1, Vec2(50, 50));
    EXPECT_TRUE(scrollView->getTouches().empty());
    lift(1, Vec2(50, 50));

    // The parent is hidden, not the view itself, so visibility has to be checked up the tree.
    scrollView->getParent()->setVisible(false);
    press(2, Vec2(150, 150));
    EXPECT_TRUE(scrollView->getTouches().empty());
    lift(2, Vec2(150, 150));
    scrollView->getParent()->setVisible(true);

    // Four fingers land inside the view, at x = 153 to 156, and the fourth is turned away.
    for (intptr_t id = 3; id <= 6; ++id)
        press(id, Vec2(150 + id, 150));
    EXPECT_EQ(scrollView->getTouches().size(), 3);

    // While a drag is past its threshold no new touch is taken.
    for (intptr_t id = 3; id <= 6; ++id)
        lift(id, Vec2(150, 150));
    // This drag has passed its threshold, so the press of finger 8 is ignored although there is
    // room in the list. Both fingers are still down at the end and TearDown cancels them.
    dragFrom(7, Vec2(150, 150), Vec2(5, 5));
    press(8, Vec2(160, 160));
    EXPECT_EQ(scrollView->getTouches().size(), 1);
}

// Hiding the view in mid-drag must not leave a finger tracked, or the next press would count as a
// second one and start a zoom.
TEST_F(ScrollViewFixture, aTouchEndingWhileTheViewIsHiddenStillLeavesTheList)
{
    dragFrom(1, Vec2(150, 150), Vec2(-10, 0));
    scrollView->setVisible(false);
    lift(1, Vec2(0, 0));
    EXPECT_TRUE(scrollView->getTouches().empty());
    EXPECT_FALSE(scrollView->isDragging());
    EXPECT_FALSE(scrollView->isTouchMoved());
    frames(5);
    // The lift cleaned up the state without starting a glide, so the offset stays at the dragged
    // -10.
    expectVec(offset(), -10, 0);

    scrollView->setVisible(true);
    delegate.take();
    // A new drag works normally and adds its -10 to the old offset.
    dragFrom(2, Vec2(150, 150), Vec2(-10, 0));
    expectVec(offset(), -20, 0);
}

// Switching touches off in mid-drag clears the gesture at once, without waiting for the finger to
// lift.
TEST_F(ScrollViewFixture, disablingTouchesForgetsTheTrackedOnes)
{
    dragFrom(1, Vec2(150, 150), Vec2(-10, 0));
    scrollView->setTouchEnabled(false);
    EXPECT_FALSE(scrollView->isTouchEnabled());
    EXPECT_TRUE(scrollView->getTouches().empty());
    EXPECT_FALSE(scrollView->isDragging());
    // This finger is no longer tracked, and its late lift must not bring anything back.
    lift(1, Vec2(0, 0));
    press(2, Vec2(150, 150));
    EXPECT_TRUE(scrollView->getTouches().empty());
    lift(2, Vec2(150, 150));

    scrollView->setTouchEnabled(true);
    press(3, Vec2(150, 150));
    EXPECT_EQ(scrollView->getTouches().size(), 1);
}

// Repeats the drag, zoom and animated paths with a null delegate, which each place that reports
// has to allow for.
TEST_F(ScrollViewFixture, withoutADelegateEveryGestureRunsToItsEnd)
{
    scrollView->setDelegate(nullptr);
    scrollView->setMaxScale(2.0f);
    // The content ends 30 points beyond the maximum, so the release leads to a spring-back to 0.
    dragFrom(1, Vec2(150, 150), Vec2(30, 0));
    lift(1, Vec2(0, 0));
    frames(120);
    expectVec(offset(), 0, 0, 0.01f);

    press(2, Vec2(150, 200));
    press(3, Vec2(250, 200));
    // The distance goes from 100 to 150 points, so the scale becomes 1.5; the check after the
    // frames shows that settling leaves it alone.
    move(3, Vec2(300, 200));
    lift(3, Vec2(300, 200));
    lift(2, Vec2(150, 200));
    frames(120);
    EXPECT_FLOAT_EQ(scrollView->getZoomScale(), 1.5f);
    scrollView->setContentOffset(Vec2(-10, -10), true);
    frames(60);
    expectVec(offset(), -10, -10, 0.01f);
}

// Children handed to the view really belong to its container, so removing them all takes the
// container away too. The view must then put up with having none until a new one is set.
TEST_F(ScrollViewFixture, childrenGoIntoTheContainerAndRemovingThemAllDropsIt)
{
    Node* part = Node::create();
    scrollView->addChild(part, 3, 42);
    EXPECT_EQ(part->getParent(), scrollView->getContainer());
    EXPECT_EQ(scrollView->getContainer()->getChildByTag(42), part);
    Node* named = Node::create();
    scrollView->addChild(named, 0, "named");
    EXPECT_EQ(scrollView->getContainer()->getChildByName("named"), named);
    scrollView->removeChild(named);
    EXPECT_EQ(named->getParent(), nullptr);

    part->setPosition(150, 150);
    part->setContentSize(Size(10, 10));
    // At offset 0 and scale 1 the view shows content from 0 to 200. A node at x = 150 lies within
    // that, one at x = 250 does not.
    EXPECT_TRUE(scrollView->isNodeVisible(part));
    part->setPosition(250, 150);
    EXPECT_FALSE(scrollView->isNodeVisible(part));

    scrollView->removeAllChildren();
    EXPECT_EQ(scrollView->getContainer(), nullptr);
    EXPECT_EQ(scrollView->getChildrenCount(), 0);
    // Nothing reaches the old container any more.
    scrollView->setContentOffset(Vec2(-5, -5));
    // With no container these setters have nothing to act on and the delegate hears nothing.
    scrollView->setZoomScale(0.5f);
    scrollView->setContentSize(Size(10, 10));
    press(1, Vec2(150, 150));
    // A press inside the view is refused as well while there is no container.
    EXPECT_TRUE(scrollView->getTouches().empty());
    lift(1, Vec2(150, 150));
    EXPECT_TRUE(delegate.take().empty());

    Node* fresh = Node::create();
    fresh->setContentSize(Size(300, 300));
    scrollView->setContainer(fresh);
    EXPECT_EQ(scrollView->getContainer(), fresh);
    EXPECT_EQ(fresh->getParent(), scrollView);
    expectVec(fresh->getAnchorPoint(), 0, 0);
    scrollView->addChild(Node::create());
    EXPECT_EQ(fresh->getChildrenCount(), 1);
    // Null is ignored, so the present container stays in place.
    scrollView->setContainer(nullptr);
    EXPECT_EQ(scrollView->getContainer(), fresh);
}

// The rectangle comes out in world points with a positive size, even under a negative scale.
TEST_F(ScrollViewFixture, theViewRectIsInWorldPointsAndFollowsMirroredParents)
{
    const kiln::Rect rect = scrollView->getViewRect();
    expectVec(rect.origin, 100, 100);
    EXPECT_FLOAT_EQ(rect.size.width, 200);
    Node* holder = Node::create();
    holder->setScaleX(-1.0f);
    // Removal drops the scene's reference, so this one keeps the view alive until the holder has
    // taken its own.
    scrollView->retain();
    scrollView->removeFromParent();
    holder->addChild(scrollView);
    scrollView->release();
    const kiln::Rect mirrored = scrollView->getViewRect();
    // Mirroring maps x from 100..300 to -300..-100. The origin is the lower left corner of the
    // result, hence -300, and the width stays 200.
    expectVec(mirrored.origin, -300, 100);
    EXPECT_FLOAT_EQ(mirrored.size.width, 200);
    EXPECT_FLOAT_EQ(mirrored.size.height, 200);
}

namespace {

// The scroll view drawn into the test window: a 100 x 100 view at (50, 50)
// over a red sprite that covers the whole window.
class GLScrollView : public kiln::testing::SpriteGLFixture
{
protected:
    // Builds on the GL fixture: installs a stub window, a projection of one unit per pixel, and a
    // view whose content is larger than itself.
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before GL is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        _view = new StubView();
        _view->setFrameSize(kWidth, kHeight);
        _view->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::SHOW_ALL);
        Director::getInstance()->setOpenGLView(_view);
        kiln::Mat4 projection;
        // One design point becomes one pixel, so the tests can use view coordinates as pixel
        // positions.
        kiln::Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        Director::getInstance()->loadMatrix(kiln::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glDisable(GL_SCISSOR_TEST);

        scrollView = ScrollView::create(Size(100, 100));
        ASSERT_NE(scrollView, nullptr);
        // The view has no parent here and is visited directly, so the fixture needs its own
        // reference, given up in TearDown.
        scrollView->retain();
        scrollView->setPosition(50, 50);
        kiln::Sprite* red = kiln::Sprite::createWithTexture(solidTexture(kWidth, kHeight, kiln::Color4B(255, 0, 0, 255)));
        ASSERT_NE(red, nullptr);
        // Anchored at its lower left corner, the sprite starts at the view's corner (50, 50) and
        // reaches well past the view's far edges.
        red->setAnchorPoint(Vec2::ZERO);
        scrollView->addChild(red);
    }

    void TearDown() override
    {
        // After a skip none of this was created and there may be no context for GL calls.
        if (!IsSkipped())
        {
            // A test may leave the scissor test on; switching it off keeps that from reaching the
            // next one.
            glDisable(GL_SCISSOR_TEST);
            KL_SAFE_RELEASE(scrollView);
            Director::getInstance()->setOpenGLView(nullptr);
            KL_SAFE_RELEASE(_view);
        }
        SpriteGLFixture::TearDown();
    }

    // Visiting queues the draw commands and render() carries them out, so the scissor changes
    // happen in the second step. In GL a clear obeys the scissor box too, so with an outer box set
    // it touches just the pixels inside it.
    void draw()
    {
        glClear(GL_COLOR_BUFFER_BIT);
        scrollView->visit(_renderer, kiln::Mat4::IDENTITY, 0);
        _renderer->render();
    }

    ScrollView* scrollView = nullptr;

private:
    StubView* _view = nullptr;
};

} // namespace

TEST_F(GLScrollView, drawingIsClippedToTheViewAndTheScissorTestEndsOff)
{
    draw();
    // The view covers 50 to 150 on both axes: the first two pixels lie inside it, while x = 40 and
    // y = 160 lie outside.
    expectPixelNear(60, 60, 255, 0, 0, 255);
    expectPixelNear(140, 140, 255, 0, 0, 255);
    expectPixelNear(40, 100, 0, 0, 0, 255);
    expectPixelNear(100, 160, 0, 0, 0, 255);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    // Without clipping the same sprite shows at (200, 200), which proves that clipping hid it
    // before.
    scrollView->setClippingToBounds(false);
    draw();
    expectPixelNear(200, 200, 255, 0, 0, 255);
}

TEST_F(GLScrollView, insideAnOuterScissorOnlyTheOverlapIsDrawnAndTheOuterBoxComesBack)
{
    glEnable(GL_SCISSOR_TEST);
    // This box covers 0 to 80 and the view 50 to 150, so they share 50 to 80. Pixel (70, 70) is in
    // both; (100, 100) is in the view but outside the box.
    glScissor(0, 0, 80, 80);
    draw();
    expectPixelNear(70, 70, 255, 0, 0, 255);
    expectPixelNear(100, 100, 0, 0, 0, 255);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // Drawing narrows the scissor box for a while, so the caller's box is read back to see that it
    // was restored.
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 0);
    EXPECT_EQ(box[2], 80);
    EXPECT_EQ(box[3], 80);
}
