/*
 * Checks the static Helper functions: widget searches, UTF-8 substrings, cap inset fitting, the
 * global layout switch and the conversion of a bounding box to window pixels. Some tests build
 * small node trees, the others run tables of inputs. The fixture installs a test director first
 * and afterwards restores the layout switch, empties the autorelease pool and destroys the
 * director, so that this shared state does not reach the next test.
 */
#include <gtest/gtest.h>

#include <string>

#include "2d/Node.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "platform/GLView.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "support/TestDirector.h"
#include "ui/UIHelper.h"
#include "ui/UILayoutComponent.h"
#include "ui/UIWidget.h"
#include "support/StubGLView.h"

using kiln::Director;
using kiln::Node;
using kiln::Rect;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::Helper;
using kiln::ui::LayoutComponent;
using kiln::ui::Widget;

namespace {

class HelperTest : public ::testing::Test
{
protected:
    void SetUp() override { kiln::testing::TestDirector::install(); }
    // The layout switch is global and would stay off for later tests if one ended early. The pool
    // is cleared while the director still exists, so nodes waiting there are released before it
    // goes.
    void TearDown() override
    {
        Helper::changeLayoutSystemActiveState(true);
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }
};

Widget* taggedWidget(Node* parent, int tag, const std::string& name, int actionTag)
{
    Widget* widget = Widget::create();
    widget->setTag(tag);
    widget->setName(name);
    widget->setActionTag(actionTag);
    if (parent)
        parent->addChild(widget);
    return widget;
}

// Tag 3, the name "twin" and action tag 30 occur twice, so the answer shows the order: a1 lies
// deeper than b but under the earlier child a. A breadth-first walk would return b.
TEST_F(HelperTest, searchesGoDepthFirstThroughWidgetsOnly)
{
    // root(1) -> a(2) -> a1(3); root -> b(3); root -> plain -> hidden(9);
    // root's protected child (8).
    Widget* root = taggedWidget(nullptr, 1, "root", 10);
    Widget* a = taggedWidget(root, 2, "a", 20);
    Widget* a1 = taggedWidget(a, 3, "twin", 30);
    Widget* b = taggedWidget(root, 3, "twin", 30);
    Node* plain = Node::create();
    root->addChild(plain);
    taggedWidget(plain, 9, "below plain", 90);
    Widget* hiddenAway = taggedWidget(nullptr, 8, "protected", 80);
    root->addProtectedChild(hiddenAway);

    EXPECT_EQ(Helper::seekWidgetByTag(root, 1), root);
    EXPECT_EQ(Helper::seekWidgetByTag(root, 3), a1);
    EXPECT_EQ(Helper::seekWidgetByName(root, "twin"), a1);
    EXPECT_EQ(Helper::seekActionWidgetByActionTag(root, 30), a1);
    EXPECT_EQ(Helper::seekWidgetByTag(b, 3), b);
    // The widget with tag 9 sits below a plain Node, which the search does not descend into;
    // protected children are skipped as well.
    EXPECT_EQ(Helper::seekWidgetByTag(root, 9), nullptr);
    EXPECT_EQ(Helper::seekWidgetByName(root, "below plain"), nullptr);
    EXPECT_EQ(Helper::seekActionWidgetByActionTag(root, 80), nullptr);
    EXPECT_EQ(Helper::seekWidgetByTag(nullptr, 1), nullptr);
}

TEST_F(HelperTest, utf8SubstringsCountCharactersNotBytes)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC" "b"; // a, é, €, b
    // start and length count characters, and npos as length runs to the end. For start 1 and
    // length 2 the single byte of "a" is skipped and the next two characters give 2 + 3 = 5 bytes.
    struct Case
    {
        std::string text;
        size_t start;
        size_t length;
        std::string expected;
    };
    const Case cases[] = {
        {text, 1, 2, "\xC3\xA9\xE2\x82\xAC"},
        {text, 3, 5, "b"},
        {text, 0, std::string::npos, text},
        {text, 2, std::string::npos, "\xE2\x82\xAC" "b"},
        {text, 0, 0, ""},
        {text, 4, 1, ""},
        {"", 0, 1, ""},
        // A stray continuation byte where a character starts spoils it all,
        // inside the range or not.
        {"a\x82" "b", 0, 1, ""},
        {text + "\xBF", 0, 1, ""},
        // A last character cut short ends with the text.
        {"a\xE2\x82", 1, 1, "\xE2\x82"},
        {"a\xE2\x82", 0, std::string::npos, "a\xE2\x82"},
        {"a\xF0", 1, 3, "\xF0"},
        {"a\xE2\x82", 2, 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length << " of " << c.text.size()
                                        << " bytes");
        EXPECT_EQ(Helper::getSubStringOfUTF8String(c.text, c.start, c.length), c.expected);
    }
}

// An axis whose inset exceeds the texture is reset by itself: width 40 against 10 gives x = 10 / 2
// = 5 and width 1, while y and height stay. A texture of size zero gives zero extent, not 1.
TEST_F(HelperTest, capInsetsThatDoNotFitShrinkToTheMiddle)
{
    struct Case
    {
        Rect caps;
        Size texture;
        Rect expected;
    };
    const Case cases[] = {
        {Rect(2, 3, 4, 5), Size(10, 10), Rect(2, 3, 4, 5)},
        {Rect(2, 3, 40, 5), Size(10, 10), Rect(5, 3, 1, 5)},
        {Rect(2, 3, 4, 50), Size(10, 8), Rect(2, 4, 4, 1)},
        {Rect(2, 3, 4, 5), Size(0, 0), Rect(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        const Rect result = Helper::restrictCapInsetRect(c.caps, c.texture);
        EXPECT_TRUE(result.equals(c.expected)) << result.origin.x << " " << result.origin.y << " "
                                               << result.size.width << " " << result.size.height;
    }
}

TEST_F(HelperTest, doLayoutRefreshesChildrenWithAComponentOnlyWhileActive)
{
    Node* root = Node::create();
    root->setContentSize(Size(200, 100));
    Node* laidOut = Node::create();
    root->addChild(laidOut);
    Node* plain = Node::create();
    plain->setContentSize(Size(7, 7));
    root->addChild(plain);
    LayoutComponent* component = LayoutComponent::bindLayoutComponent(laidOut);
    component->setPercentWidthEnabled(true);
    component->setPercentWidth(0.5f);

    // setPercentWidth() has already set the width to 0.5 * 200 = 100. Resizing the parent does not
    // change it until doLayout() runs with the switch on and makes it 0.5 * 400 = 200.
    root->setContentSize(Size(400, 100));
    Helper::changeLayoutSystemActiveState(false);
    Helper::doLayout(root);
    EXPECT_FLOAT_EQ(laidOut->getContentSize().width, 100.0f);

    Helper::changeLayoutSystemActiveState(true);
    Helper::doLayout(root);
    EXPECT_FLOAT_EQ(laidOut->getContentSize().width, 200.0f);
    EXPECT_TRUE(plain->getContentSize().equals(Size(7, 7)));
}

using StubView = kiln::testing::StubGLView;

TEST_F(HelperTest, aBoundingBoxConvertsToWindowPixelsFromTheTopLeft)
{
    // A 800 x 600 window showing a 400 x 300 design area: two pixels a point.
    auto* view = new StubView();
    view->setFrameSize(800, 600);
    view->setDesignResolutionSize(400, 300, ResolutionPolicy::SHOW_ALL);
    Director::getInstance()->setOpenGLView(view);

    Node* holder = Node::create();
    holder->setPosition(Vec2(60, 30));
    Node* node = Node::create();
    node->setPosition(Vec2(40, 20));
    node->setContentSize(Size(40, 20));
    holder->addChild(node);

    // In points the box starts at (60 + 40, 30 + 20) = (100, 50). At two pixels a point x becomes
    // 200, and y is measured from the window's top down to the box's top edge: 600 - (50 + 20) * 2
    // = 460.
    const Rect screen = Helper::convertBoundingBoxToScreen(node);
    EXPECT_FLOAT_EQ(screen.origin.x, 200.0f);
    EXPECT_FLOAT_EQ(screen.origin.y, 460.0f);
    EXPECT_FLOAT_EQ(screen.size.width, 80.0f);
    EXPECT_FLOAT_EQ(screen.size.height, 40.0f);

    view->release();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    // TearDown() leaves the GL program cache and state cache alone, so this test, which installs a
    // view, resets them itself.
    Director::destroyInstance();
    kiln::GLProgramCache::destroyInstance();
    kiln::GL::invalidateStateCache();
}

} // namespace
