/*
 * Tests the widget base class from outside: touches and key releases go in through a stub view and
 * the event dispatcher, and the tests read back states, recorded hooks and callbacks.
 * WidgetFixture builds the scene and puts a listener at its bottom whose counter tells whether a
 * touch got past the widgets. RecordingWidget notes hook calls and EventLog turns touch phases and
 * clicks into a short string, so the order of events can be compared in one go. Focus and
 * navigation live in static state of Widget, which is why the fixture switches navigation off
 * after each test. The last suite runs on a GL fixture because it needs real shader programs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "2d/SpriteGLFixture.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerFocus.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/PoolManager.h"
#include "platform/GLView.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "support/TestDirector.h"
#include "ui/UILayoutParameter.h"
#include "ui/UILinearLayoutParameter.h"
#include "ui/UIRelativeLayoutParameter.h"
#include "ui/UIWidget.h"
#include "support/StubGLView.h"

using kiln::Director;
using kiln::EventKeyboard;
using kiln::Node;
using kiln::Ref;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::LayoutParameter;
using kiln::ui::LinearLayoutParameter;
using kiln::ui::Margin;
using kiln::ui::RelativeLayoutParameter;
using kiln::ui::Widget;

namespace {

// Frame and design area share this size, so the view's conversion neither scales nor shifts a
// touch; touch() also uses the height to turn y over.
constexpr float kWinWidth = 1024.0f;
constexpr float kWinHeight = 768.0f;

::testing::AssertionResult sizeIs(const Size& actual, const Size& expected)
{
    if (actual.equals(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.width << " x " << actual.height << ", expected " << expected.width
                                         << " x " << expected.height;
}

// Touch locations pass through the view's conversion and come back rounded.
::testing::AssertionResult pointNear(const Vec2& actual, const Vec2& expected)
{
    if (std::fabs(actual.x - expected.x) < 1e-3f && std::fabs(actual.y - expected.y) < 1e-3f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << "), expected (" << expected.x
                                         << ", " << expected.y << ")";
}

using StubView = kiln::testing::StubGLView;

// A widget that writes down its hooks.
class RecordingWidget : public Widget
{
public:
    static RecordingWidget* create()
    {
        return kiln::autoreleaseIfInitialised(new (std::nothrow) RecordingWidget(),
                                              [](RecordingWidget* w) { return w->init(); });
    }
    // Never initialised: the state a subclass sees before init.
    static RecordingWidget* createUninitialised()
    {
        // The pool holds the one reference, so the caller must not release the widget.
        auto* widget = new RecordingWidget();
        widget->autorelease();
        return widget;
    }

    // Creating a widget already leaves one "normal" here, so a test either expects that first
    // entry or clears the list after create.
    std::vector<std::string> hooks;
    std::vector<int> intercepted;
    std::vector<Widget*> interceptSenders;
    int sizeChanges = 0;

protected:
    void onPressStateChangedToNormal() override { hooks.push_back("normal"); }
    void onPressStateChangedToPressed() override { hooks.push_back("pressed"); }
    void onPressStateChangedToDisabled() override { hooks.push_back("disabled"); }
    void onSizeChanged() override
    {
        // The base still has to run, so that counting does not replace what a widget does when its
        // size changes.
        ++sizeChanges;
        Widget::onSizeChanged();
    }
    void interceptTouchEvent(TouchEventType event, Widget* sender, kiln::Touch* touch) override
    {
        // Noted first, then passed to the base, so that recording in one ancestor does not stop
        // the touch from going on to the next.
        intercepted.push_back(static_cast<int>(event));
        interceptSenders.push_back(sender);
        Widget::interceptTouchEvent(event, sender, touch);
    }
    // clone() gets its empty copy from here; without the override the copy would not be a
    // RecordingWidget and the cast in the clone test would give null.
    Widget* createCloneInstance() override { return RecordingWidget::create(); }
};

// A running scene under a GL-free view whose frame maps one to one onto the
// design area. Touches are given in GL points (origin bottom left) and go in
// as the mouse does, through the view.
class WidgetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _director = kiln::testing::TestDirector::install();
        // Created with new and not autoreleased: the fixture owns this reference and gives it back
        // in TearDown.
        _view = new StubView();
        _view->setFrameSize(kWinWidth, kWinHeight);
        _view->setDesignResolutionSize(kWinWidth, kWinHeight, ResolutionPolicy::SHOW_ALL);
        _director->setOpenGLView(_view);
        _director->setProjection(Director::Projection::_2D);
        _director->getEventDispatcher()->setEnabled(true);

        scene = kiln::Scene::create();
        _director->setRunningScene(scene);
        // The scene is set as running directly, so entering it is up to the fixture, as is leaving
        // it in TearDown.
        scene->onEnter();

        // Below every widget: claims whatever reaches it.
        _floor = Node::create();
        scene->addChild(_floor);
        // Listeners with scene graph priority hear a touch from the topmost node down. The floor
        // is the scene's first child, so widgets added later come before it and can swallow the
        // touch.
        auto* floorListener = kiln::EventListenerTouchOneByOne::create();
        floorListener->onTouchBegan = [this](kiln::Touch*, kiln::Event*) {
            ++floorBegan;
            return true;
        };
        _director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(floorListener, _floor);
    }

    void TearDown() override
    {
        // The navigation controller is static and would otherwise still be there for the next
        // test.
        Widget::enableDpadNavigation(false);
        scene->onExit();
        _director->setRunningScene(nullptr);
        _view->release();
        // Drained while the Director still exists, so that nodes which die with the pool can still
        // reach it and its dispatcher.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
        // The program cache and the GL state cache are global as well; clearing them keeps the
        // next test from seeing entries of this one.
        kiln::GLProgramCache::destroyInstance();
        kiln::GL::invalidateStateCache();
    }

    // A touch-enabled 100 x 100 widget centred on the point.
    RecordingWidget* touchableAt(Node* parent, Vec2 centre)
    {
        RecordingWidget* widget = RecordingWidget::create();
        widget->setContentSize(Size(100, 100));
        // A widget's anchor is its middle by default, so the position is the centre: (200, 200)
        // covers 150 to 250 on both axes. This holds in scene coordinates as long as the parent
        // sits at the origin.
        widget->setPosition(centre);
        widget->setTouchEnabled(true);
        parent->addChild(widget);
        return widget;
    }

    // Sends one touch to the given view handler. The id is 0 each time, which ties a press, its
    // moves and its lift together as a single touch.
    void touch(void (kiln::GLView::*handler)(int, intptr_t[], float[], float[]), Vec2 at)
    {
        intptr_t id = 0;
        float x = at.x;
        // The view expects y counted from the top: a point at 190 goes in as 768 - 190 = 578.
        float y = kWinHeight - at.y;
        (_view->*handler)(1, &id, &x, &y);
    }
    void press(Vec2 at) { touch(&kiln::GLView::handleTouchesBegin, at); }
    void move(Vec2 at) { touch(&kiln::GLView::handleTouchesMove, at); }
    void lift(Vec2 at) { touch(&kiln::GLView::handleTouchesEnd, at); }
    void cancel(Vec2 at) { touch(&kiln::GLView::handleTouchesCancel, at); }

    void releaseKey(EventKeyboard::KeyCode code)
    {
        // The false marks the key as released, the moment at which navigation acts. Dispatch is
        // immediate, so results can be checked on return.
        EventKeyboard event(code, false);
        _director->getEventDispatcher()->dispatchEvent(&event);
    }

    kiln::Scene* scene = nullptr;
    int floorBegan = 0;

private:
    kiln::testing::TestDirector* _director = nullptr;
    StubView* _view = nullptr;
    Node* _floor = nullptr;
};

// The touch phases and clicks a widget reports, as one string.
struct EventLog
{
    // Both callbacks keep a pointer to this log, so it must stay in place and outlive any touch
    // the widget, or a clone of it, can still receive. A press and release inside give "02c".
    void attach(Widget* widget)
    {
        widget->addTouchEventListener([this](Ref*, Widget::TouchEventType type) {
            text += std::to_string(static_cast<int>(type));
        });
        widget->addClickEventListener([this](Ref*) { text += "c"; });
    }
    std::string text;
};

TEST_F(WidgetFixture, aClaimedTouchIsSwallowedAndOneOutsideReachesTheListenerBelow)
{
    RecordingWidget* widget = touchableAt(scene, Vec2(200, 200));
    EXPECT_TRUE(widget->isSwallowTouches());

    // Off centre by different signs on x and y, so that swapped or wrongly flipped coordinates
    // would show in the began position.
    press(Vec2(210, 190));
    lift(Vec2(210, 190));
    EXPECT_EQ(floorBegan, 0);
    EXPECT_TRUE(pointNear(widget->getTouchBeganPosition(), Vec2(210, 190)));

    press(Vec2(400, 400));
    lift(Vec2(400, 400));
    EXPECT_EQ(floorBegan, 1);

    // Now both hear the touch: the widget still claims it, but the floor's count goes up too.
    widget->setSwallowTouches(false);
    press(Vec2(200, 200));
    lift(Vec2(200, 200));
    EXPECT_EQ(floorBegan, 2);
}

TEST_F(WidgetFixture, theHighlightFollowsTheFingerAndAReleaseInsideClicks)
{
    RecordingWidget* widget = touchableAt(scene, Vec2(200, 200));
    EventLog log;
    log.attach(widget);

    press(Vec2(200, 200));
    EXPECT_TRUE(widget->isHighlighted());
    EXPECT_EQ(widget->getBrightStyle(), Widget::BrightStyle::HIGHLIGHT);
    // x = 400 is beyond the widget's right edge at 250. The widget keeps the touch and goes on
    // getting moves, but loses its highlight until the finger returns.
    move(Vec2(400, 200));
    EXPECT_FALSE(widget->isHighlighted());
    EXPECT_TRUE(pointNear(widget->getTouchMovePosition(), Vec2(400, 200)));
    move(Vec2(220, 200));
    EXPECT_TRUE(widget->isHighlighted());
    lift(Vec2(220, 200));
    EXPECT_FALSE(widget->isHighlighted());
    EXPECT_TRUE(pointNear(widget->getTouchEndPosition(), Vec2(220, 200)));

    // Began, two moves, ended, then the click, which comes after the ended phase. A move is
    // reported whether the finger is inside or out.
    EXPECT_EQ(log.text, "0112c");
    EXPECT_EQ(widget->hooks, (std::vector<std::string>{"normal", "pressed", "normal", "pressed", "normal"}));
}

TEST_F(WidgetFixture, aReleaseOutsideOrACancelCancelsWithoutAClick)
{
    RecordingWidget* widget = touchableAt(scene, Vec2(200, 200));
    EventLog log;
    log.attach(widget);

    press(Vec2(200, 200));
    move(Vec2(400, 200));
    lift(Vec2(400, 200));
    EXPECT_EQ(log.text, "013");

    log.text.clear();
    // The finger never leaves the widget here, so the missing click is due to the cancel and not
    // to the position.
    press(Vec2(200, 200));
    cancel(Vec2(200, 200));
    EXPECT_EQ(log.text, "03");
    EXPECT_FALSE(widget->isHighlighted());
}

TEST_F(WidgetFixture, hiddenDisabledOrUnderADisabledWidgetOrAHiddenNodeTheTouchIsNotClaimed)
{
    // Each case changes one thing in the chain outer widget, plain node, inner widget; the inner
    // one receives the touch.
    struct Case
    {
        const char* name;
        std::function<void(Widget* outer, Node* plain, Widget* inner)> prepare;
    };
    const Case cases[] = {
        {"hidden", [](Widget*, Node*, Widget* inner) { inner->setVisible(false); }},
        {"disabled", [](Widget*, Node*, Widget* inner) { inner->setEnabled(false); }},
        // The disabled widget sits above a plain node, not right above.
        {"under a disabled widget", [](Widget* outer, Node*, Widget*) { outer->setEnabled(false); }},
        {"under a hidden node", [](Widget*, Node* plain, Widget*) { plain->setVisible(false); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Widget* outer = Widget::create();
        scene->addChild(outer);
        Node* plain = Node::create();
        outer->addChild(plain);
        RecordingWidget* inner = touchableAt(plain, Vec2(200, 200));
        EventLog log;
        log.attach(inner);
        c.prepare(outer, plain, inner);

        // The count runs on through the cases, so each compares with its own start. One more means
        // that the inner widget let the touch fall through.
        const int before = floorBegan;
        press(Vec2(200, 200));
        lift(Vec2(200, 200));
        EXPECT_EQ(floorBegan, before + 1);
        EXPECT_EQ(log.text, "");
        // Takes the whole chain out, so that the next case's widget is alone at this spot.
        outer->removeFromParent();
    }
}

TEST_F(WidgetFixture, everyAncestorWidgetSeesTheTouchUnlessPropagationIsOff)
{
    // The ancestors have no touch handling switched on; they see the touch because the child
    // passes each phase up, naming itself as the sender.
    RecordingWidget* grandparent = RecordingWidget::create();
    scene->addChild(grandparent);
    RecordingWidget* parent = RecordingWidget::create();
    grandparent->addChild(parent);
    RecordingWidget* child = touchableAt(parent, Vec2(200, 200));

    press(Vec2(200, 200));
    move(Vec2(205, 200));
    lift(Vec2(205, 200));
    const std::vector<int> phases{0, 1, 2};
    EXPECT_EQ(parent->intercepted, phases);
    EXPECT_EQ(grandparent->intercepted, phases);
    EXPECT_EQ(grandparent->interceptSenders, (std::vector<Widget*>{child, child, child}));

    child->setPropagateTouchEvents(false);
    press(Vec2(200, 200));
    lift(Vec2(200, 200));
    // Still the three phases of the first touch: with propagation off, the second one added
    // nothing.
    EXPECT_EQ(parent->intercepted.size(), 3u);
}

TEST_F(WidgetFixture, percentSizeAndPositionFollowAResizedParentAndZeroExtentGivesZero)
{
    Widget* parent = Widget::create();
    parent->setContentSize(Size(200, 100));
    scene->addChild(parent);

    Widget* child = Widget::create();
    // A new widget ignores sizes set from outside in favour of its content's own, so this has to
    // be off for the percentage to decide the size.
    child->ignoreContentAdaptWithSize(false);
    parent->addChild(child);
    child->setSizeType(Widget::SizeType::PERCENT);
    child->setSizePercent(Vec2(0.5f, 0.25f));
    child->setPositionType(Widget::PositionType::PERCENT);
    child->setPositionPercent(Vec2(0.5f, 1.0f));
    // Half of 200 by a quarter of 100 gives 100 x 25; the position is half of 200 and the whole of
    // 100.
    EXPECT_TRUE(sizeIs(child->getContentSize(), Size(100, 25)));
    EXPECT_EQ(child->getPosition(), Vec2(100, 100));

    // Resizing the parent is enough; the child recomputes from its stored percentages: 0.5 * 400 =
    // 200 and 0.25 * 40 = 10.
    parent->setContentSize(Size(400, 40));
    EXPECT_TRUE(sizeIs(child->getContentSize(), Size(200, 10)));
    EXPECT_TRUE(sizeIs(child->getCustomSize(), Size(200, 10)));
    EXPECT_EQ(child->getPosition(), Vec2(200, 40));

    // An absolute child's percentages are measured against the parent.
    Widget* absolute = Widget::create();
    absolute->ignoreContentAdaptWithSize(false);
    parent->addChild(absolute);
    absolute->setContentSize(Size(100, 20));
    absolute->setPosition(Vec2(40, 10));
    // 100 / 400 and 20 / 40 for the size, 40 / 400 and 10 / 40 for the position.
    EXPECT_EQ(absolute->getSizePercent(), Vec2(0.25f, 0.5f));
    EXPECT_EQ(absolute->getPositionPercent(), Vec2(0.1f, 0.25f));

    // A zero width must not be divided by. The size percentage drops to 0 on x alone and keeps 20
    // / 40 on y, while the position percentage becomes zero on both axes, although the height is
    // still 40.
    parent->setContentSize(Size(0, 40));
    EXPECT_EQ(absolute->getSizePercent(), Vec2(0.0f, 0.5f));
    EXPECT_EQ(absolute->getPositionPercent(), Vec2::ZERO);
    EXPECT_TRUE(sizeIs(child->getContentSize(), Size(0, 10)));
}

TEST_F(WidgetFixture, settingTheSameContentSizeChangesNothing)
{
    RecordingWidget* widget = RecordingWidget::create();
    widget->setContentSize(Size(10, 10));
    // Compared with the count after the first call, since creating and sizing the widget may raise
    // it by more than one.
    const int changes = widget->sizeChanges;
    widget->setContentSize(Size(10, 10));
    EXPECT_EQ(widget->sizeChanges, changes);
}

TEST_F(WidgetFixture, aFlipKeepsTheScaleGettersPositiveAndNegatesTheNodesScale)
{
    Widget* widget = Widget::create();
    widget->setScale(2.0f, 3.0f);
    widget->setFlippedX(true);
    widget->setFlippedY(true);
    // The flip lives in the sign of the scale stored by Node. The widget's getters take the sign
    // out again, and the qualified Node:: calls go round them to see the stored value.
    EXPECT_EQ(widget->getScaleX(), 2.0f);
    EXPECT_EQ(widget->getScaleY(), 3.0f);
    EXPECT_EQ(widget->getScale(), 2.0f);
    EXPECT_EQ(widget->Node::getScaleX(), -2.0f);
    EXPECT_EQ(widget->Node::getScaleY(), -3.0f);

    // Setting a scale while flipped must keep the flip: 4 is stored as -4, and unflipping turns it
    // back to 4.
    widget->setScaleX(4.0f);
    EXPECT_EQ(widget->Node::getScaleX(), -4.0f);
    widget->setFlippedX(false);
    EXPECT_EQ(widget->Node::getScaleX(), 4.0f);
    EXPECT_FALSE(widget->isFlippedX());
}

TEST_F(WidgetFixture, pressStatesStartUnsetAndFollowEnabledAndBright)
{
    RecordingWidget* bare = RecordingWidget::createUninitialised();
    EXPECT_EQ(bare->getBrightStyle(), Widget::BrightStyle::NONE);

    RecordingWidget* widget = RecordingWidget::create();
    EXPECT_EQ(widget->getBrightStyle(), Widget::BrightStyle::NORMAL);
    EXPECT_TRUE(widget->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(widget->getAnchorPoint(), Vec2(0.5f, 0.5f));
    widget->hooks.clear();

    widget->setEnabled(false);
    EXPECT_FALSE(widget->isBright());
    widget->setHighlighted(true);
    widget->setEnabled(true);
    widget->setBrightStyle(Widget::BrightStyle::NORMAL);
    widget->setBrightStyle(Widget::BrightStyle::HIGHLIGHT);
    // Five calls, four entries. Disabling reports "disabled", and so does highlighting while
    // disabled, since a widget that is not bright has no pressed look. Enabling and asking for
    // NORMAL give a single "normal" between them, because repeating a style in force calls no
    // hook.
    EXPECT_EQ(widget->hooks, (std::vector<std::string>{"disabled", "disabled", "normal", "pressed"}));
}

TEST_F(WidgetFixture, aCloneHasItsOwnListenerTheModelsCallbacksAndClonedParameters)
{
    RecordingWidget* model = touchableAt(scene, Vec2(200, 200));
    model->setName("model");
    model->setActionTag(7);
    model->setFlippedX(true);
    model->setScaleX(2.0f);
    EventLog log;
    log.attach(model);
    int integerEvents = 0;
    model->addCCSEventListener([&integerEvents](Ref*, int) { ++integerEvents; });
    auto* linear = LinearLayoutParameter::create();
    linear->setGravity(LinearLayoutParameter::LinearGravity::RIGHT);
    // The two kinds are stored side by side, so the second call does not replace the first; it
    // does make the linear one the answer of getLayoutParameter without an argument.
    model->setLayoutParameter(RelativeLayoutParameter::create());
    model->setLayoutParameter(linear);
    // A plain node among the children is not cloned, which is why the copy has one child and not
    // two.
    model->addChild(Node::create());
    Widget* widgetChild = Widget::create();
    widgetChild->setTag(5);
    model->addChild(widgetChild);

    auto* copy = dynamic_cast<RecordingWidget*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getName(), "model");
    EXPECT_EQ(copy->getActionTag(), 7);
    EXPECT_EQ(copy->getScaleX(), 2.0f);
    EXPECT_TRUE(copy->isFlippedX());
    EXPECT_TRUE(sizeIs(copy->getContentSize(), Size(100, 100)));
    ASSERT_EQ(copy->getChildrenCount(), 1);
    EXPECT_EQ(copy->getChildren().at(0)->getTag(), 5);
    EXPECT_NE(copy->getChildren().at(0), widgetChild);

    auto* copiedLinear = dynamic_cast<LinearLayoutParameter*>(copy->getLayoutParameter());
    ASSERT_NE(copiedLinear, nullptr);
    EXPECT_NE(copiedLinear, linear);
    EXPECT_EQ(copiedLinear->getGravity(), LinearLayoutParameter::LinearGravity::RIGHT);
    EXPECT_NE(copy->getLayoutParameter(LayoutParameter::Type::RELATIVE), nullptr);
    EXPECT_NE(copy->getLayoutParameter(LayoutParameter::Type::RELATIVE),
              model->getLayoutParameter(LayoutParameter::Type::RELATIVE));

    // The copy takes touches through its own registration, elsewhere.
    copy->setPosition(Vec2(500, 500));
    scene->addChild(copy);
    // With the model deaf to touches, what reaches the log must come from the copy, which shares
    // the model's callbacks. The copy swallows the touch, so the floor hears nothing, and a touch
    // does not set off the integer listener.
    model->setTouchEnabled(false);
    press(Vec2(500, 500));
    lift(Vec2(500, 500));
    EXPECT_EQ(log.text, "02c");
    EXPECT_EQ(integerEvents, 0);
    EXPECT_EQ(floorBegan, 0);
}

TEST_F(WidgetFixture, layoutParametersAreKeptPerKindAndNullIsIgnored)
{
    Widget* widget = Widget::create();
    EXPECT_EQ(widget->getLayoutParameter(), nullptr);
    auto* first = LinearLayoutParameter::create();
    auto* second = LinearLayoutParameter::create();
    widget->setLayoutParameter(first);
    widget->setLayoutParameter(nullptr);
    EXPECT_EQ(widget->getLayoutParameter(), first);
    // One reference is the pool's, the other the widget's. Replacing the parameter drops the
    // widget's, and the pool keeps the object alive so that its count can still be read.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    widget->setLayoutParameter(second);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(widget->getLayoutParameter(LayoutParameter::Type::LINEAR), second);
    EXPECT_EQ(widget->getLayoutParameter(LayoutParameter::Type::RELATIVE), nullptr);
}

// A stand-in for a selector-style listener; never retained by the widget.
class SelectorTarget : public Ref
{
public:
    void onTouch(Ref*, kiln::ui::TouchEventType type) { phases.push_back(static_cast<int>(type)); }
    std::vector<int> phases;
};

TEST_F(WidgetFixture, theSelectorListenerHearsAfterTheCallbackAndIsNotRetained)
{
    RecordingWidget* widget = touchableAt(scene, Vec2(200, 200));
    // Held by the test's single reference, which the registration must leave at 1; the target has
    // to live until the last touch is over.
    auto* target = new SelectorTarget();
    std::string order;
    widget->addTouchEventListener([&order](Ref*, Widget::TouchEventType) { order += "f"; });
    widget->addTouchEventListener(target, toucheventselector(SelectorTarget::onTouch));
    EXPECT_EQ(target->getReferenceCount(), 1u);

    press(Vec2(200, 200));
    lift(Vec2(200, 200));
    // The two kinds of listener do not displace one another: both hear the began and the ended
    // phase.
    EXPECT_EQ(target->phases, (std::vector<int>{0, 2}));
    EXPECT_EQ(order, "ff");
    target->release();
}

TEST_F(WidgetFixture, dpadReleasesMoveTheFocusAndSendFocusEvents)
{
    Widget* first = touchableAt(scene, Vec2(200, 200));
    Widget* second = Widget::create();
    scene->addChild(second);
    // Navigation asks the focused widget for its neighbour. Null means that there is none in that
    // direction, and the focus stays.
    first->onNextFocusedWidget = [second](Widget::FocusDirection direction) {
        return direction == Widget::FocusDirection::RIGHT ? second : nullptr;
    };

    std::vector<std::pair<Widget*, Widget*>> events;
    auto* focusListener = kiln::EventListenerFocus::create();
    focusListener->onFocusChanged = [&events](Widget* lost, Widget* gained) { events.emplace_back(lost, gained); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(focusListener, 1);

    // A click takes the focus.
    press(Vec2(200, 200));
    lift(Vec2(200, 200));
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), first);
    EXPECT_TRUE(first->isFocused());

    // Switched on after the click, so the new controller starts from the widget that already has
    // the focus.
    Widget::enableDpadNavigation(true);
    ASSERT_NE(Widget::getFocusNavigationController(), nullptr);
    EXPECT_EQ(Widget::getFocusNavigationController()->getFirstFocusedWidget(), first);

    // Arrow keys and directions without a neighbour leave the focus.
    releaseKey(EventKeyboard::KeyCode::KEY_RIGHT_ARROW);
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_LEFT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), first);

    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_RIGHT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), second);
    EXPECT_TRUE(second->isFocused());
    EXPECT_FALSE(first->isFocused());
    EXPECT_EQ(Widget::getFocusNavigationController()->getFirstFocusedWidget(), second);
    const std::vector<std::pair<Widget*, Widget*>> expected{{nullptr, first}, {first, second}};
    EXPECT_EQ(events, expected);

    // Asking again for the focus one holds sends nothing.
    second->requestFocus();
    EXPECT_EQ(events.size(), 2u);
    // A listener with fixed priority belongs to no node, so it would outlive the local vector it
    // writes to unless it is removed.
    Director::getInstance()->getEventDispatcher()->removeEventListener(focusListener);
}

TEST_F(WidgetFixture, destroyingAFocusedOrLooselyFocusedWidgetClearsEveryPointerToIt)
{
    // The focused widget: its controller goes with it.
    Widget* focused = Widget::create();
    // Two references now, the pool's and this one. The release and the clearing of the pool below
    // drop both, so the widget is destroyed at a known point.
    focused->retain();
    focused->setFocused(true);
    Widget::enableDpadNavigation(true);
    focused->release();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr);
    EXPECT_EQ(Widget::getFocusNavigationController(), nullptr);

    // Unfocused by hand: the pointer stays until the widget goes.
    Widget* loose = Widget::create();
    loose->retain();
    loose->setFocused(true);
    loose->setFocused(false);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), loose);
    loose->release();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr);

    // Navigation resting on an unfocused widget forgets it, and keys do no harm.
    Widget* holder = Widget::create();
    holder->retain();
    holder->setFocused(true);
    Widget::enableDpadNavigation(true);
    Widget* resting = Widget::create();
    resting->retain();
    // Puts navigation on a widget without the focus. When that widget goes, the controller stays,
    // since the focus is still with holder, but has no widget to start from.
    Widget::getFocusNavigationController()->setFirstFocsuedWidget(resting);
    resting->release();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_NE(Widget::getFocusNavigationController(), nullptr);
    EXPECT_EQ(Widget::getFocusNavigationController()->getFirstFocusedWidget(), nullptr);
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_DOWN);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), holder);

    // A focus listener that destroys the widget taking the focus ends the
    // navigation under the key's own feet.
    Widget* doomed = Widget::create();
    doomed->retain();
    // Drops the pool's reference and leaves the test's as the last one, so the listener's release
    // destroys the widget in the middle of the dispatch.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    holder->onNextFocusedWidget = [doomed](Widget::FocusDirection) { return doomed; };
    // Focusing holder again gives navigation a widget to start from, after the earlier one was
    // destroyed.
    holder->setFocused(true);
    auto* focusListener = kiln::EventListenerFocus::create();
    focusListener->onFocusChanged = [doomed](Widget*, Widget* gained) {
        if (gained == doomed)
            doomed->release();
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(focusListener, 1);
    releaseKey(EventKeyboard::KeyCode::KEY_DPAD_UP);
    // The focus had already passed to the destroyed widget, so the pointer to it is cleared and
    // the controller goes too, while the key event is still being handled.
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr);
    EXPECT_EQ(Widget::getFocusNavigationController(), nullptr);
    Director::getInstance()->getEventDispatcher()->removeEventListener(focusListener);
    // Balances the retain above; the pool's reference went when the pool was cleared, so holder
    // ends here.
    holder->release();
}

TEST_F(WidgetFixture, boundariesAndTheWorldPositionFollowAnchorAndParent)
{
    Node* holder = Node::create();
    holder->setPosition(Vec2(10, 20));
    scene->addChild(holder);
    Widget* widget = Widget::create();
    widget->setContentSize(Size(40, 20));
    widget->setAnchorPoint(Vec2(0.25f, 0.5f));
    widget->setPosition(Vec2(100, 50));
    holder->addChild(widget);
    // The anchor lies 0.25 * 40 = 10 from the left and 0.5 * 20 = 10 from the bottom. The edges
    // are therefore 100 - 10 and 90 + 40 across, 50 - 10 and 40 + 20 up, in the parent's
    // coordinates.
    EXPECT_EQ(widget->getLeftBoundary(), 90.0f);
    EXPECT_EQ(widget->getRightBoundary(), 130.0f);
    EXPECT_EQ(widget->getBottomBoundary(), 40.0f);
    EXPECT_EQ(widget->getTopBoundary(), 60.0f);
    // The anchor point in the world: the parent's (10, 20) plus the widget's own (100, 50).
    EXPECT_EQ(widget->getWorldPosition(), Vec2(110, 70));
    // The parent is a plain node, which does not count as a widget parent; the next call has to
    // accept null.
    EXPECT_EQ(widget->getWidgetParent(), nullptr);
    EXPECT_EQ(Widget::getAncensterWidget(nullptr), nullptr);
    EXPECT_EQ(widget->getDescription(), "Widget");
}

// Adds nothing to the base fixture; the name gives these tests a suite of their own, apart from
// the GL-free one.
class GLWidget : public kiln::testing::SpriteGLFixture
{
};

TEST_F(GLWidget, theNormalAndGreyProgramStatesUseTheirBuiltInPrograms)
{
    Widget* widget = Widget::create();
    kiln::GLProgramCache* cache = kiln::GLProgramCache::getInstance();
    kiln::GLProgramState* normal = widget->getNormalGLProgramState();
    kiln::GLProgramState* grey = widget->getGrayGLProgramState();
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(grey, nullptr);
    // Compared by address with the shared cache, so a state that built its own copy of the program
    // would fail.
    EXPECT_EQ(normal->getGLProgram(),
              cache->getGLProgram(kiln::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    EXPECT_EQ(grey->getGLProgram(), cache->getGLProgram(kiln::GLProgram::SHADER_NAME_POSITION_GRAYSCALE));
    // Also catches both lookups giving null, which the two comparisons above would let through.
    EXPECT_NE(normal->getGLProgram(), grey->getGLProgram());
}

} // namespace
