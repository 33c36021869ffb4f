/*
 * Runs the linear and relative layout passes on small trees and compares the positions with values
 * worked out by hand. A test makes a Layout of one type, adds sized widgets, edits the layout
 * parameter they then carry through linear() or relative(), and calls forceDoLayout() before
 * reading positions. The relative tests also cover sibling names that are declared late, unknown
 * or circular. y grows upwards, so the top of a layout lies at its height.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/Node.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "support/TestDirector.h"
#include "ui/UILayout.h"
#include "ui/UILayoutManager.h"
#include "ui/UILinearLayoutParameter.h"
#include "ui/UIRelativeLayoutParameter.h"
#include "ui/UIWidget.h"

using kiln::Node;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::Layout;
using kiln::ui::LinearLayoutParameter;
using kiln::ui::Margin;
using kiln::ui::RelativeLayoutParameter;
using kiln::ui::Widget;

typedef LinearLayoutParameter::LinearGravity Gravity;
typedef RelativeLayoutParameter::RelativeAlign Align;

namespace {

::testing::AssertionResult at(Widget* widget, Vec2 expected)
{
    const Vec2 actual = widget->getPosition();
    // Positions are float sums, so they are compared with a small tolerance rather than exactly.
    if (actual.fuzzyEquals(expected, 1e-4f))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << "), expected (" << expected.x
                                         << ", " << expected.y << ")";
}

// Layouts need a director (and its renderer) but no GL: the passes run by
// hand through forceDoLayout.
class LayoutManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { kiln::testing::TestDirector::install(); }

    // No test retains its layouts, so clearing the pool lets them go, and this happens before the
    // director they need is destroyed.
    void TearDown() override
    {
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::Director::destroyInstance();
    }

    static Layout* container(Layout::Type type, Size size)
    {
        Layout* layout = Layout::create();
        layout->setLayoutType(type);
        layout->setContentSize(size);
        return layout;
    }

    // ignoreContentAdaptWithSize(false) comes first so that the widget keeps the given size
    // instead of adapting to its content. With the default anchor (0, 0) the position a test reads
    // is the lower left corner.
    static Widget* child(Layout* layout, Size size, Vec2 anchor = Vec2::ZERO)
    {
        Widget* widget = Widget::create();
        widget->ignoreContentAdaptWithSize(false);
        widget->setContentSize(size);
        widget->setAnchorPoint(anchor);
        layout->addChild(widget);
        return widget;
    }

    // The cast is unchecked. It holds for a widget still carrying the linear parameter that a
    // vertical or horizontal layout supplies, not for one in a relative layout or with a replaced
    // parameter.
    static LinearLayoutParameter* linear(Widget* widget)
    {
        return static_cast<LinearLayoutParameter*>(widget->getLayoutParameter());
    }

    // Same precondition as linear(), for children of a RELATIVE layout.
    static RelativeLayoutParameter* relative(Widget* widget)
    {
        return static_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
    }
};

// The running edge starts at the layout's height and drops by top margin and height: 100 - 0 - 10
// = 90, 90 - 5 - 10 = 75, 75 - 5 - 10 = 60. The last widget lands at 60 - 10 = 50, which shows
// that the two nodes in between took no room.
TEST_F(LayoutManagerTest, aVerticalPassStacksFromTheTopAndOnlyLeadingMarginsMoveAChild)
{
    Layout* layout = container(Layout::Type::VERTICAL, Size(100, 100));
    std::vector<Widget*> widgets;
    const float topMargins[] = {0, 5, 5};
    for (float top : topMargins)
    {
        Widget* widget = child(layout, Size(20, 10));
        linear(widget)->setMargin(Margin(0, top, 0, 0));
        widgets.push_back(widget);
    }
    // Neither a plain node nor a widget with another kind of parameter
    // moves the running edge.
    layout->addChild(Node::create());
    Widget* relativeOne = child(layout, Size(20, 10));
    relativeOne->setLayoutParameter(RelativeLayoutParameter::create());
    relativeOne->setPosition(Vec2(7, 7));
    Widget* last = child(layout, Size(20, 10));
    linear(last)->setMargin(Margin(3, 0, 0, 0));

    layout->forceDoLayout();
    EXPECT_TRUE(at(widgets[0], Vec2(0, 90)));
    EXPECT_TRUE(at(widgets[1], Vec2(0, 75)));
    EXPECT_TRUE(at(widgets[2], Vec2(0, 60)));
    EXPECT_TRUE(at(relativeOne, Vec2(7, 7)));
    EXPECT_TRUE(at(last, Vec2(3, 50)));
}

// The first widget ends at 20, and its right margin 2 adds to the second's left margin 4: 20 + 2 +
// 4 = 26. Both hang from the top edge, at 40 - 10 = 30.
TEST_F(LayoutManagerTest, aHorizontalPassRunsFromTheLeftAndTheRightMarginOnlyPushesTheNext)
{
    Layout* layout = container(Layout::Type::HORIZONTAL, Size(100, 40));
    Widget* first = child(layout, Size(20, 10));
    linear(first)->setMargin(Margin(0, 0, 2, 0));
    Widget* second = child(layout, Size(20, 10));
    linear(second)->setMargin(Margin(4, 0, 0, 0));

    layout->forceDoLayout();
    EXPECT_TRUE(at(first, Vec2(0, 30)));
    EXPECT_TRUE(at(second, Vec2(26, 30)));
}

// Gravity acts across the stacking direction, so BOTTOM in a vertical layout and RIGHT in a
// horizontal one give the same as NONE. The left and top margins count whatever the side: vertical
// RIGHT is 100 - 10 + 3 = 93, and horizontal CENTER_VERTICAL is 25 - 2 = 23.
TEST_F(LayoutManagerTest, gravityPlacesAChildAcrossTheLayoutsDirection)
{
    // A 20 x 10 child anchored at its centre with margin left 3, top 2, in a
    // 100 x 50 layout.
    const struct
    {
        Layout::Type type;
        Gravity gravity;
        Vec2 expected;
    } cases[] = {
        {Layout::Type::VERTICAL, Gravity::NONE, Vec2(13, 43)},
        {Layout::Type::VERTICAL, Gravity::LEFT, Vec2(13, 43)},
        {Layout::Type::VERTICAL, Gravity::BOTTOM, Vec2(13, 43)},
        {Layout::Type::VERTICAL, Gravity::RIGHT, Vec2(93, 43)},
        {Layout::Type::VERTICAL, Gravity::CENTER_HORIZONTAL, Vec2(53, 43)},
        {Layout::Type::HORIZONTAL, Gravity::NONE, Vec2(13, 43)},
        {Layout::Type::HORIZONTAL, Gravity::TOP, Vec2(13, 43)},
        {Layout::Type::HORIZONTAL, Gravity::RIGHT, Vec2(13, 43)},
        // Lowered by its top margin, as every child of the pass.
        {Layout::Type::HORIZONTAL, Gravity::BOTTOM, Vec2(13, 3)},
        {Layout::Type::HORIZONTAL, Gravity::CENTER_VERTICAL, Vec2(13, 23)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " gravity " +
                     std::to_string(static_cast<int>(c.gravity)));
        Layout* layout = container(c.type, Size(100, 50));
        Widget* widget = child(layout, Size(20, 10), Vec2(0.5f, 0.5f));
        linear(widget)->setMargin(Margin(3, 2, 0, 0));
        linear(widget)->setGravity(c.gravity);
        layout->forceDoLayout();
        EXPECT_TRUE(at(widget, c.expected));
    }
}

// Four different margins show which one was applied. A side uses the margin facing it, so the
// right gives 90 - 3 = 87 and the bottom 5 + 4 = 9; a centred axis takes none and stays at 50 or
// 25.
TEST_F(LayoutManagerTest, parentAlignmentsPlaceAgainstTheLayoutWithTheirMargins)
{
    // A 20 x 10 child anchored at its centre, margin (1, 2, 3, 4), in a
    // 100 x 50 layout: x is 10, 50 or 90 and y 45, 25 or 5 before margins.
    const struct
    {
        Align align;
        Vec2 expected;
    } cases[] = {
        {Align::NONE, Vec2(11, 43)},
        {Align::PARENT_TOP_LEFT, Vec2(11, 43)},
        {Align::PARENT_TOP_CENTER_HORIZONTAL, Vec2(50, 43)},
        {Align::PARENT_TOP_RIGHT, Vec2(87, 43)},
        {Align::PARENT_LEFT_CENTER_VERTICAL, Vec2(11, 25)},
        {Align::CENTER_IN_PARENT, Vec2(50, 25)},
        {Align::PARENT_RIGHT_CENTER_VERTICAL, Vec2(87, 25)},
        {Align::PARENT_LEFT_BOTTOM, Vec2(11, 9)},
        {Align::PARENT_BOTTOM_CENTER_HORIZONTAL, Vec2(50, 9)},
        {Align::PARENT_RIGHT_BOTTOM, Vec2(87, 9)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.align));
        Layout* layout = container(Layout::Type::RELATIVE, Size(100, 50));
        Widget* widget = child(layout, Size(20, 10), Vec2(0.5f, 0.5f));
        relative(widget)->setMargin(Margin(1, 2, 3, 4));
        relative(widget)->setAlign(c.align);
        layout->forceDoLayout();
        EXPECT_TRUE(at(widget, c.expected));
    }
}

// The child is placed by its lower left corner, so some alignments subtract its own size: LEFT_OF
// gives x = 80 - 20 = 60, TOPALIGN y = 110 - 10 = 100, RIGHTALIGN x = 120 - 20 = 100. Centring
// halves the difference in size: 80 + (40 - 20) / 2 = 90.
TEST_F(LayoutManagerTest, siblingAlignmentsPlaceAgainstTheNamedWidget)
{
    // The sibling R, 40 x 20, is centred in a 200 x 200 layout: left 80,
    // right 120, bottom 90, top 110. The 20 x 10 child has no margins.
    const struct
    {
        Align align;
        Vec2 expected;
    } cases[] = {
        {Align::LOCATION_ABOVE_LEFTALIGN, Vec2(80, 110)},
        {Align::LOCATION_ABOVE_CENTER, Vec2(90, 110)},
        {Align::LOCATION_ABOVE_RIGHTALIGN, Vec2(100, 110)},
        {Align::LOCATION_LEFT_OF_TOPALIGN, Vec2(60, 100)},
        {Align::LOCATION_LEFT_OF_CENTER, Vec2(60, 95)},
        {Align::LOCATION_LEFT_OF_BOTTOMALIGN, Vec2(60, 90)},
        {Align::LOCATION_RIGHT_OF_TOPALIGN, Vec2(120, 100)},
        {Align::LOCATION_RIGHT_OF_CENTER, Vec2(120, 95)},
        {Align::LOCATION_RIGHT_OF_BOTTOMALIGN, Vec2(120, 90)},
        {Align::LOCATION_BELOW_LEFTALIGN, Vec2(80, 80)},
        {Align::LOCATION_BELOW_CENTER, Vec2(90, 80)},
        {Align::LOCATION_BELOW_RIGHTALIGN, Vec2(100, 80)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.align));
        Layout* layout = container(Layout::Type::RELATIVE, Size(200, 200));
        Widget* reference = child(layout, Size(40, 20));
        relative(reference)->setAlign(Align::CENTER_IN_PARENT);
        // Siblings are linked by name: this string must match the one passed to
        // setRelativeToWidgetName() below.
        relative(reference)->setRelativeName("r");
        Widget* widget = child(layout, Size(20, 10));
        relative(widget)->setAlign(c.align);
        relative(widget)->setRelativeToWidgetName("r");
        layout->forceDoLayout();
        EXPECT_TRUE(at(reference, Vec2(80, 90)));
        EXPECT_TRUE(at(widget, c.expected));
    }
}

// The dependent child is added before the widget it names, so a first walk in child order meets it
// while "a" has no position yet. Once "a" stands at y = 100 - 10 = 90, the child goes below it at
// 90 - 10 - 3 = 77.
TEST_F(LayoutManagerTest, aChainDeclaredInReverseIsResolvedInLaterSweeps)
{
    Layout* layout = container(Layout::Type::RELATIVE, Size(100, 100));
    Widget* below = child(layout, Size(20, 10));
    relative(below)->setAlign(Align::LOCATION_BELOW_LEFTALIGN);
    relative(below)->setRelativeToWidgetName("a");
    relative(below)->setMargin(Margin(0, 3, 0, 0));
    Widget* anchor = child(layout, Size(20, 10));
    relative(anchor)->setAlign(Align::PARENT_TOP_LEFT);
    relative(anchor)->setRelativeName("a");

    layout->forceDoLayout();
    EXPECT_TRUE(at(anchor, Vec2(0, 90)));
    EXPECT_TRUE(at(below, Vec2(0, 77)));
    // The flag can still be read after the pass, and tells a placed widget from one that was left
    // where it was.
    EXPECT_TRUE(relative(below)->_put);
}

// With no widget by that name the reference point is (0, 0), and the child's size and anchor do
// not count either. What remains are the margins: ABOVE_RIGHTALIGN moves left by the right margin
// 3 and up by the bottom margin 4, while a centred axis stays at 0.
TEST_F(LayoutManagerTest, anUnknownSiblingPlacesAtTheOriginMovedByTheMargins)
{
    const struct
    {
        Align align;
        Vec2 expected;
    } cases[] = {
        {Align::LOCATION_ABOVE_LEFTALIGN, Vec2(1, 4)},
        {Align::LOCATION_ABOVE_RIGHTALIGN, Vec2(-3, 4)},
        {Align::LOCATION_LEFT_OF_TOPALIGN, Vec2(-3, -2)},
        {Align::LOCATION_RIGHT_OF_CENTER, Vec2(1, 0)},
        {Align::LOCATION_BELOW_CENTER, Vec2(0, -2)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.align));
        Layout* layout = container(Layout::Type::RELATIVE, Size(100, 100));
        Widget* widget = child(layout, Size(20, 10), Vec2(0.5f, 0.5f));
        // A start away from the origin makes it visible that the pass moves the child.
        widget->setPosition(Vec2(50, 50));
        relative(widget)->setAlign(c.align);
        relative(widget)->setRelativeToWidgetName("nobody");
        relative(widget)->setMargin(Margin(1, 2, 3, 4));
        layout->forceDoLayout();
        EXPECT_TRUE(at(widget, c.expected));
    }
}

// The two widgets wait for each other, so neither can be placed, and the pass must end all the
// same. The independent widget still gets its corner, at x = 100 - 20 = 80.
TEST_F(LayoutManagerTest, widgetsNamingEachOtherKeepTheirPositionsAndThePassEnds)
{
    Layout* layout = container(Layout::Type::RELATIVE, Size(100, 100));
    Widget* first = child(layout, Size(20, 10));
    relative(first)->setAlign(Align::LOCATION_BELOW_LEFTALIGN);
    relative(first)->setRelativeName("first");
    relative(first)->setRelativeToWidgetName("second");
    // Preset positions that the alignments would not produce make an unwanted move show up.
    first->setPosition(Vec2(7, 8));
    Widget* second = child(layout, Size(20, 10));
    relative(second)->setAlign(Align::LOCATION_ABOVE_LEFTALIGN);
    relative(second)->setRelativeName("second");
    relative(second)->setRelativeToWidgetName("first");
    second->setPosition(Vec2(9, 10));
    Widget* free = child(layout, Size(20, 10));
    relative(free)->setAlign(Align::PARENT_RIGHT_BOTTOM);
    // A widget whose parameter is not relative takes no part.
    Widget* linearOne = child(layout, Size(20, 10));
    linearOne->setLayoutParameter(LinearLayoutParameter::create());
    linearOne->setPosition(Vec2(1, 2));

    layout->forceDoLayout();
    EXPECT_TRUE(at(first, Vec2(7, 8)));
    EXPECT_TRUE(at(second, Vec2(9, 10)));
    EXPECT_FALSE(relative(first)->_put);
    EXPECT_TRUE(at(free, Vec2(80, 0)));
    EXPECT_TRUE(at(linearOne, Vec2(1, 2)));
}

} // namespace
