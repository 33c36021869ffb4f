/*
 * Tests the layout container at two levels. The first fixture runs a scene under a stub view
 * without GL and checks state: parameters handed to children, the dirty flag of the layout pass,
 * background layers, clipping rectangles, touches, clones and directional focus. The second draws
 * into a real GL window and reads pixels back to see what clipping lets through. No frame loop
 * runs here, so tests call the layout pass, onEnter and rendering by hand, and must do so before
 * they look at positions, focus or pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "2d/DrawNode.h"
#include "2d/Layer.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "2d/SpriteGLFixture.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Macros.h"
#include "base/ObjectFactory.h"
#include "base/PoolManager.h"
#include "platform/GLView.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "support/TestDirector.h"
#include "ui/UILayout.h"
#include "ui/UILinearLayoutParameter.h"
#include "ui/UIRelativeLayoutParameter.h"
#include "ui/UIWidget.h"
#include "support/StubGLView.h"

using kiln::Director;
using kiln::DrawNode;
using kiln::EventKeyboard;
using kiln::Node;
using kiln::Rect;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::Layout;
using kiln::ui::LinearLayoutParameter;
using kiln::ui::Margin;
using kiln::ui::RelativeLayoutParameter;
using kiln::ui::Widget;

typedef Widget::FocusDirection Direction;

namespace {

// The frame and the design area share this size, so a point in the scene is also a point in the
// view, apart from the direction of y.
constexpr float kWinWidth = 1024.0f;
constexpr float kWinHeight = 768.0f;

using StubView = kiln::testing::StubGLView;

// A layout that shows its stencil and its focus searches.
class LayoutProbe : public Layout
{
public:
    // Same two-step creation as the engine's own classes: allocate without throwing, then
    // initialise. The caller gets a pointer it does not own, so tests retain it or add it to a
    // parent if it has to outlast the pool.
    static LayoutProbe* create()
    {
        return kiln::autoreleaseIfInitialised(new (std::nothrow) LayoutProbe(),
                                              [](LayoutProbe* layout) { return layout->init(); });
    }

    // Null whenever stencil clipping is off, which is what the stencil tests look for.
    DrawNode* stencil() const { return _clippingStencil; }
    using Layout::findFarthestChildWidgetIndex;
    using Layout::findNearestChildWidgetIndex;
    using Layout::getLayoutAccumulatedSize;

protected:
    // Lets clone() build a LayoutProbe; the clone test casts its copy to this class to reach the
    // copy's stencil.
    Widget* createCloneInstance() override { return LayoutProbe::create(); }
};

::testing::AssertionResult rectIs(const Rect& actual, const Rect& expected)
{
    // Positions pass through transforms, so exact float equality would be too strict. A NaN in a
    // field fails, because a comparison with NaN is false.
    const float tolerance = 1e-3f;
    if (std::fabs(actual.origin.x - expected.origin.x) < tolerance &&
        std::fabs(actual.origin.y - expected.origin.y) < tolerance &&
        std::fabs(actual.size.width - expected.size.width) < tolerance &&
        std::fabs(actual.size.height - expected.size.height) < tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.origin.x << ", " << actual.origin.y << ", "
                                         << actual.size.width << ", " << actual.size.height << "), expected ("
                                         << expected.origin.x << ", " << expected.origin.y << ", "
                                         << expected.size.width << ", " << expected.size.height << ")";
}

// The protected child of the given kind, or null.
template <typename T>
T* protectedChildOf(Layout* layout)
{
    // Takes the first match in child order. The cast also accepts derived classes, so asking for a
    // base type may return a more specific layer.
    for (Node* child : layout->getProtectedChildren())
    {
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    }
    return nullptr;
}

// A running scene under a GL-free view that maps its frame one to one onto
// the design area. Touches are in GL points and go in through the view; key
// releases go through the event dispatcher.
class LayoutFixture : public ::testing::Test
{
protected:
    // The view gets its frame and design size before the director takes it. With no main loop to
    // start the scene, onEnter is called by hand once the scene is set as running.
    void SetUp() override
    {
        _director = kiln::testing::TestDirector::install();
        _view = new StubView();
        _view->setFrameSize(kWinWidth, kWinHeight);
        _view->setDesignResolutionSize(kWinWidth, kWinHeight, ResolutionPolicy::SHOW_ALL);
        _director->setOpenGLView(_view);
        _director->setProjection(Director::Projection::_2D);
        _director->getEventDispatcher()->setEnabled(true);
        scene = kiln::Scene::create();
        _director->setRunningScene(scene);
        scene->onEnter();

        Node* floor = Node::create();
        scene->addChild(floor);
        auto* floorListener = kiln::EventListenerTouchOneByOne::create();
        // The floor is added before a test adds its layouts, so it lies beneath them and hears of
        // a touch after they do. It claims what reaches it, and a rising count shows that the
        // widgets above let the touch through.
        floorListener->onTouchBegan = [this](kiln::Touch*, kiln::Event*) {
            ++floorBegan;
            return true;
        };
        _director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(floorListener, floor);
    }

    // Undoes SetUp in an order that matters: key navigation is a static setting and would leak
    // into the next test, the scene must exit while it is still alive and running, and the pool is
    // emptied before the director goes. The caches come last because they are shared between tests
    // as well.
    void TearDown() override
    {
        Widget::enableDpadNavigation(false);
        scene->onExit();
        _director->setRunningScene(nullptr);
        _view->release();
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
        kiln::GLProgramCache::destroyInstance();
        kiln::GL::invalidateStateCache();
    }

    void tap(Vec2 at)
    {
        intptr_t id = 0;
        float x = at.x;
        // View points count y from the top while the scene counts from the bottom, so a tap at
        // (210, 150) goes in as (210, 618).
        float y = kWinHeight - at.y;
        _view->handleTouchesBegin(1, &id, &x, &y);
        _view->handleTouchesEnd(1, &id, &x, &y);
    }

    void releaseKey(EventKeyboard::KeyCode code)
    {
        // The false marks the key as released rather than pressed. The event lives on the stack,
        // so a listener must not keep a pointer to it.
        EventKeyboard event(code, false);
        _director->getEventDispatcher()->dispatchEvent(&event);
    }

    static Layout* layoutIn(Node* parent, Layout::Type type, Size size, Vec2 position = Vec2::ZERO)
    {
        Layout* layout = Layout::create();
        // The type is set while the layout is still empty, so children added later get a fitting
        // parameter as they arrive.
        layout->setLayoutType(type);
        layout->setContentSize(size);
        layout->setPosition(position);
        parent->addChild(layout);
        return layout;
    }

    static Widget* buttonIn(Node* parent, Vec2 position = Vec2::ZERO)
    {
        Widget* widget = Widget::create();
        // Content adaptation is switched off before the size is given, so the 50 x 50 used in the
        // position sums of these tests is the widget's own.
        widget->ignoreContentAdaptWithSize(false);
        widget->setContentSize(Size(50, 50));
        widget->setPosition(position);
        parent->addChild(widget);
        return widget;
    }

    // A borrowed pointer: the scene comes from create() and is not retained here, so it must not
    // be used after TearDown has emptied the pool.
    kiln::Scene* scene = nullptr;
    int floorBegan = 0;

private:
    // Also borrowed; TearDown ends it through Director::destroyInstance.
    kiln::testing::TestDirector* _director = nullptr;
    // Made with new in SetUp, so this fixture holds a reference and gives it back in TearDown.
    StubView* _view = nullptr;
};

TEST_F(LayoutFixture, aNewLayoutIsAnEmptyUnclippedAbsoluteContainerAlsoMadeByName)
{
    Layout* layout = Layout::create();
    EXPECT_EQ(layout->getDescription(), "Layout");
    EXPECT_TRUE(layout->getContentSize().equals(Size::ZERO));
    EXPECT_EQ(layout->getAnchorPoint(), Vec2::ZERO);
    EXPECT_FALSE(layout->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(layout->getLayoutType(), Layout::Type::ABSOLUTE);
    EXPECT_FALSE(layout->isClippingEnabled());
    EXPECT_EQ(layout->getClippingType(), Layout::ClippingType::STENCIL);
    EXPECT_EQ(layout->getBackGroundColorType(), Layout::BackGroundColorType::NONE);
    EXPECT_TRUE(layout->getProtectedChildren().empty());
    EXPECT_EQ(layout->getBackGroundColorVector(), Vec2(0, -1));
    EXPECT_FALSE(layout->isLoopFocus());
    EXPECT_TRUE(layout->isPassFocusToChild());
    // An absolute layout places its children by their own positions, so it has no manager to
    // offer.
    EXPECT_EQ(layout->createLayoutManager(), nullptr);

    // Loading by class name yields a bare Ref, and the cast tells whether the name is registered
    // to the right class.
    kiln::Ref* made = kiln::ObjectFactory::getInstance()->createObject("Layout");
    auto* byName = dynamic_cast<Layout*>(made);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->getAnchorPoint(), Vec2::ZERO);
}

TEST_F(LayoutFixture, widgetChildrenGetTheParameterKindTheLayoutTypeNeeds)
{
    Layout* layout = Layout::create();
    // Added while the layout is still absolute, hence no parameter. The later type change has to
    // go back over children that are already there.
    Widget* early = buttonIn(layout);
    EXPECT_EQ(early->getLayoutParameter(), nullptr);

    layout->setLayoutType(Layout::Type::VERTICAL);
    auto* linear = dynamic_cast<LinearLayoutParameter*>(early->getLayoutParameter());
    ASSERT_NE(linear, nullptr);
    Widget* late = buttonIn(layout);
    EXPECT_NE(dynamic_cast<LinearLayoutParameter*>(late->getLayoutParameter()), nullptr);
    // A fitting parameter stays.
    layout->setLayoutType(Layout::Type::HORIZONTAL);
    EXPECT_EQ(early->getLayoutParameter(), linear);

    layout->setLayoutType(Layout::Type::RELATIVE);
    EXPECT_NE(dynamic_cast<RelativeLayoutParameter*>(early->getLayoutParameter()), nullptr);
    // A widget stores one parameter per kind. Switching to RELATIVE adds a second one and makes it
    // current, but the linear one, with its settings, is still found by asking for its kind.
    EXPECT_EQ(early->getLayoutParameter(kiln::ui::LayoutParameter::Type::LINEAR), linear);
}

TEST_F(LayoutFixture, theLayoutPassRunsOnlyWhenSomethingMarkedItDirty)
{
    Layout* layout = layoutIn(scene, Layout::Type::VERTICAL, Size(100, 100));
    Widget* widget = buttonIn(layout);
    layout->doLayout();
    const Vec2 placed = widget->getPosition();
    // The button is 50 x 50 and anchored at its centre, and a vertical layout fills from the top
    // left: x = 50 / 2 = 25 and y = 100 - 50 / 2 = 75.
    EXPECT_EQ(placed, Vec2(25, 75));

    // Moving a child by hand does not mark the layout, so the pass below must leave the widget
    // where it was put.
    widget->setPosition(Vec2(1, 1));
    layout->doLayout();
    EXPECT_EQ(widget->getPosition(), Vec2(1, 1));

    // The ways to mark the layout dirty. The new size differs by half a point, which is enough to
    // count as a change, and setting the type to the value it already has marks the layout too.
    const std::vector<std::function<void()>> marks = {
        [&] { layout->requestDoLayout(); },
        [&] { layout->setContentSize(Size(100, 100.5f)); },
        [&] { layout->addChild(Node::create()); },
        [&] { layout->setLayoutType(Layout::Type::VERTICAL); },
    };
    for (size_t i = 0; i < marks.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Moved off its place before the mark, so that a pass which really runs has something to
        // correct. The check asks for a move and not for a fixed place, since the taller size
        // shifts the result to y = 75.5.
        widget->setPosition(Vec2(1, 1));
        marks[i]();
        layout->doLayout();
        EXPECT_NE(widget->getPosition(), Vec2(1, 1));
    }
}

TEST_F(LayoutFixture, theBackgroundColourTypeSwapsOneLayerForAnother)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(40, 30));
    // Colours and opacity are given while no background layer exists. The layout must remember
    // them and apply them when a type creates the layer. The single colour and the gradient pair
    // are kept apart, so the second call does not overwrite the first.
    layout->setBackGroundColor(kiln::Color3B(10, 20, 30));
    layout->setBackGroundColor(kiln::Color3B::RED, kiln::Color3B::BLUE);
    layout->setBackGroundColorOpacity(128);

    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    ASSERT_EQ(layout->getProtectedChildren().size(), 1);
    auto* solid = dynamic_cast<kiln::LayerColor*>(layout->getProtectedChildren().at(0));
    ASSERT_NE(solid, nullptr);
    // A gradient would also pass the cast to LayerColor above, so it is ruled out separately.
    EXPECT_EQ(dynamic_cast<kiln::LayerGradient*>(solid), nullptr);
    // The negative order puts the layer behind children at the default order of 0.
    EXPECT_EQ(solid->getLocalZOrder(), -2);
    EXPECT_EQ(solid->getTag(), -1);
    EXPECT_EQ(solid->getColor(), kiln::Color3B(10, 20, 30));
    EXPECT_EQ(solid->getOpacity(), 128);
    EXPECT_TRUE(solid->getContentSize().equals(Size(40, 30)));

    layout->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    // Still one child: the solid layer has to leave when the gradient comes, or both would be
    // drawn.
    ASSERT_EQ(layout->getProtectedChildren().size(), 1);
    auto* gradient = dynamic_cast<kiln::LayerGradient*>(layout->getProtectedChildren().at(0));
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->getStartColor(), kiln::Color3B::RED);
    EXPECT_EQ(gradient->getEndColor(), kiln::Color3B::BLUE);
    EXPECT_EQ(gradient->getOpacity(), 128);
    EXPECT_EQ(gradient->getVector(), Vec2(0, -1));
    // The layer has its own size, which must follow the layout after creation as well.
    layout->setContentSize(Size(60, 10));
    EXPECT_TRUE(gradient->getContentSize().equals(Size(60, 10)));

    layout->setBackGroundColorType(Layout::BackGroundColorType::NONE);
    EXPECT_TRUE(layout->getProtectedChildren().empty());
}

TEST_F(LayoutFixture, theStencilExistsExactlyWhileStencilClippingIsOn)
{
    LayoutProbe* layout = LayoutProbe::create();
    layout->setContentSize(Size(40, 30));
    layout->setClippingEnabled(true);
    ASSERT_NE(layout->stencil(), nullptr);

    // Changing the type while clipping is on has to tear the stencil down at once, yet leave
    // clipping itself enabled.
    layout->setClippingType(Layout::ClippingType::SCISSOR);
    EXPECT_TRUE(layout->isClippingEnabled());
    EXPECT_EQ(layout->stencil(), nullptr);

    layout->setClippingType(Layout::ClippingType::STENCIL);
    ASSERT_NE(layout->stencil(), nullptr);
    layout->setClippingEnabled(false);
    EXPECT_EQ(layout->stencil(), nullptr);
}

TEST_F(LayoutFixture, theClippingRectangleIsTheDrawnBoxCutByClippingAncestors)
{
    // Expected rectangles are in scene coordinates. The prepare step runs after the default setup,
    // so it can override any of it.
    struct Case
    {
        const char* name;
        std::function<void(Layout* outer, Layout* inner)> prepare;
        Rect expected;
    };
    // The outer layout clips (0, 0, 100, 100) unless a case changes it; the
    // inner one is 50 x 40.
    const Case cases[] = {
        {"alone", [](Layout* outer, Layout* inner) { outer->setClippingEnabled(false); inner->setPosition(Vec2(10, 20)); },
         Rect(10, 20, 50, 40)},
        {"anchored at its centre",
         [](Layout* outer, Layout* inner) {
             outer->setClippingEnabled(false);
             inner->setAnchorPoint(Vec2(0.5f, 0.5f));
             inner->setPosition(Vec2(35, 40));
         },
         Rect(10, 20, 50, 40)},
        {"flipped",
         [](Layout* outer, Layout* inner) {
             outer->setClippingEnabled(false);
             inner->setFlippedX(true);
             inner->setPosition(Vec2(60, 20));
         },
         Rect(10, 20, 50, 40)},
        {"inside", [](Layout*, Layout* inner) { inner->setPosition(Vec2(10, 20)); }, Rect(10, 20, 50, 40)},
        {"over the top right", [](Layout*, Layout* inner) { inner->setPosition(Vec2(70, 80)); }, Rect(70, 80, 30, 20)},
        {"over the bottom left", [](Layout*, Layout* inner) { inner->setPosition(Vec2(-20, -30)); }, Rect(0, 0, 30, 10)},
        {"right of it", [](Layout*, Layout* inner) { inner->setPosition(Vec2(150, 20)); }, Rect(150, 20, 0, 40)},
        {"below it", [](Layout*, Layout* inner) { inner->setPosition(Vec2(10, -90)); }, Rect(10, 0, 50, 0)},
        {"in a moved outer layout",
         [](Layout* outer, Layout* inner) {
             outer->setPosition(Vec2(100, 100));
             inner->setPosition(Vec2(-20, 70));
         },
         Rect(100, 170, 30, 30)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Layout* outer = layoutIn(scene, Layout::Type::ABSOLUTE, Size(100, 100));
        outer->setClippingEnabled(true);
        Layout* inner = layoutIn(outer, Layout::Type::ABSOLUTE, Size(50, 40));
        inner->setClippingEnabled(true);
        // The outer layout stays with the default stencil type, so these cases also show that a
        // scissor layout is cut by an ancestor that clips in the other way.
        inner->setClippingType(Layout::ClippingType::SCISSOR);
        c.prepare(outer, inner);
        EXPECT_TRUE(rectIs(inner->getClippingRect(), c.expected));
        // Taken out so that the next case starts with a scene of its own.
        outer->removeFromParent();
    }
}

TEST_F(LayoutFixture, aTouchInsideAWidgetButOutsideItsClippingLayoutIsNotClaimed)
{
    // The layout covers (100, 100) to (200, 200); the widget, below a plain
    // node, (130, 100) to (230, 200).
    Layout* outer = layoutIn(scene, Layout::Type::ABSOLUTE, Size(kWinWidth, kWinHeight));
    Layout* layout = layoutIn(outer, Layout::Type::ABSOLUTE, Size(100, 100), Vec2(100, 100));
    // A plain node between the layout and the widget, so the search for clipping ancestors must
    // walk past parents that are not widgets.
    Node* plain = Node::create();
    layout->addChild(plain);
    Widget* widget = Widget::create();
    widget->setContentSize(Size(100, 100));
    widget->setPosition(Vec2(80, 50));
    widget->setTouchEnabled(true);
    plain->addChild(widget);
    int claimed = 0;
    // The counter is a local captured by reference, so no touch may reach this widget once the
    // test body has ended.
    widget->addTouchEventListener([&](kiln::Ref*, Widget::TouchEventType type) {
        if (type == Widget::TouchEventType::BEGAN)
            ++claimed;
    });

    // At x = 210 the tap is inside the widget, which ends at 230, but past the layout's edge at
    // 200. Without clipping the widget still claims it, which proves that the later refusals come
    // from clipping.
    tap(Vec2(210, 150));
    EXPECT_EQ(claimed, 1);

    const Layout::ClippingType types[] = {Layout::ClippingType::STENCIL, Layout::ClippingType::SCISSOR};
    for (Layout::ClippingType type : types)
    {
        SCOPED_TRACE(static_cast<int>(type));
        layout->setClippingType(type);
        layout->setClippingEnabled(true);
        claimed = 0;
        // The floor's count keeps growing through the test, so the check is against its value just
        // before the tap.
        const int before = floorBegan;
        tap(Vec2(210, 150));
        EXPECT_EQ(claimed, 0);
        EXPECT_EQ(floorBegan, before + 1);
        tap(Vec2(150, 150));
        EXPECT_EQ(claimed, 1);
    }

    // Every clipping ancestor counts, not only the nearest.
    outer->setContentSize(Size(140, kWinHeight));
    outer->setClippingEnabled(true);
    claimed = 0;
    // The outer layout now ends at x = 140. A tap at 150 is inside the widget and the nearer
    // layout but outside this one, while 135 lies in the strip from 130 to 140 that they all
    // share.
    tap(Vec2(150, 150));
    EXPECT_EQ(claimed, 0);
    tap(Vec2(135, 150));
    EXPECT_EQ(claimed, 1);
}

TEST_F(LayoutFixture, aCloneHasItsOwnGradientAndStencilAndTheModelsSettings)
{
    LayoutProbe* model = LayoutProbe::create();
    model->setContentSize(Size(40, 30));
    model->setBackGroundColor(kiln::Color3B::RED, kiln::Color3B::GREEN);
    model->setBackGroundColorVector(Vec2(1, 0));
    model->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    model->setClippingEnabled(true);
    model->setLayoutType(Layout::Type::HORIZONTAL);
    model->setLoopFocus(true);
    model->setPassFocusToChild(false);
    buttonIn(model);

    // The copy must have objects of its own: if it shared the gradient or the stencil, changing or
    // destroying one layout would reach into the other. The settings above are chosen to differ
    // from those of a new layout, so a forgotten one shows.
    auto* copy = dynamic_cast<LayoutProbe*>(model->clone());
    ASSERT_NE(copy, nullptr);
    auto* modelGradient = protectedChildOf<kiln::LayerGradient>(model);
    auto* copyGradient = protectedChildOf<kiln::LayerGradient>(copy);
    ASSERT_NE(copyGradient, nullptr);
    EXPECT_NE(copyGradient, modelGradient);
    EXPECT_EQ(copyGradient->getStartColor(), kiln::Color3B::RED);
    EXPECT_EQ(copyGradient->getEndColor(), kiln::Color3B::GREEN);
    EXPECT_EQ(copyGradient->getVector(), Vec2(1, 0));
    EXPECT_TRUE(copyGradient->getContentSize().equals(Size(40, 30)));
    ASSERT_NE(copy->stencil(), nullptr);
    EXPECT_NE(copy->stencil(), model->stencil());
    EXPECT_EQ(copy->getLayoutType(), Layout::Type::HORIZONTAL);
    EXPECT_TRUE(copy->isLoopFocus());
    EXPECT_FALSE(copy->isPassFocusToChild());
    EXPECT_EQ(copy->getChildrenCount(), 1);
}

// Focus

TEST_F(LayoutFixture, dpadMovesStepThroughAHorizontalLayoutAndLoopAround)
{
    Layout* row = layoutIn(scene, Layout::Type::HORIZONTAL, Size(300, 100));
    row->setLoopFocus(true);
    Widget* buttons[] = {buttonIn(row), buttonIn(row), buttonIn(row)};
    // The focus search compares positions, and until a pass has run the buttons all sit at the
    // origin. Afterwards their centres are at x = 25, 75 and 125.
    row->forceDoLayout();
    Widget::enableDpadNavigation(true);
    // Starts on the last button, so the first key already has to wrap around.
    buttons[2]->requestFocus();

    const struct
    {
        EventKeyboard::KeyCode key;
        Widget* expected;
    } moves[] = {
        {EventKeyboard::KeyCode::KEY_DPAD_RIGHT, buttons[0]},
        {EventKeyboard::KeyCode::KEY_DPAD_RIGHT, buttons[1]},
        {EventKeyboard::KeyCode::KEY_DPAD_LEFT, buttons[0]},
        {EventKeyboard::KeyCode::KEY_DPAD_LEFT, buttons[2]},
        // Across the row there is nothing.
        {EventKeyboard::KeyCode::KEY_DPAD_UP, buttons[2]},
    };
    // The moves build on each other, each starting where the one before ended: third button,
    // first, second, first, third, and there it stays.
    for (size_t i = 0; i < sizeof(moves) / sizeof(moves[0]); ++i)
    {
        SCOPED_TRACE(i);
        releaseKey(moves[i].key);
        EXPECT_EQ(Widget::getCurrentFocusedWidget(), moves[i].expected);
        EXPECT_TRUE(moves[i].expected->isFocused());
    }
}

TEST_F(LayoutFixture, withoutLoopingTheLastWidgetOfTheOnlyLayoutKeepsTheFocus)
{
    Layout* row = layoutIn(scene, Layout::Type::HORIZONTAL, Size(300, 100));
    Widget* buttons[] = {buttonIn(row), buttonIn(row), buttonIn(row)};
    row->forceDoLayout();
    Widget::enableDpadNavigation(true);
    buttons[2]->requestFocus();
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_RIGHT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), buttons[2]);
    // A step back shows that the key before it was refused at the end of the row, and that
    // navigation still works.
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_LEFT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), buttons[1]);
}

TEST_F(LayoutFixture, aWidgetThatCannotTakeFocusIsSkipped)
{
    Layout* column = layoutIn(scene, Layout::Type::VERTICAL, Size(100, 300));
    Widget* buttons[] = {buttonIn(column), buttonIn(column), buttonIn(column)};
    // Disabled before the focus moves: the step down from the first button must land on the third,
    // and the step up must pass over the middle one again.
    buttons[1]->setFocusEnabled(false);
    column->forceDoLayout();
    Widget::enableDpadNavigation(true);
    buttons[0]->requestFocus();
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_DOWN);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), buttons[2]);
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_UP);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), buttons[0]);
}

TEST_F(LayoutFixture, focusLeavesANestedLayoutToTheNextSiblingAndComesBackToTheNearestChild)
{
    // outer: [inner: [a, b], c], all horizontal.
    Layout* outer = layoutIn(scene, Layout::Type::HORIZONTAL, Size(400, 100));
    Layout* inner = layoutIn(outer, Layout::Type::HORIZONTAL, Size(200, 100));
    Widget* a = buttonIn(inner);
    Widget* b = buttonIn(inner);
    Widget* c = buttonIn(outer);
    // Both layouts are laid out explicitly. In outer coordinates a is then centred at x = 25, b at
    // 75, and c, behind the 200 wide inner layout, at 225.
    outer->forceDoLayout();
    inner->forceDoLayout();
    Widget::enableDpadNavigation(true);
    b->requestFocus();

    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_RIGHT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), c);
    // Coming back from c, b is 225 - 75 = 150 away and a is 200 away, so the focus enters the
    // inner layout at b, although a is its first child.
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_LEFT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), b);
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_LEFT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), a);
    EXPECT_FALSE(b->isFocused());
}

TEST_F(LayoutFixture, aPlainNodeBeforeAWidgetThatCannotTakeFocusEndsTheSearch)
{
    // [plain node, unfocusable, focused]: stepping back from the last child
    // meets the unfocusable widget again and again unless each is tried once.
    for (bool loop : {false, true})
    {
        SCOPED_TRACE(loop);
        Layout* column = layoutIn(scene, Layout::Type::VERTICAL, Size(100, 300));
        column->setLoopFocus(loop);
        column->addChild(Node::create());
        Widget* unfocusable = buttonIn(column);
        unfocusable->setFocusEnabled(false);
        Widget* focused = buttonIn(column);
        column->forceDoLayout();
        Widget::enableDpadNavigation(true);
        focused->requestFocus();
        releaseKey(EventKeyboard::KeyCode::KEY_DPAD_UP);
        EXPECT_EQ(Widget::getCurrentFocusedWidget(), focused);
        releaseKey(EventKeyboard::KeyCode::KEY_DPAD_DOWN);
        EXPECT_EQ(Widget::getCurrentFocusedWidget(), focused);
        // Navigation is switched off while the column is still in the scene, and the column then
        // leaves, so the second round does not meet the first one's widgets.
        Widget::enableDpadNavigation(false);
        column->removeFromParent();
    }
}

TEST_F(LayoutFixture, distancesIntoANestedLayoutAreWholePoints)
{
    // From the origin: a widget 10.5 points away, and one 10.9 points away
    // inside a nested layout, which counts as 10.
    LayoutProbe* outer = LayoutProbe::create();
    scene->addChild(outer);
    Widget* base = Widget::create();
    scene->addChild(base);
    Widget* direct = Widget::create();
    direct->setPosition(Vec2(10.5f, 0));
    outer->addChild(direct);
    Layout* nested = Layout::create();
    outer->addChild(nested);
    Widget* deep = Widget::create();
    deep->setPosition(Vec2(10.9f, 0));
    nested->addChild(deep);

    // Truncated, the nested widget counts as 10 against 10.5 for the direct one, so index 1 is
    // nearest and index 0 farthest. With exact distances, 10.9 against 10.5, both answers would be
    // the other way round.
    EXPECT_EQ(outer->findNearestChildWidgetIndex(Direction::RIGHT, base), 1);
    EXPECT_EQ(outer->findFarthestChildWidgetIndex(Direction::RIGHT, base), 0);
    // Without a widget, or from the layout itself: the first focusable child.
    direct->setFocusEnabled(false);
    EXPECT_EQ(outer->findNearestChildWidgetIndex(Direction::RIGHT, nullptr), 1);
    EXPECT_EQ(outer->findNearestChildWidgetIndex(Direction::RIGHT, outer), 1);
}

TEST_F(LayoutFixture, theAccumulatedSizeAveragesAcrossALinearLayout)
{
    // A widget counts with half the sum of its facing margins: 20 + (2 + 2) / 2 = 22 wide and 10 +
    // (1 + 3) / 2 = 12 high. Two of them sum to 44 x 24. A vertical layout divides the width by
    // its widget count, giving 22 x 24; a horizontal one divides the height, giving 44 x 12; a
    // relative one keeps both sums.
    struct Case
    {
        const char* name;
        Layout::Type type;
        bool nestedOnly;
        Size expected;
    };
    // Two 20 x 10 widgets with margins (2, 1, 2, 3), or one nested layout
    // holding them.
    const Case cases[] = {
        {"vertical", Layout::Type::VERTICAL, false, Size(22, 24)},
        {"horizontal", Layout::Type::HORIZONTAL, false, Size(44, 12)},
        {"relative", Layout::Type::RELATIVE, false, Size(44, 24)},
        // No plain widget child: nothing to divide by, the sums stand.
        {"vertical around a nested layout", Layout::Type::VERTICAL, true, Size(44, 12)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LayoutProbe* layout = LayoutProbe::create();
        layout->setLayoutType(c.type);
        Layout* holder = layout;
        if (c.nestedOnly)
        {
            holder = Layout::create();
            // Typed before the widgets go in, because the loop below needs the parameter they
            // receive on being added.
            holder->setLayoutType(Layout::Type::HORIZONTAL);
            layout->addChild(holder);
        }
        for (int i = 0; i < 2; ++i)
        {
            Widget* widget = Widget::create();
            widget->ignoreContentAdaptWithSize(false);
            widget->setContentSize(Size(20, 10));
            holder->addChild(widget);
            // Has to follow addChild: it is the parent that supplies the parameter, and before
            // that the pointer would be null.
            widget->getLayoutParameter()->setMargin(Margin(2, 1, 2, 3));
        }
        // A node that is not a widget must change neither the sums nor the number they are divided
        // by.
        layout->addChild(Node::create());
        EXPECT_TRUE(layout->getLayoutAccumulatedSize().equals(c.expected))
            << layout->getLayoutAccumulatedSize().width << " x " << layout->getLayoutAccumulatedSize().height;
    }

    // Without a parameter a widget adds only its size.
    LayoutProbe* bare = LayoutProbe::create();
    Widget* widget = Widget::create();
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(20, 10));
    bare->addChild(widget);
    EXPECT_TRUE(bare->getLayoutAccumulatedSize().equals(Size(20, 10)));
}

// Layouts drawn into the 256 x 256 test window, each over a red layer that
// covers the whole window, so only clipping keeps the red in the box.
class GLLayout : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // The base fixture can skip or fail a test, and returning from its SetUp does not stop
        // this one. Nothing below may run in that case.
        if (IsSkipped() || HasFatalFailure())
            return;
        _view = new StubView();
        _view->setFrameSize(kWidth, kHeight);
        _view->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::SHOW_ALL);
        Director::getInstance()->setOpenGLView(_view);
        kiln::Mat4 projection;
        // One unit is one pixel with the origin at the bottom left, so boxes in the tests can be
        // written directly in window pixels.
        kiln::Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        Director::getInstance()->loadMatrix(kiln::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glDisable(GL_SCISSOR_TEST);
        _root = Node::create();
        // The root comes from the autorelease pool but is used through the whole test, so it is
        // retained here and released in TearDown.
        _root->retain();
    }

    void TearDown() override
    {
        // A skipped test never got as far as making these objects. Otherwise the nodes go while
        // the base fixture is still up, and the director lets go of the view before its last
        // reference here is released.
        if (!IsSkipped())
        {
            glDisable(GL_SCISSOR_TEST);
            glDisable(GL_STENCIL_TEST);
            KL_SAFE_RELEASE(_root);
            Director::getInstance()->setOpenGLView(nullptr);
            KL_SAFE_RELEASE(_view);
        }
        SpriteGLFixture::TearDown();
    }

    // A clipping layout of 100 x 100 whose content is red everywhere.
    Layout* clippedLayout(Node* parent, Layout::ClippingType type, Vec2 position)
    {
        Layout* layout = Layout::create();
        layout->setContentSize(Size(100, 100));
        layout->setPosition(position);
        layout->setClippingEnabled(true);
        layout->setClippingType(type);
        parent->addChild(layout);
        // The layer is 768 x 768 and starts 256 to the left of and below the layout, so it covers
        // the 256 x 256 window wherever in it the layout's origin lies, and in the flipped cases
        // too.
        kiln::LayerColor* red = kiln::LayerColor::create(kiln::Color4B(255, 0, 0, 255), 3 * kWidth, 3 * kHeight);
        red->setPosition(Vec2(-kWidth, -kHeight));
        layout->addChild(red);
        return layout;
    }

    void draw()
    {
        // The stencil buffer is cleared along with the colours, so marks from one drawing cannot
        // let pixels through in the next. Visiting the tree only queues commands; render() then
        // carries them out.
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        _root->visit(_renderer, kiln::Mat4::IDENTITY, 0);
        _renderer->render();
    }

    static bool red(int x, int y)
    {
        // Reads what is in the window now, so a draw() has to come first. The limits leave room
        // for small differences in colour between drivers.
        const std::vector<uint8_t> pixel = readPixel(x, y);
        return pixel[0] > 200 && pixel[1] < 50 && pixel[2] < 50;
    }

    // Red exactly inside the box (x0, y0)-(x1, y1), probed 10 points inside
    // and outside each edge.
    static void expectRedOnlyIn(int x0, int y0, int x1, int y1)
    {
        // The outer probes lie 10 points beyond the edges, so a box passed in must keep more than
        // that distance from the window's border. The 10 point gap also keeps the check clear of
        // rounding at the edges.
        const int midX = (x0 + x1) / 2;
        const int midY = (y0 + y1) / 2;
        EXPECT_TRUE(red(x0 + 10, midY));
        EXPECT_TRUE(red(x1 - 10, midY));
        EXPECT_TRUE(red(midX, y0 + 10));
        EXPECT_TRUE(red(midX, y1 - 10));
        EXPECT_FALSE(red(x0 - 10, midY));
        EXPECT_FALSE(red(x1 + 10, midY));
        EXPECT_FALSE(red(midX, y0 - 10));
        EXPECT_FALSE(red(midX, y1 + 10));
    }

    Node* _root = nullptr;

private:
    StubView* _view = nullptr;
};

TEST_F(GLLayout, stencilAndScissorClippingHideTheOverflowAndSwitchEitherWay)
{
    Layout* layout = clippedLayout(_root, Layout::ClippingType::STENCIL, Vec2(50, 60));
    // Begins and ends with the stencil, so the switch is drawn in both directions on the same
    // layout.
    const Layout::ClippingType sequence[] = {Layout::ClippingType::STENCIL, Layout::ClippingType::SCISSOR,
                                             Layout::ClippingType::STENCIL};
    for (Layout::ClippingType type : sequence)
    {
        SCOPED_TRACE(static_cast<int>(type));
        layout->setClippingType(type);
        draw();
        expectRedOnlyIn(50, 60, 150, 160);
        // Each kind of clipping must switch its GL test off again after drawing, or whatever is
        // drawn next would be cut as well.
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    }

    // With clipping off, red appears at points outside the old box. That proves the layer reaches
    // them and that clipping was what kept them clear.
    layout->setClippingEnabled(false);
    draw();
    EXPECT_TRUE(red(200, 200));
    EXPECT_TRUE(red(20, 20));
}

TEST_F(GLLayout, nestedClippingLayoutsDrawOnlyTheIntersection)
{
    for (Layout::ClippingType type : {Layout::ClippingType::SCISSOR, Layout::ClippingType::STENCIL})
    {
        SCOPED_TRACE(static_cast<int>(type));
        _root->removeAllChildren();
        Layout* outer = Layout::create();
        outer->setContentSize(Size(100, 100));
        outer->setPosition(Vec2(20, 20));
        outer->setClippingEnabled(true);
        outer->setClippingType(type);
        _root->addChild(outer);
        // The inner box is (70, 60)-(170, 160), as its position adds to the outer (20, 20). The
        // outer one ends at 120 both ways, which leaves (70, 60)-(120, 120).
        clippedLayout(outer, type, Vec2(50, 40));
        draw();
        expectRedOnlyIn(70, 60, 120, 120);
    }
}

TEST_F(GLLayout, aScissorLayoutOutsideItsClippingParentDrawsNothing)
{
    Layout* outer = Layout::create();
    outer->setContentSize(Size(100, 100));
    outer->setClippingEnabled(true);
    outer->setClippingType(Layout::ClippingType::SCISSOR);
    _root->addChild(outer);
    // The outer box ends at (100, 100) and the inner one starts at (130, 120), so they share
    // nothing. The probes are the centres of the two boxes.
    clippedLayout(outer, Layout::ClippingType::SCISSOR, Vec2(130, 120));
    draw();
    EXPECT_FALSE(red(180, 170));
    EXPECT_FALSE(red(50, 50));
    // glScissor raises an error for a negative width or height, so an empty intersection must
    // arrive there with its size held at 0.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLLayout, anAnchoredOrFlippedScissorLayoutClipsToTheBoxItDraws)
{
    struct Case
    {
        const char* name;
        std::function<void(Layout*)> prepare;
    };
    // Each puts the layout's drawn box at (60, 40)-(160, 140).
    const Case cases[] = {
        {"anchored at its centre",
         [](Layout* layout) {
             layout->setAnchorPoint(Vec2(0.5f, 0.5f));
             layout->setPosition(Vec2(110, 90));
         }},
        {"flipped horizontally",
         [](Layout* layout) {
             layout->setFlippedX(true);
             layout->setPosition(Vec2(160, 40));
         }},
        {"flipped vertically and anchored at its top",
         [](Layout* layout) {
             layout->setAnchorPoint(Vec2(0.0f, 1.0f));
             layout->setFlippedY(true);
             layout->setPosition(Vec2(60, 40));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        _root->removeAllChildren();
        Layout* layout = clippedLayout(_root, Layout::ClippingType::SCISSOR, Vec2::ZERO);
        c.prepare(layout);
        draw();
        expectRedOnlyIn(60, 40, 160, 140);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GLLayout, aMovedScissorLayoutClipsAtItsNewPlace)
{
    Layout* layout = clippedLayout(_root, Layout::ClippingType::SCISSOR, Vec2(20, 20));
    draw();
    expectRedOnlyIn(20, 20, 120, 120);
    // The second drawing probes the centre of the new box, (130, 120)-(230, 220), and that of the
    // old one. A rectangle remembered from the first drawing would fail both checks.
    layout->setPosition(Vec2(130, 120));
    draw();
    EXPECT_TRUE(red(180, 170));
    EXPECT_FALSE(red(70, 70));
}

TEST_F(GLLayout, aSolidBackgroundDrawsBehindTheChildren)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(100, 100));
    layout->setPosition(Vec2(50, 50));
    layout->setBackGroundColor(kiln::Color3B::BLUE);
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    _root->addChild(layout);
    // Green covers the left half of the layout, x from 50 to 100. The probe at 75 must show it
    // over the blue, the one at 125 must show bare background, and the one at 175 lies beyond the
    // layout and stays black.
    kiln::LayerColor* green = kiln::LayerColor::create(kiln::Color4B(0, 255, 0, 255), 50, 100);
    layout->addChild(green);
    draw();
    expectPixelNear(75, 100, 0, 255, 0, 255);
    expectPixelNear(125, 100, 0, 0, 255, 255);
    expectPixelNear(175, 100, 0, 0, 0, 255);
}

} // namespace

TEST_F(LayoutFixture, aLayoutWhoseOnlyFocusableChildIsAnEmptyLayoutKeepsTheFocus)
{
    // outer: [a, empty], both vertical; the empty layout can take the focus
    // but holds nothing to hand it on to.
    Layout* outer = layoutIn(scene, Layout::Type::VERTICAL, Size(100, 300));
    Widget* a = buttonIn(outer);
    Layout* empty = layoutIn(outer, Layout::Type::VERTICAL, Size(100, 100));
    empty->setFocusEnabled(true);
    outer->forceDoLayout();
    Widget::enableDpadNavigation(true);
    a->requestFocus();
    // The second press starts wherever the first one left the focus. The check does not say which
    // widget has it, only that the search ends and the focus is not lost.
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_DOWN);
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_DOWN);
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_UP);
    EXPECT_NE(Widget::getCurrentFocusedWidget(), nullptr);

    // Now the outer layout holds the focus itself, and its one remaining candidate is the empty
    // layout, so handing the focus down leads to a layout without children.
    a->setFocusEnabled(false);
    outer->setFocusEnabled(true);
    outer->requestFocus();
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_DOWN);
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_UP);
    EXPECT_NE(Widget::getCurrentFocusedWidget(), nullptr);
}
