/*
 * Checks how a LayoutComponent places and sizes its owner node from edges, margins, stretching and
 * percentages of the parent's size. Most tests configure the component, resize the parent and call
 * refreshLayout(), because a new parent size takes effect on the child only then. Others check
 * that rival switches turn each other off, that a parent of size zero is handled, and that a
 * Widget can route its own percent settings through the component.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "2d/Node.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "support/TestDirector.h"
#include "ui/UIHelper.h"
#include "ui/UILayoutComponent.h"
#include "ui/UIWidget.h"

using kiln::Director;
using kiln::Node;
using kiln::Rect;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::LayoutComponent;
using kiln::ui::Widget;

namespace {

// A 200 x 100 parent holding a 40 x 20 child with a layout component.
class LayoutComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kiln::testing::TestDirector::install();
        parent = Node::create();
        // The fixture holds its own reference to the parent until TearDown(); the parent in turn
        // keeps the child, and the child its component.
        parent->retain();
        parent->setContentSize(Size(200, 100));
        child = Node::create();
        child->setContentSize(Size(40, 20));
        // With a centred anchor, the child's position is that of its middle, 20 from either side
        // and 10 from top and bottom.
        child->setAnchorPoint(Vec2(0.5f, 0.5f));
        parent->addChild(child);
        component = LayoutComponent::bindLayoutComponent(child);
        ASSERT_NE(component, nullptr);
    }

    // The fixture's reference goes first, so that clearing the pool can free the tree while the
    // director still exists.
    void TearDown() override
    {
        parent->release();
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    Node* parent = nullptr;
    Node* child = nullptr;
    LayoutComponent* component = nullptr;
};

// A second bind finds the component already on the node and returns it instead of a new one; a
// null node gives null.
TEST_F(LayoutComponentTest, oneComponentPerNodeUnderItsName)
{
    EXPECT_EQ(LayoutComponent::bindLayoutComponent(child), component);
    EXPECT_EQ(child->getComponent("__ui_layout"), component);
    EXPECT_EQ(component->getOwner(), child);
    EXPECT_EQ(component->getOwnerParent(), parent);
    EXPECT_EQ(LayoutComponent::bindLayoutComponent(nullptr), nullptr);
}

// With its centre at 170 the child spans 150 to 190 in a width of 200, hence margins of 150 and
// 10. At width 300 the right edge moves to 300 - 10 = 290 and the centre to 270.
TEST_F(LayoutComponentTest, aRightEdgeKeepsItsMarginWhenTheParentGrows)
{
    component->setHorizontalEdge(LayoutComponent::HorizontalEdge::Right);
    component->setPosition(Vec2(170, 50));
    EXPECT_FLOAT_EQ(component->getRightMargin(), 10.0f);
    EXPECT_FLOAT_EQ(component->getLeftMargin(), 150.0f);

    parent->setContentSize(Size(300, 100));
    component->refreshLayout();
    EXPECT_FLOAT_EQ(child->getPositionX(), 270.0f);
    EXPECT_FLOAT_EQ(child->getBoundingBox().getMaxX(), 290.0f);
}

// The width becomes 200 - 30 - 40 = 130 and the centre 30 + 130 / 2 = 95. In a parent 50 wide the
// same sum is -20, which is held at zero.
TEST_F(LayoutComponentTest, centredStretchingFillsBetweenTheMarginsAndNeverGoesNegative)
{
    component->setHorizontalEdge(LayoutComponent::HorizontalEdge::Center);
    component->setStretchWidthEnabled(true);
    component->setLeftMargin(30);
    component->setRightMargin(40);
    component->refreshLayout();
    EXPECT_FLOAT_EQ(child->getContentSize().width, 130.0f);
    EXPECT_FLOAT_EQ(child->getPositionX(), 95.0f);

    parent->setContentSize(Size(50, 100));
    component->refreshLayout();
    EXPECT_FLOAT_EQ(child->getContentSize().width, 0.0f);
}

// Both edges, the left margin and the stretch switch are set, yet refreshLayout() must apply none
// of them in percent-only mode.
TEST_F(LayoutComponentTest, percentOnlyLeavesAnEdgePlacementAlone)
{
    child->setPosition(Vec2(33, 44));
    component->setHorizontalEdge(LayoutComponent::HorizontalEdge::Left);
    component->setVerticalEdge(LayoutComponent::VerticalEdge::Top);
    component->setStretchWidthEnabled(true);
    component->setLeftMargin(5);
    component->setPercentOnlyEnabled(true);
    component->refreshLayout();
    EXPECT_EQ(child->getPosition(), Vec2(33, 44));
    EXPECT_TRUE(child->getContentSize().equals(Size(40, 20)));
}

TEST_F(LayoutComponentTest, percentagesPlaceAndSizeTheOwnerAndReachItsOwnChildren)
{
    component->setPositionPercentXEnabled(true);
    component->setPositionPercentYEnabled(true);
    component->setUsingPercentContentSize(true);
    component->setPositionPercentX(0.25f);
    component->setPositionPercentY(0.5f);
    component->setPercentContentSize(Vec2(0.5f, 0.1f));
    EXPECT_TRUE(component->getUsingPercentContentSize());

    Node* grandchild = Node::create();
    child->addChild(grandchild);
    LayoutComponent* inner = LayoutComponent::bindLayoutComponent(grandchild);
    inner->setPercentWidthEnabled(true);
    inner->setPercentWidth(1.0f);

    parent->setContentSize(Size(400, 300));
    // The owner has to be sized before its children are laid out: 0.5 * 400 = 200 first, then 1.0
    // * 200 for the grandchild. In the other order the grandchild would be sized from the old
    // width.
    component->refreshLayout();
    EXPECT_EQ(child->getPosition(), Vec2(100, 150));
    EXPECT_TRUE(child->getContentSize().equals(Size(200, 30)));
    EXPECT_FLOAT_EQ(grandchild->getContentSize().width, 200.0f);

    // Switched off, nothing moves.
    component->setActiveEnabled(false);
    // With the component still active, this size would move the child to (25, 50).
    parent->setContentSize(Size(100, 100));
    component->refreshLayout();
    EXPECT_EQ(child->getPosition(), Vec2(100, 150));
}

TEST_F(LayoutComponentTest, switchesExcludeTheirCounterparts)
{
    struct Case
    {
        const char* name;
        std::function<void()> first;
        std::function<void()> second;
        std::function<bool()> firstStillOn;
    };
    const Case cases[] = {
        {"percent width then stretch width", [&] { component->setPercentWidthEnabled(true); },
         [&] { component->setStretchWidthEnabled(true); }, [&] { return component->isPercentWidthEnabled(); }},
        {"stretch width then percent width", [&] { component->setStretchWidthEnabled(true); },
         [&] { component->setPercentWidthEnabled(true); }, [&] { return component->isStretchWidthEnabled(); }},
        {"stretch height then percent height", [&] { component->setStretchHeightEnabled(true); },
         [&] { component->setPercentHeightEnabled(true); }, [&] { return component->isStretchHeightEnabled(); }},
        {"percent x then an edge", [&] { component->setPositionPercentXEnabled(true); },
         [&] { component->setHorizontalEdge(LayoutComponent::HorizontalEdge::Left); },
         [&] { return component->isPositionPercentXEnabled(); }},
        {"an edge then percent y", [&] { component->setVerticalEdge(LayoutComponent::VerticalEdge::Top); },
         [&] { component->setPositionPercentYEnabled(true); },
         [&] { return component->getVerticalEdge() != LayoutComponent::VerticalEdge::None; }},
    };
    // The component is not reset between rows, so a row starts with whatever switches earlier rows
    // left on; first() puts its own switch on again before the check.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.first();
        EXPECT_TRUE(c.firstStillOn());
        c.second();
        EXPECT_FALSE(c.firstStillOn());
    }
}

// The box spans 80 to 120 and 40 to 60 around the centre (100, 50). With anchor (0, 1) the
// position names the top left corner, so it must shift to (80, 60) for the box to stay.
TEST_F(LayoutComponentTest, movingTheAnchorKeepsTheBoundingBox)
{
    child->setPosition(Vec2(100, 50));
    const Rect before = child->getBoundingBox();
    component->setAnchorPosition(Vec2(0.0f, 1.0f));
    const Rect after = child->getBoundingBox();
    EXPECT_FLOAT_EQ(after.origin.x, before.origin.x);
    EXPECT_FLOAT_EQ(after.origin.y, before.origin.y);
    EXPECT_EQ(child->getPosition(), Vec2(80, 60));
}

// A percentage is a value divided by the parent's extent, so a zero extent needs an answer of its
// own, 0. On x the percent switch is on and 0 * 0 replaces the 30; y has no such switch on and
// keeps 40.
TEST_F(LayoutComponentTest, aParentWithoutExtentGivesZeroPercentages)
{
    parent->setContentSize(Size(0, 0));
    component->setPositionPercentXEnabled(true);
    component->setPercentWidthEnabled(true);
    component->setPosition(Vec2(30, 40));
    component->setSize(Size(50, 60));
    EXPECT_EQ(component->getPositionPercentX(), 0.0f);
    EXPECT_EQ(component->getPositionPercentY(), 0.0f);
    EXPECT_EQ(component->getPercentWidth(), 0.0f);
    EXPECT_EQ(component->getPercentHeight(), 0.0f);
    // A percent placement in nothing collapses; a free one keeps its value.
    EXPECT_EQ(child->getPosition(), Vec2(0, 40));
    EXPECT_TRUE(child->getContentSize().equals(Size(0, 60)));
}

// No size type is set: with the component on, setSizePercent() alone is expected to size the
// widget at once, to 0.5 * 200 by 0.5 * 100. The fractions are kept, so doubling the parent and
// calling doLayout() doubles size and position.
TEST_F(LayoutComponentTest, aWidgetWithTheComponentOnSizesAndPlacesThroughIt)
{
    Widget* widget = Widget::create();
    parent->addChild(widget);
    widget->setLayoutComponentEnabled(true);
    widget->setPositionType(Widget::PositionType::PERCENT);
    widget->setSizePercent(Vec2(0.5f, 0.5f));
    widget->setPositionPercent(Vec2(0.1f, 0.2f));
    EXPECT_TRUE(widget->getContentSize().equals(Size(100, 50)));
    EXPECT_EQ(widget->getPosition(), Vec2(20, 20));
    EXPECT_EQ(widget->getSizePercent(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(widget->getPositionPercent(), Vec2(0.1f, 0.2f));

    parent->setContentSize(Size(400, 200));
    kiln::ui::Helper::doLayout(parent);
    EXPECT_TRUE(widget->getContentSize().equals(Size(200, 100)));
    EXPECT_EQ(widget->getPosition(), Vec2(40, 40));
}

} // namespace
