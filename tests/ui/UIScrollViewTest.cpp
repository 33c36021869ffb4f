/*
 * Checks a scroll view by its effects: where its inner container lies, the length and opacity of
 * its bar, the event codes it reports and the pixels it draws. Tests take a view from the
 * fixture's viewOver and feed it press, move and lift. Time comes from two sources: advanceClock
 * sets how long passes between touches, while step runs the scheduled scrolling and fading. With
 * the view 200 high, the container's y is 200 minus the content height when the top shows and 0
 * when the bottom shows, so content 400 high ranges from -200 to 0 unless a bounce carries it
 * further.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "2d/Layer.h"
#include "base/Configuration.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "2d/TweenFunction.h"
#include "base/Base64.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/Macros.h"
#include "base/ObjectFactory.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "platform/Device.h"
#include "platform/GLView.h"
#include "platform/Image.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "support/TestDirector.h"
#include "ui/UIScrollView.h"
#include "ui/UIScrollViewBar.h"
#include "ui/UIScrollViewBarImages.h"
#include "ui/ScrollViewGLFixture.h"

using kiln::Director;
using kiln::Node;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::ScrollView;
using kiln::ui::ScrollViewBar;
using kiln::ui::Widget;

typedef ScrollView::EventType Event;
using kiln::testing::GLScrollView;


TEST(ScrollViewBarImages, theCapDecodesToWhitePixelsWithTheHalfDiscAlpha)
{
    const uint8_t alpha[6][12] = {
        {0, 0, 6, 110, 199, 243, 243, 199, 110, 6, 0, 0},
        {0, 27, 207, 255, 255, 255, 255, 255, 255, 207, 27, 0},
        {6, 207, 255, 255, 255, 255, 255, 255, 255, 255, 208, 7},
        {109, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 109},
        {199, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 199},
        {249, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 248},
    };
    unsigned char* png = nullptr;
    const char* text = kiln::ui::SCROLL_BAR_CAP_PNG;
    // The decoder allocates the buffer it hands back through png, so this test owns it and has to
    // free it once the image has been decoded.
    int length = base64Decode(reinterpret_cast<const unsigned char*>(text),
                                    static_cast<unsigned int>(std::strlen(text)), &png);
    ASSERT_GT(length, 0);
    kiln::Image image;
    ASSERT_TRUE(image.initWithImageData(png, length));
    free(png);
    // These checks are fatal because the loops below index 6 rows of 12 four-byte pixels; a
    // smaller picture would be read past its end.
    ASSERT_EQ(image.getWidth(), 12);
    ASSERT_EQ(image.getHeight(), 6);
    ASSERT_EQ(image.getRenderFormat(), kiln::Texture2D::PixelFormat::RGBA8888);
    const unsigned char* data = image.getData();
    for (int row = 0; row < 6; ++row)
    {
        for (int column = 0; column < 12; ++column)
        {
            // Rows follow each other without padding: row 1, column 2 starts at byte (12 + 2) * 4
            // = 56, and its alpha is byte 59.
            const unsigned char* pixel = data + (row * 12 + column) * 4;
            EXPECT_EQ(pixel[3], alpha[row][column]) << "row " << row << " column " << column;
            // White, whether or not the decoder premultiplies.
            EXPECT_EQ(pixel[0], image.hasPremultipliedAlpha() ? alpha[row][column] : 255);
        }
    }
}

TEST_F(GLScrollView, aNewViewIsAClippingVerticalContainerWithOneBarAlsoMadeByName)
{
    ScrollView* view = viewOver(400);
    EXPECT_EQ(view->getDescription(), "ScrollView");
    EXPECT_EQ(view->getDirection(), ScrollView::Direction::VERTICAL);
    EXPECT_TRUE(view->isClippingEnabled());
    EXPECT_NE(view->getVerticalScrollBar(), nullptr);
    EXPECT_EQ(view->getHorizontalScrollBar(), nullptr);
    // The content's top edge sits at the view's top.
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, -200));

    Node* child = Node::create();
    view->addChild(child);
    // The view passes added children on to its inner container, and getChildrenCount answers for
    // that container, so neither the container nor the bar is counted.
    EXPECT_EQ(child->getParent(), view->getInnerContainer());
    EXPECT_EQ(view->getChildrenCount(), 1);

    // A smaller content keeps the view's size.
    view->setInnerContainerSize(Size(50, 50));
    EXPECT_TRUE(view->getInnerContainerSize().equals(Size(200, 200)));
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, 0));

    view->setDirection(ScrollView::Direction::BOTH);
    EXPECT_NE(view->getVerticalScrollBar(), nullptr);
    EXPECT_NE(view->getHorizontalScrollBar(), nullptr);

    auto* made = dynamic_cast<ScrollView*>(kiln::ObjectFactory::getInstance()->createObject("ScrollView"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDescription(), "ScrollView");
}

TEST_F(GLScrollView, theBarShowsTheVisiblePartAndShrinksBeyondAnEdge)
{
    // A new bar is hidden until the first scroll.
    ScrollView* fresh = ScrollView::create();
    ASSERT_NE(fresh->getVerticalScrollBar(), nullptr);
    EXPECT_EQ(fresh->getVerticalScrollBar()->getDisplayedOpacity(), 0);

    ScrollView* view = viewOver(400);
    ScrollViewBar* bar = view->getVerticalScrollBar();
    ASSERT_NE(bar, nullptr);

    // The view already starts at its top, so the trip to the bottom and back makes sure that the
    // bar sees a real scroll.
    view->jumpToTop();
    view->jumpToBottom();
    view->jumpToTop();
    // The bar has a track of 160, the view's 200 less 20 at either end. Half the content is
    // visible, so the length is 160 * 200 / 400 = 80. At the top its lower end is at 20 + (160 -
    // 80) = 100, at the bottom at 20.
    EXPECT_FLOAT_EQ(barLength(bar), 80);
    EXPECT_FLOAT_EQ(bar->getPositionY(), 100);
    EXPECT_FLOAT_EQ(bar->getPositionX(), 180);
    EXPECT_EQ(bar->getDisplayedOpacity(), 102);

    view->jumpToBottom();
    EXPECT_FLOAT_EQ(barLength(bar), 80);
    EXPECT_FLOAT_EQ(bar->getPositionY(), 20);

    // Ten points beyond the bottom: the denominator grows by 200.
    view->setBounceEnabled(true);
    // The drag starts exactly at the edge, so it counts in full and the container goes from 0 to
    // 10. The bar's length becomes 160 * 200 / (400 + 200), about 53.3.
    press(Vec2(120, 100));
    move(Vec2(120, 110));
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, 10);
    EXPECT_NEAR(barLength(bar), 160.0f * 200 / 600, 1e-3);
    lift(Vec2(120, 110));
}

TEST_F(GLScrollView, anEmptyViewGivesItsBarNoLength)
{
    ScrollView* view = ScrollView::create();
    scene->addChild(view);
    // View and content are both empty, so a plain visible-to-content ratio would be 0 / 0; the
    // length has to come out as 0 and the position must not be NaN.
    view->setInnerContainerSize(Size::ZERO);
    ASSERT_NE(view->getVerticalScrollBar(), nullptr);
    EXPECT_EQ(barLength(view->getVerticalScrollBar()), 0);
    EXPECT_FALSE(std::isnan(view->getVerticalScrollBar()->getPositionY()));
}

TEST_F(GLScrollView, theBarFadesAfterTheLastScrollAndTakesAWidth)
{
    ScrollView* view = viewOver(400);
    ScrollViewBar* bar = view->getVerticalScrollBar();
    ASSERT_NE(bar, nullptr);
    view->jumpToBottom();
    EXPECT_EQ(bar->getDisplayedOpacity(), 102);
    // After 0.1 s half of the opacity of 102 is gone; by 0.3 s nothing may be left.
    step(0.1f);
    EXPECT_NEAR(bar->getDisplayedOpacity(), 51, 1);
    step(0.1f);
    step(0.1f);
    EXPECT_EQ(bar->getDisplayedOpacity(), 0);

    const float fullWidth = bar->getWidth();
    EXPECT_FLOAT_EQ(fullWidth, 12);
    view->setScrollBarWidth(6);
    EXPECT_FLOAT_EQ(view->getScrollBarWidth(), 6);
    // The caps are told from the body by their content height of 6, the height of the cap picture.
    // Width 6 over a full 12 gives a scale of 0.5, taken without its sign so that a mirrored cap
    // passes too.
    for (Node* child : bar->getProtectedChildren())
    {
        if (child->getContentSize().height == 6)
        {
            EXPECT_FLOAT_EQ(std::abs(child->getScaleX()), 0.5f);
        }
    }

    // With auto-hide off the bar shows at once and stays.
    bar->setOpacity(200);
    view->setScrollBarAutoHideEnabled(false);
    EXPECT_EQ(bar->getDisplayedOpacity(), 200);
    view->jumpToTop();
    step(1);
    EXPECT_EQ(bar->getDisplayedOpacity(), 200);
}

TEST_F(GLScrollView, withoutBounceADragStopsAtTheEdgeAndReportsItOnce)
{
    ScrollView* view = viewOver(400);
    // Without inertia the lift at the end cannot start a throw, so isAutoScrolling would report
    // nothing but a bounce-back.
    view->setInertiaScrollEnabled(false);
    view->jumpToPercentVertical(50);
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -100);
    // Sideways motion of a vertical view is dropped.
    press(Vec2(120, 180));
    events.clear();
    move(Vec2(150, 120));
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, -160));
    EXPECT_EQ(events, (std::vector<int>{9, 4}));

    events.clear();
    // Another 60 points down would lead to -220; the container is held at -200, and code 0 joins
    // the events as the edge is reached.
    move(Vec2(150, 60));
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, -200));
    EXPECT_EQ(events, (std::vector<int>{9, 4, 0}));

    events.clear();
    // The container is already at the edge and cannot move, so the same drag reports no event at
    // all.
    move(Vec2(150, 30));
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, -200));
    EXPECT_TRUE(events.empty());
    lift(Vec2(150, 30));
    EXPECT_FALSE(view->isAutoScrolling());
}

TEST_F(GLScrollView, withBounceADragBeyondTheEdgeGoesAtHalfSpeedAndSpringsBack)
{
    ScrollView* view = viewOver(400);
    view->setBounceEnabled(true);
    press(Vec2(120, 150));
    events.clear();
    // This move begins at the edge, in bounds, and so counts in full: -200 - 40 = -240. The next
    // one begins out of bounds and counts half: -240 - 20 = -260.
    move(Vec2(120, 110));
    EXPECT_NEAR(view->getInnerContainerPosition().y, -240, 0.1f);
    EXPECT_EQ(events, (std::vector<int>{5, 9, 4, 0}));
    events.clear();
    move(Vec2(120, 70));
    EXPECT_NEAR(view->getInnerContainerPosition().y, -260, 0.1f);
    EXPECT_EQ(events, (std::vector<int>{5, 9, 4, 0}));

    // The finger rests before lifting, so only the bounce-back runs: 1 s, eased.
    advanceClock(600);
    lift(Vec2(120, 70));
    EXPECT_TRUE(view->isAutoScrolling());
    // Thirty steps are half of the second. The eased fraction there is 1 - 0.5^5 = 0.96875, so
    // about 58 of the 60 points have been made good.
    for (int i = 0; i < 30; ++i)
        step(1.0f / 60);
    EXPECT_NEAR(view->getInnerContainerPosition().y, -260 + 60 * kiln::tweenfunc::quintEaseOut(0.5f), 0.5f);
    // One step more than the remaining thirty leaves room for rounding in the summed times.
    for (int i = 0; i < 31 && view->isAutoScrolling(); ++i)
        step(1.0f / 60);
    EXPECT_FALSE(view->isAutoScrolling());
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -200);
}

TEST_F(GLScrollView, aQuickReleaseThrowsTheContentAndARestedOneDoesNot)
{
    // The content is this tall so that the throw, about 1867 points, ends well before an edge and
    // no braking disturbs the numbers.
    ScrollView* view = viewOver(20000);
    const float start = view->getInnerContainerPosition().y;
    press(Vec2(120, 60));
    advanceClock(10);
    move(Vec2(120, 100));
    advanceClock(10);
    move(Vec2(120, 140));
    advanceClock(10);
    lift(Vec2(120, 140));
    // 80 points over 0.03 s.
    const float velocity = 80 / 0.03f;
    // The fourth root of 2667 / 5 gives about 4.8 s. The distance is 0.7 * velocity, and the
    // easing spends most of it early: halfway through the time, nearly 97 % is covered.
    const float duration = std::sqrt(std::sqrt(velocity / 5));
    const float released = start + 80;
    ASSERT_TRUE(view->isAutoScrolling());
    const int halfway = static_cast<int>(std::lround(duration / 2 * 100));
    for (int i = 0; i < halfway; ++i)
        step(0.01f);
    const float fraction = kiln::tweenfunc::quintEaseOut(halfway * 0.01f / duration);
    EXPECT_NEAR(view->getInnerContainerPosition().y, released + 0.7f * velocity * fraction, 1);
    while (view->isAutoScrolling())
        step(0.01f);
    EXPECT_NEAR(view->getInnerContainerPosition().y, released + 0.7f * velocity, 0.5f);

    // Half a second of moves, however quick the last: no throw.
    view->jumpToTop();
    press(Vec2(120, 60));
    advanceClock(490);
    move(Vec2(120, 100));
    advanceClock(10);
    move(Vec2(120, 140));
    lift(Vec2(120, 140));
    EXPECT_FALSE(view->isAutoScrolling());
}

TEST_F(GLScrollView, anInertialScrollPastTheEdgeBrakes)
{
    ScrollView* view = viewOver(400);
    view->setBounceEnabled(true);
    // 80 percent down puts the container at -200 + 160 = -40. The drag adds 20, so the throw
    // starts 20 points short of the bottom edge.
    view->jumpToPercentVertical(80);
    press(Vec2(120, 60));
    advanceClock(10);
    move(Vec2(120, 80));
    advanceClock(10);
    lift(Vec2(120, 80));
    ASSERT_TRUE(view->isAutoScrolling());
    // Unbraked, the throw would carry 0.7 x 2000 = 1400 points; braked, it
    // stays close to the edge and comes back.
    float furthest = 0;
    // The cap of 600 steps, ten seconds, keeps a scroll that never settles from hanging the test;
    // the check after the loop then fails.
    for (int i = 0; i < 600 && view->isAutoScrolling(); ++i)
    {
        step(1.0f / 60);
        furthest = std::max(furthest, view->getInnerContainerPosition().y);
    }
    EXPECT_GT(furthest, 0);
    EXPECT_LT(furthest, 100);
    EXPECT_FALSE(view->isAutoScrolling());
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, 0);
}

TEST_F(GLScrollView, jumpsAndTimedScrollsReachTheirDestinations)
{
    // Content 300 wide and 400 high in a 200 by 200 view: x can run from -100 to 0 and y from -200
    // to 0.
    ScrollView* view = viewOver(400, 300);
    view->jumpToBottomRight();
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, -200)) << "only a two-way view jumps to a corner";
    view->jumpToRight();
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, -200)) << "a vertical view keeps its x";

    view->setDirection(ScrollView::Direction::BOTH);
    view->jumpToRight();
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(-100, -200));
    view->jumpToBottomLeft();
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, 0));
    // Percentages count from the left and from the top: x is -100 * 0.5 = -50, y is -200 + 200 *
    // 0.25 = -150.
    view->jumpToPercentBothDirection(Vec2(50, 25));
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(-50, -150));

    // Without attenuation the scroll is linear, so half the time lands exactly midway between
    // (-50, -150) and (-100, -200).
    view->scrollToTopRight(0.5f, false);
    step(0.25f);
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(-75, -175));
    step(0.25f);
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(-100, -200));
    EXPECT_FALSE(view->isAutoScrolling());

    // No time: there at once.
    view->scrollToBottomLeft(0, true);
    step(0.01f);
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, 0));
    EXPECT_FALSE(view->isAutoScrolling());
}

TEST_F(GLScrollView, aDragThatBeginsOnAButtonStaysWithItUntilItTravelsFarEnough)
{
    ScrollView* view = viewOver(400);
    view->setInertiaScrollEnabled(false);
    Widget* button = Widget::create();
    button->setTouchEnabled(true);
    button->setContentSize(Size(100, 100));
    button->setAnchorPoint(Vec2::ZERO);
    // This is a place in the content. With the container at -200 the button's lower edge is 50
    // above the view's, which puts the press below on the button.
    button->setPosition(Vec2(50, 250));
    view->addChild(button);
    std::vector<int> buttonEvents;
    button->addTouchEventListener(
        [&buttonEvents](kiln::Ref*, Widget::TouchEventType type) { buttonEvents.push_back(static_cast<int>(type)); });

    const float threshold = pointsForInches(0.04375f);
    press(Vec2(120, 120));
    EXPECT_TRUE(button->isHighlighted());
    move(Vec2(120, 120 + threshold * 0.8f));
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -200);

    // Once the threshold is passed the view takes the drag over, but it moves by this step alone,
    // 1.5 - 0.8 = 0.7 thresholds; the part travelled earlier is not caught up.
    move(Vec2(120, 120 + threshold * 1.5f));
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_NEAR(view->getInnerContainerPosition().y, -200 + threshold * 0.7f, 1e-3);
    lift(Vec2(120, 120 + threshold * 1.5f));
    // Began, two moves, then cancelled: the button was left.
    EXPECT_EQ(buttonEvents, (std::vector<int>{0, 1, 1, 3}));
}

TEST_F(GLScrollView, nothingIsDrawnOutsideTheView)
{
    ScrollView* view = viewOver(400);
    view->setScrollBarEnabled(false);
    kiln::LayerColor* red = kiln::LayerColor::create(kiln::Color4B(255, 0, 0, 255), 600, 600);
    // With the container at y -200 the layer spans -200 to 400 across and -300 to 300 up in the
    // view's coordinates. It overhangs every side, so clipping alone can keep the outer probes
    // from being red.
    red->setPosition(Vec2(-200, -100));
    view->addChild(red);
    draw();
    auto isRed = [](int x, int y) {
        const std::vector<uint8_t> pixel = readPixel(x, y);
        return pixel[0] > 200 && pixel[1] < 50;
    };
    EXPECT_TRUE(isRed(30, 30));
    EXPECT_TRUE(isRed(210, 210));
    EXPECT_FALSE(isRed(10, 120));
    EXPECT_FALSE(isRed(230, 120));
    EXPECT_FALSE(isRed(120, 10));
    EXPECT_FALSE(isRed(120, 230));
}
