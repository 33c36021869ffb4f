/*
 * Checks how each kind of event listener describes itself, decides that it is usable, receives
 * events and clones itself. The fixture takes the dispatcher from the Director before each test
 * and destroys the Director afterwards, so registrations made in one test are not carried into the
 * next. Listeners are registered with a fixed priority, then events built on the stack are
 * dispatched, and the callbacks write to a log or to locals that the test compares straight after.
 * The tests never release what create() returns; TearDown empties the current pool instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventFocus.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerFocus.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventMouse.h"
#include "base/PoolManager.h"

using namespace kiln;

namespace {

class EventListenerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dispatcher = Director::getInstance()->getEventDispatcher();
        dispatcher->setEnabled(true);
    }
    void TearDown() override
    {
        // The pool is emptied while the Director still exists, so objects destroyed by this step
        // can still reach it. Swapping the two lines would run those destructors after the
        // Director is gone.
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    EventDispatcher* dispatcher = nullptr;
    // Shared log of the keyboard and mouse callbacks; the order of its entries is part of what is
    // checked.
    std::vector<std::string> calls;
};

// Fake widget pointers: focus events never read through them.
ui::Widget* fakeWidget(uintptr_t value)
{
    // The number becomes an address with no widget behind it, so the result may be compared but
    // must not be dereferenced.
    return reinterpret_cast<ui::Widget*>(value);
}

} // namespace

TEST_F(EventListenerFixture, kindsCarryTheirTypeAndListenerID)
{
    auto noAcceleration = [](Acceleration*, Event*) {};
    // One row per listener kind: the object, the type it must report and the ID it must be filed
    // under. The built-in kinds have a fixed ID, while the custom listener takes the event name
    // given to create(), here "lap_done". That row also passes a null callback, so create() has to
    // return a listener even when it has nothing to call.
    const std::vector<std::tuple<EventListener*, EventListener::Type, std::string>> cases = {
        {EventListenerTouchOneByOne::create(), EventListener::Type::TOUCH_ONE_BY_ONE, "__cc_touch_one_by_one"},
        {EventListenerTouchAllAtOnce::create(), EventListener::Type::TOUCH_ALL_AT_ONCE, "__cc_touch_all_at_once"},
        {EventListenerKeyboard::create(), EventListener::Type::KEYBOARD, "__cc_keyboard"},
        {EventListenerMouse::create(), EventListener::Type::MOUSE, "__cc_mouse"},
        {EventListenerAcceleration::create(noAcceleration), EventListener::Type::ACCELERATION, "__cc_acceleration"},
        {EventListenerFocus::create(), EventListener::Type::FOCUS, "__cc_focus_event"},
        {EventListenerCustom::create("lap_done", nullptr), EventListener::Type::CUSTOM, "lap_done"},
    };
    for (const auto& c : cases)
    {
        EventListener* listener = std::get<0>(c);
        // The checks below are shared by all rows, so the expected ID is added to a failure
        // message to tell which kind broke.
        SCOPED_TRACE(std::get<2>(c));
        EXPECT_EQ(listener->getType(), std::get<1>(c));
        EXPECT_EQ(listener->getListenerID(), std::get<2>(c));
        // A new listener waits for the dispatcher to unpause it.
        EXPECT_TRUE(listener->isPaused());
        EXPECT_TRUE(listener->isEnabled());
        EXPECT_FALSE(listener->isRegistered());
        // The clone is made through the base pointer, so the kind's own override has to supply it.
        // The ASSERT on the next line leaves the test on null, before the copy is dereferenced.
        EventListener* copy = listener->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getListenerID(), std::get<2>(c));
    }
}

TEST_F(EventListenerFixture, checkAvailableNeedsEachKindsCallbacks)
{
    auto* oneByOne = EventListenerTouchOneByOne::create();
    auto* allAtOnce = EventListenerTouchAllAtOnce::create();
    auto* keyboard = EventListenerKeyboard::create();
    auto* focus = EventListenerFocus::create();
    // Each lambda returns true when its expectation holds, so the rows that expect an unusable
    // listener negate checkAvailable(). The mouse and acceleration rows are not negated: those two
    // kinds count as available even without a callback. The lambdas run in row order and share the
    // listeners above by reference, so a "without" row must stay ahead of the row that sets the
    // callback on the same listener.
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"one-by-one without began", [&] { return !oneByOne->checkAvailable(); }},
        {"one-by-one with began",
         [&] {
             oneByOne->onTouchBegan = [](Touch*, Event*) { return true; };
             return oneByOne->checkAvailable();
         }},
        {"all-at-once without callbacks", [&] { return !allAtOnce->checkAvailable(); }},
        {"all-at-once with only cancelled",
         [&] {
             allAtOnce->onTouchesCancelled = [](const std::vector<Touch*>&, Event*) {};
             return allAtOnce->checkAvailable();
         }},
        {"keyboard without callbacks", [&] { return !keyboard->checkAvailable(); }},
        {"keyboard with only released",
         [&] {
             keyboard->onKeyReleased = [](EventKeyboard::KeyCode, Event*) {};
             return keyboard->checkAvailable();
         }},
        {"mouse without callbacks", [] { return EventListenerMouse::create()->checkAvailable(); }},
        {"acceleration without callback",
         [] { return EventListenerAcceleration::create(nullptr)->checkAvailable(); }},
        {"focus without callback", [&] { return !focus->checkAvailable(); }},
        {"custom without callback", [] { return !EventListenerCustom::create("x", nullptr)->checkAvailable(); }},
        {"custom with callback",
         [] { return EventListenerCustom::create("x", [](EventCustom*) {})->checkAvailable(); }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.second()) << c.first;
}

TEST_F(EventListenerFixture, wrappersPickTheCallbackOfTheEvent)
{
    auto* keyboard = EventListenerKeyboard::create();
    // Only the release callback is set, so the key press sent below must pass without a log entry.
    // The code is logged as a number, which ties the expected "released 164" to the numeric value
    // of KEY_ENTER; renumbering the enumeration breaks this test.
    keyboard->onKeyReleased = [this](EventKeyboard::KeyCode code, Event*) {
        calls.push_back("released " + std::to_string(static_cast<int>(code)));
    };
    dispatcher->addEventListenerWithFixedPriority(keyboard, 1);

    auto* mouse = EventListenerMouse::create();
    mouse->onMouseDown = [this](EventMouse*) { calls.push_back("down"); };
    mouse->onMouseUp = [this](EventMouse*) { calls.push_back("up"); };
    mouse->onMouseScroll = [this](EventMouse* event) { calls.push_back("scroll " + std::to_string(event->getScrollY())); };
    dispatcher->addEventListenerWithFixedPriority(mouse, 1);

    auto* focus = EventListenerFocus::create();
    std::vector<ui::Widget*> widgets;
    // The callback refers to a local vector, which is valid because the focus event is dispatched
    // before this test body ends. Pushing the losing widget first lets one comparison check the
    // order of both arguments.
    focus->onFocusChanged = [&widgets](ui::Widget* losing, ui::Widget* getting) {
        widgets.push_back(losing);
        widgets.push_back(getting);
    };
    dispatcher->addEventListenerWithFixedPriority(focus, 1);

    // Starts at a value other than the 0.25 sent later, so a callback that never ran is noticed.
    double readX = 0.0;
    dispatcher->addEventListenerWithFixedPriority(
        EventListenerAcceleration::create([&readX](Acceleration* acc, Event*) { readX = acc->x; }), 1);

    EventKeyboard press(EventKeyboard::KeyCode::KEY_ESCAPE, true);
    EventKeyboard release(EventKeyboard::KeyCode::KEY_ENTER, false);
    dispatcher->dispatchEvent(&press);
    dispatcher->dispatchEvent(&release);

    // Five events go out but only three mouse callbacks are set, so MOUSE_NONE and MOUSE_MOVE must
    // leave no trace. Every event carries scroll data, yet only the scroll callback reads it;
    // std::to_string prints 2.0f with six decimals, hence "scroll 2.000000".
    for (auto type : {EventMouse::MouseEventType::MOUSE_NONE, EventMouse::MouseEventType::MOUSE_DOWN,
                      EventMouse::MouseEventType::MOUSE_MOVE, EventMouse::MouseEventType::MOUSE_UP,
                      EventMouse::MouseEventType::MOUSE_SCROLL})
    {
        EventMouse event(type);
        event.setScrollData(0.0f, 2.0f);
        dispatcher->dispatchEvent(&event);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"released 164", "down", "up", "scroll 2.000000"}));

    EventFocus focusEvent(fakeWidget(0x10), fakeWidget(0x20));
    dispatcher->dispatchEvent(&focusEvent);
    EXPECT_EQ(widgets, (std::vector<ui::Widget*>{fakeWidget(0x10), fakeWidget(0x20)}));

    Acceleration reading;
    reading.x = 0.25;
    EventAcceleration accelerationEvent(reading);
    dispatcher->dispatchEvent(&accelerationEvent);
    EXPECT_DOUBLE_EQ(readX, 0.25);
}

TEST_F(EventListenerFixture, clonesShareCallbacksButNotRegistration)
{
    int custom = 0;
    auto* original = EventListenerCustom::create("pit_stop", [&custom](EventCustom*) { ++custom; });
    dispatcher->addEventListenerWithFixedPriority(original, 1);
    // The original is already registered when it is cloned, so the checks below show that the copy
    // starts unregistered and paused instead of taking over that state.
    EventListenerCustom* copy = original->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isRegistered());
    EXPECT_TRUE(copy->isPaused());
    EXPECT_EQ(copy->getListenerID(), "pit_stop");
    dispatcher->addEventListenerWithFixedPriority(copy, 2);

    dispatcher->dispatchCustomEvent("pit_stop");
    // One dispatch reaches both listeners, and both run the lambda that holds the same counter:
    // one call from the original and one from the copy make 2.
    EXPECT_EQ(custom, 2);
}
