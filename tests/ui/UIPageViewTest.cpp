/*
 * Checks how a page view picks, reaches and reports its current page, and how its dots, page list
 * and page sizes keep up. Pages are as wide as the view, so page n rests at an inner x of -200 * n
 * in the 200-wide views of the fixture. Touch tests press, move and lift with the clock advanced
 * between the steps, because the release speed decides between turning a page and settling on the
 * nearest. They then step frames until the scroll stops, and only after that read the resting
 * position.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/ObjectFactory.h"
#include "ui/ScrollViewGLFixture.h"
#include "ui/UILayoutComponent.h"
#include "ui/UIPageView.h"
#include "ui/UIPageViewIndicator.h"

using kiln::Node;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::Layout;
using kiln::ui::PageView;
using kiln::ui::PageViewIndicator;
using kiln::ui::Widget;

namespace {

class GLPageView : public kiln::testing::GLScrollView
{
protected:
    // A 200 x 200 view at (20, 20) with the given number of layout pages.
    PageView* pagesOf(int count)
    {
        PageView* view = PageView::create();
        view->setContentSize(Size(200, 200));
        view->setPosition(Vec2(20, 20));
        for (int i = 0; i < count; ++i)
            view->addPage(Layout::create());
        scene->addChild(view);
        view->refreshView();
        return view;
    }

    // A swipe of two 30-point steps 10 ms apart: 2000 points a second.
    void swipe(float direction)
    {
        // A direction of -1 moves the finger left and leads to the next page, 1 to the previous
        // one. The end points 60 and 180 stay within the view, which covers 20 to 220 on the
        // screen.
        press(Vec2(120, 120));
        advanceClock(10);
        move(Vec2(120 + direction * 30, 120));
        advanceClock(10);
        move(Vec2(120 + direction * 60, 120));
        advanceClock(10);
        lift(Vec2(120 + direction * 60, 120));
    }

    // Runs at most 600 frames, ten seconds of stepped time. A failed assertion leaves only this
    // helper, so the calling test still goes on to its own checks.
    void settle(PageView* view)
    {
        for (int i = 0; i < 600 && view->isAutoScrolling(); ++i)
            step(1.0f / 60);
        ASSERT_FALSE(view->isAutoScrolling());
    }
};

} // namespace

TEST_F(GLPageView, aNewViewIsAHorizontalCentreSnappingListWithoutBarsOrIndicator)
{
    PageView* view = PageView::create();
    EXPECT_EQ(view->getDescription(), "PageView");
    EXPECT_EQ(view->getDirection(), PageView::Direction::HORIZONTAL);
    EXPECT_EQ(view->getMagneticType(), PageView::MagneticType::CENTER);
    EXPECT_FALSE(view->isScrollBarEnabled());
    EXPECT_EQ(view->getHorizontalScrollBar(), nullptr);
    EXPECT_EQ(view->getIndicator(), nullptr);
    EXPECT_EQ(view->getCurrentPageIndex(), -1);

    // The size is set before the page is added, so the page takes it on joining the list.
    view->setContentSize(Size(400, 300));
    Layout* page = Layout::create();
    view->addPage(page);
    EXPECT_TRUE(page->getContentSize().equals(Size(400, 300)));

    auto* made = dynamic_cast<PageView*>(kiln::ObjectFactory::getInstance()->createObject("PageView"));
    ASSERT_NE(made, nullptr);
}

TEST_F(GLPageView, aFastSwipeTurnsOnePageAndASlowReleaseSettlesOnTheNearer)
{
    PageView* view = pagesOf(5);
    // This jump is immediate: the position is checked without stepping a frame.
    view->setCurrentPageIndex(1);
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().x, -200);
    EXPECT_EQ(view->getCurrentPageIndex(), 1);

    swipe(-1);
    // The index changes at the release, before the glide to the new page has run.
    EXPECT_EQ(view->getCurrentPageIndex(), 2);
    settle(view);
    EXPECT_NEAR(view->getInnerContainerPosition().x, -400, 1e-3);
    EXPECT_EQ(view->getCurPageIndex(), 2);

    swipe(1);
    settle(view);
    EXPECT_NEAR(view->getInnerContainerPosition().x, -200, 1e-3);

    // The last page stays the last.
    view->setCurrentPageIndex(4);
    swipe(-1);
    settle(view);
    EXPECT_NEAR(view->getInnerContainerPosition().x, -800, 1e-3);
    EXPECT_EQ(view->getCurPageIndex(), 4);

    // Dragged 70 points toward page 3 and released after a rest: back to 4.
    press(Vec2(150, 120));
    move(Vec2(185, 120));
    move(Vec2(220, 120));
    advanceClock(600);
    lift(Vec2(220, 120));
    settle(view);
    EXPECT_NEAR(view->getInnerContainerPosition().x, -800, 1e-3);
    // Past the middle (130 points): on to page 3.
    press(Vec2(40, 120));
    move(Vec2(105, 120));
    move(Vec2(170, 120));
    advanceClock(600);
    lift(Vec2(170, 120));
    settle(view);
    EXPECT_NEAR(view->getInnerContainerPosition().x, -600, 1e-3);
    EXPECT_EQ(view->getCurPageIndex(), 3);
}

TEST_F(GLPageView, aFastReleaseBeforeTheContentEverMovedSettles)
{
    PageView* view = pagesOf(3);
    ASSERT_EQ(view->getCurrentPageIndex(), -1);
    // Each move has a point outside the view, so only the release is
    // sampled: 20 points in 10 ms, fast enough to turn.
    press(Vec2(120, 120));
    advanceClock(10);
    move(Vec2(250, 120));
    advanceClock(10);
    move(Vec2(200, 120));
    advanceClock(10);
    lift(Vec2(180, 120));
    // With no current page to turn from, the fast release leaves the index at -1, and the view
    // settles on the first page at x = 0.
    EXPECT_EQ(view->getCurrentPageIndex(), -1);
    settle(view);
    EXPECT_NEAR(view->getInnerContainerPosition().x, 0, 1e-3);
}

TEST_F(GLPageView, theDotsFollowThePageListAndTheCurrentPage)
{
    PageView* view = pagesOf(3);
    view->setIndicatorEnabled(true);
    PageViewIndicator* indicator = view->getIndicator();
    ASSERT_NE(indicator, nullptr);
    // Half the width and a tenth of the height: 200 * 0.5 and 200 * 0.1. The vertical direction
    // swaps the two.
    EXPECT_TRUE(view->getIndicatorPosition().equals(Vec2(100, 20)));
    EXPECT_EQ(indicator->getIndexNodes().size(), 0) << "the dots follow changes of the page list only";
    EXPECT_FALSE(indicator->getCurrentIndexNode()->isVisible());

    // Fills in the dots by hand, since enabling the indicator made none for the three existing
    // pages.
    indicator->reset(3);
    ASSERT_EQ(indicator->getIndexNodes().size(), 3);
    EXPECT_FLOAT_EQ(indicator->getIndexNodes().at(0)->getContentSize().width, 32);
    // Dots 32 wide with 23 between them have centres 32 + 23 = 55 apart, and the row is centred on
    // 0.
    EXPECT_FLOAT_EQ(indicator->getIndexNodes().at(0)->getPositionX(), -55);
    EXPECT_FLOAT_EQ(indicator->getIndexNodes().at(1)->getPositionX(), 0);
    EXPECT_FLOAT_EQ(indicator->getIndexNodes().at(2)->getPositionX(), 55);
    EXPECT_TRUE(indicator->getCurrentIndexNode()->isVisible());

    view->addPage(Layout::create());
    EXPECT_EQ(indicator->getIndexNodes().size(), 4);
    view->setCurrentPageIndex(2);
    EXPECT_TRUE(indicator->getCurrentIndexNode()->getPosition().equals(indicator->getIndexNodes().at(2)->getPosition()));

    view->setDirection(PageView::Direction::VERTICAL);
    EXPECT_TRUE(view->getIndicatorPosition().equals(Vec2(20, 100)));
    // Pages run downward in a vertical view, so the first dot is the highest.
    EXPECT_GT(indicator->getIndexNodes().at(0)->getPositionY(), indicator->getIndexNodes().at(1)->getPositionY());

    view->setIndicatorEnabled(false);
    EXPECT_EQ(view->getIndicator(), nullptr);
}

TEST_F(GLPageView, pagesAreReadPerViewAndOnlyAsLayouts)
{
    PageView* first = pagesOf(2);
    PageView* second = pagesOf(3);
    // Held as a reference across the second view's call: a list shared between views would show 3
    // pages here.
    kiln::Vector<Layout*>& firstPages = first->getPages();
    EXPECT_EQ(second->getPages().size(), 3);
    EXPECT_EQ(firstPages.size(), 2) << "another view's call leaves these pages alone";

    EXPECT_EQ(first->getPage(-1), nullptr);
    EXPECT_EQ(first->getPage(2), nullptr);
    EXPECT_EQ(first->getPage(1), first->getItem(1));
    // The plain widget joins the items but is not counted as a page, so there are 3 items and 2
    // pages from here on.
    first->addPage(Widget::create());
    EXPECT_EQ(first->getPage(2), nullptr) << "not a layout";
    EXPECT_EQ(first->getPages().size(), 2);

    // Index 9 is past the end, so the insertion is refused and the item count stays 3.
    first->insertPage(Layout::create(), 9);
    EXPECT_EQ(first->getItems().size(), 3);
}

TEST_F(GLPageView, aPageViewSizedByItsComponentSizesItsPages)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(400, 300));
    scene->addChild(parent);
    PageView* view = PageView::create();
    parent->addChild(view);
    Layout* page = Layout::create();
    // The page joins before the view has its final size, so the check below covers resizing of
    // existing pages: half of 400 x 300 is 200 x 150.
    view->addPage(page);
    auto* component = kiln::ui::LayoutComponent::bindLayoutComponent(view);
    component->setPercentWidthEnabled(true);
    component->setPercentHeightEnabled(true);
    component->setPercentContentSize(Vec2(0.5f, 0.5f));
    component->refreshLayout();
    EXPECT_TRUE(view->getContentSize().equals(Size(200, 150)));
    EXPECT_TRUE(page->getContentSize().equals(Size(200, 150)));
}
