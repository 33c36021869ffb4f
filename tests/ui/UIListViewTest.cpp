/*
 * Drives a list view through simulated touches and stepped frames, and checks where its items and
 * inner container end up. The fixture fills a list, adds it to the scene and refreshes it, so
 * boundaries are laid out before a test reads them or touches the screen. Item boundaries are in
 * the inner container's coordinates with y upward; adding the container's position gives view
 * coordinates, and 20 more gives the screen. After a change of margin the list has to be refreshed
 * again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/ObjectFactory.h"
#include "ui/ScrollViewGLFixture.h"
#include "ui/UIListView.h"

using kiln::Size;
using kiln::Vec2;
using kiln::ui::ListView;
using kiln::ui::Widget;

namespace {

class GLListView : public kiln::testing::GLScrollView
{
protected:
    // A 200-wide list at (20, 20) of the given height, its items of the given
    // extents along the scrolling axis and 200 across, touchable.
    ListView* listOf(const std::vector<float>& extents, float viewHeight = 200,
                     ListView::Direction direction = ListView::Direction::VERTICAL)
    {
        ListView* list = ListView::create();
        list->setDirection(direction);
        list->setContentSize(Size(200, viewHeight));
        list->setPosition(Vec2(20, 20));
        for (float extent : extents)
        {
            Widget* item = Widget::create();
            item->setTouchEnabled(true);
            item->setContentSize(direction == ListView::Direction::VERTICAL ? Size(200, extent) : Size(extent, 200));
            list->pushBackCustomItem(item);
        }
        // Keeps the raw event numbers in order of arrival, so a completed selection, {0, 1}, can
        // be told from one that only began, {0}.
        list->addEventListener(
            [this](kiln::Ref*, ListView::EventType type) { selections.push_back(static_cast<int>(type)); });
        scene->addChild(list);
        list->refreshView();
        return list;
    }

    void tap(Vec2 at)
    {
        press(at);
        lift(at);
    }

    std::vector<int> selections;
};

} // namespace

TEST_F(GLListView, itemsStackFromTheTopAMarginApart)
{
    // Items and margins need 40 + 50 + 60 + 20 = 170, less than the view, so the container keeps
    // the view's 300. Item 0 covers 300 to 260; after a gap of 10, item 1 covers 250 to 200 and
    // item 2 190 to 130.
    ListView* list = listOf({40, 50, 60}, 300);
    list->setItemsMargin(10);
    list->refreshView();
    EXPECT_EQ(list->getDescription(), "ListView");
    EXPECT_FLOAT_EQ(list->getInnerContainerSize().height, 300);
    EXPECT_FLOAT_EQ(list->getItem(0)->getTopBoundary(), 300);
    EXPECT_FLOAT_EQ(list->getItem(1)->getTopBoundary(), 250);
    EXPECT_FLOAT_EQ(list->getItem(2)->getTopBoundary(), 190);
    EXPECT_FLOAT_EQ(list->getItem(2)->getBottomBoundary(), 130);

    ListView* empty = listOf({});
    empty->setItemsMargin(10);
    empty->refreshView();
    EXPECT_TRUE(empty->getInnerContainerSize().equals(Size(200, 200)));
    EXPECT_EQ(empty->getTopmostItemInCurrentView(), nullptr);

    auto* made = dynamic_cast<ListView*>(kiln::ObjectFactory::getInstance()->createObject("ListView"));
    ASSERT_NE(made, nullptr);
}

TEST_F(GLListView, theSelectedIndexFollowsInsertionsAndRemovals)
{
    ListView* list = listOf({50, 50, 50});
    // Item 2 spans 50 to 100 of the view, 70 to 120 on the screen.
    tap(Vec2(120, 90));
    EXPECT_EQ(list->getCurSelectedIndex(), 2);
    EXPECT_EQ(selections, (std::vector<int>{0, 1}));

    // The index follows the selected item: 3 after an insertion before it, 2 again once the
    // newcomer goes. Removing the selected item itself gives -1; the selection does not pass to a
    // neighbour.
    list->insertCustomItem(Widget::create(), 0);
    EXPECT_EQ(list->getCurSelectedIndex(), 3);
    list->removeItem(0);
    EXPECT_EQ(list->getCurSelectedIndex(), 2);
    list->removeItem(2);
    EXPECT_EQ(list->getCurSelectedIndex(), -1);
    EXPECT_EQ(list->getItems().size(), 2);

    // Outside 0 to the count: refused, the list unchanged.
    for (int64_t index : {int64_t(-1), int64_t(3)})
    {
        list->insertCustomItem(Widget::create(), index);
        EXPECT_EQ(list->getItems().size(), 2) << "index " << index;
    }
    // An index equal to the count is valid and appends, whereas removing at 7, past the end,
    // changes nothing.
    list->insertCustomItem(Widget::create(), 2);
    EXPECT_EQ(list->getItems().size(), 3);
    list->removeItem(7);
    EXPECT_EQ(list->getItems().size(), 3);
    list->removeAllItems();
    EXPECT_EQ(list->getItems().size(), 0);
}

TEST_F(GLListView, aTouchThatBecomesAScrollSelectsNothingAtItsEnd)
{
    // Six items make 300 in a view of 200, so the container starts at -100. Inertia is off so that
    // the final position comes from the drag alone.
    ListView* list = listOf({50, 50, 50, 50, 50, 50});
    list->setInertiaScrollEnabled(false);
    press(Vec2(120, 90));
    move(Vec2(120, 120));
    move(Vec2(120, 150));
    lift(Vec2(120, 150));
    EXPECT_EQ(selections, (std::vector<int>{0}));
    EXPECT_GT(list->getInnerContainerPosition().y, -100);
}

TEST_F(GLListView, centreSnappingGlidesTheNearestItemToTheMiddle)
{
    ListView* list = listOf({80, 80, 80, 80, 80});
    ASSERT_FLOAT_EQ(list->getInnerContainerPosition().y, -200);
    // Item centres lie at 360, 280, ...; under the view's centre is 300.
    list->setMagneticType(ListView::MagneticType::CENTER);
    // Item 1 at 280 is 20 from the view's centre, item 0 is 60 away. Centring item 1 takes y = 100
    // - 280 = -180, and setting the type is enough to start the glide.
    EXPECT_TRUE(list->isAutoScrolling());
    // The limit of 61 frames turns a glide that never ends into a failed check instead of a hung
    // test.
    for (int i = 0; i < 61 && list->isAutoScrolling(); ++i)
        step(1.0f / 60);
    EXPECT_FALSE(list->isAutoScrolling());
    EXPECT_NEAR(list->getInnerContainerPosition().y, -180, 1e-3);
    EXPECT_EQ(list->getCenterItemInCurrentView(), list->getItem(1));

    // The first item may reach the centre: the bounds make room for it.
    list->jumpToItem(0, Vec2::ANCHOR_MIDDLE, Vec2::ANCHOR_MIDDLE);
    // 100 - 360 = -260, which is beyond the -200 where the content's top meets the view's top.
    EXPECT_NEAR(list->getInnerContainerPosition().y, -260, 1e-3);

    // A slow drag, released after a rest, snaps again.
    press(Vec2(120, 100));
    move(Vec2(120, 130));
    advanceClock(600);
    lift(Vec2(120, 130));
    EXPECT_TRUE(list->isAutoScrolling());
    for (int i = 0; i < 61 && list->isAutoScrolling(); ++i)
        step(1.0f / 60);
    Widget* centre = list->getCenterItemInCurrentView();
    ASSERT_NE(centre, nullptr);
    EXPECT_NEAR((centre->getTopBoundary() + centre->getBottomBoundary()) / 2 + list->getInnerContainerPosition().y,
                100, 0.1f);
}

TEST_F(GLListView, bothEndsSnappingLandsAnUpwardFlingOnTheBottomEdge)
{
    ListView* list = listOf({50, 50, 50, 50, 50, 50, 50, 50, 50, 50});
    list->setMagneticType(ListView::MagneticType::BOTH_END);
    for (int i = 0; i < 61 && list->isAutoScrolling(); ++i)
        step(1.0f / 60);
    // The content is 500 high, so the list starts at 200 - 500 = -300. The drag covers only 17
    // points; a final y above -200 therefore shows that the glide carried the list on.
    press(Vec2(120, 60));
    advanceClock(10);
    move(Vec2(120, 77));
    advanceClock(10);
    lift(Vec2(120, 77));
    ASSERT_TRUE(list->isAutoScrolling());
    for (int i = 0; i < 600 && list->isAutoScrolling(); ++i)
        step(1.0f / 60);
    const float innerY = list->getInnerContainerPosition().y;
    EXPECT_GT(innerY, -200);
    bool onTheEdge = false;
    // A boundary plus the container's y is a height in the view, so 0 means the bottom edge.
    for (Widget* item : list->getItems())
        onTheEdge = onTheEdge || std::abs(item->getBottomBoundary() + innerY) < 0.01f;
    EXPECT_TRUE(onTheEdge) << "inner y " << innerY;
}

TEST_F(GLListView, edgeItemQueriesFollowTheDirection)
{
    ListView* row = listOf({100, 100, 100}, 200, ListView::Direction::HORIZONTAL);
    // The vertical query gives null in a row even with items in view. Items 0 and 1 fill 0 to 200;
    // item 2 starts where the view ends.
    EXPECT_EQ(row->getTopmostItemInCurrentView(), nullptr);
    EXPECT_EQ(row->getLeftmostItemInCurrentView(), row->getItem(0));
    EXPECT_EQ(row->getRightmostItemInCurrentView(), row->getItem(1));
    EXPECT_FLOAT_EQ(row->getInnerContainerSize().width, 300);
}
