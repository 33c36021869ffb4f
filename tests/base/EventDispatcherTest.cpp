/*
 * Tests how an event dispatcher orders, delivers, stops, defers and refuses listeners, by firing
 * events by hand and comparing the recorded calls with an exact list. Each test builds nodes under
 * the fixture's scene, registers listeners made by the helper factories, dispatches, then checks
 * labels in `calls` or values captured by its own callbacks. Callbacks run synchronously inside
 * dispatchEvent, so the record is complete when the call returns. Nodes and listeners come from
 * create() and are left to the autorelease pool, while Touch objects are owned by the fixture
 * until TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerFocus.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventMouse.h"
#include "base/EventTouch.h"
#include "base/PoolManager.h"
#include "base/Touch.h"
#include "support/TestDirector.h"

using kiln::Event;
using kiln::EventCustom;
using kiln::EventDispatcher;
using kiln::EventKeyboard;
using kiln::EventListener;
using kiln::EventListenerCustom;
using kiln::EventListenerKeyboard;
using kiln::EventListenerMouse;
using kiln::EventListenerTouchAllAtOnce;
using kiln::EventListenerTouchOneByOne;
using kiln::EventMouse;
using kiln::EventTouch;
using kiln::Node;
using kiln::Scene;
using kiln::Touch;
using kiln::testing::TestDirector;

namespace {

// One entry per callback run, in call order, so comparing two of these checks both who was called
// and when. Lists of several entries need an extra pair of parentheses inside the EXPECT macros,
// because the preprocessor splits arguments at commas within braces.
typedef std::vector<std::string> Calls;

// A running scene under a hand-enabled dispatcher; listeners record their
// label in `calls` when they are called.
class EventDispatcherFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _director = TestDirector::install();
        dispatcher = _director->getEventDispatcher();
        dispatcher->setEnabled(true);
        scene = Scene::create();
        _director->setRunningScene(scene);
        // Entering the scene by hand makes it run, and nodes added to it later run as well.
        // Without this, listeners bound to its nodes would stay silent.
        scene->onEnter();
    }

    void TearDown() override
    {
        scene->onExit();
        _director->setRunningScene(nullptr);
        // Drops the reference that `new` gave each touch in touchAt.
        for (Touch* touch : _touches)
            touch->release();
        // Emptied before the director is destroyed, so that nodes and listeners released here go
        // away while the director and its dispatcher still exist.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::Director::destroyInstance();
    }

    // The returned pointer is borrowed: the parent keeps the node alive. Siblings with equal
    // localZ are drawn in the order they were added, so the node added last is in front and its
    // listeners are called first.
    Node* addNode(Node* parent, int localZ = 0)
    {
        Node* node = Node::create();
        parent->addChild(node, localZ);
        return node;
    }

    // The label is recorded before the event is stopped, so a stopping listener still shows up in
    // `calls`. The lambda copies the label and flag but keeps a pointer to the fixture, which must
    // outlive the listener's last call.
    EventListenerKeyboard* keyListener(const std::string& label, bool stops = false)
    {
        auto* listener = EventListenerKeyboard::create();
        listener->onKeyPressed = [this, label, stops](EventKeyboard::KeyCode, Event* event) {
            calls.push_back(label);
            if (stops)
                event->stopPropagation();
        };
        return listener;
    }

    // Builds a fresh event for each press, so a stop made during one press cannot carry over into
    // the next.
    void pressKey()
    {
        EventKeyboard event(EventKeyboard::KeyCode::KEY_A, true);
        dispatcher->dispatchEvent(&event);
    }

    // Clears first, so the result holds this press alone and a test can call it repeatedly. It
    // returns a copy, which later dispatches do not change.
    Calls pressKeyAndTakeCalls()
    {
        calls.clear();
        pressKey();
        return calls;
    }

    // Each call makes a new Touch, even for an id used before. A test that follows one touch
    // through several phases must therefore keep the pointer and send it again. The position is
    // derived from the id: id 1 lies at (10, 10).
    Touch* touchAt(int id)
    {
        auto* touch = new Touch();
        touch->setTouchInfo(id, 10.0f * id, 10.0f * id);
        _touches.push_back(touch);
        return touch;
    }

    // Unlike pressKeyAndTakeCalls, this does not clear `calls`, so several phases can be sent and
    // checked as one sequence. Tests clear it themselves to discard earlier phases.
    void sendTouches(EventTouch::EventCode code, const std::vector<Touch*>& touches)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(touches);
        dispatcher->dispatchEvent(&event);
    }

    // A one-by-one listener that claims the touches with the given ids and
    // records "<label> <phase> <id>".
    EventListenerTouchOneByOne* touchListener(const std::string& label, std::vector<int> claims, bool swallows)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(swallows);
        // The began call is recorded whether or not the touch is claimed; the return value alone
        // makes the claim. With claims {0}, touch 1 yields "began 1" and returns false. An empty
        // list claims nothing.
        listener->onTouchBegan = [this, label, claims](Touch* touch, Event*) {
            calls.push_back(label + " began " + std::to_string(touch->getID()));
            return std::find(claims.begin(), claims.end(), touch->getID()) != claims.end();
        };
        listener->onTouchMoved = [this, label](Touch* touch, Event*) {
            calls.push_back(label + " moved " + std::to_string(touch->getID()));
        };
        listener->onTouchEnded = [this, label](Touch* touch, Event*) {
            calls.push_back(label + " ended " + std::to_string(touch->getID()));
        };
        return listener;
    }

    // An all-at-once listener that records "<label> <phase> <ids...>".
    EventListenerTouchAllAtOnce* touchesListener(const std::string& label)
    {
        auto* listener = EventListenerTouchAllAtOnce::create();
        // Builds one callback per phase. The inner lambda copies label and phase, because both the
        // factory lambda and its argument are gone by the time a touch arrives. A batch of touches
        // 0 and 1 gives a single entry such as "all began 0 1".
        auto record = [this, label](const std::string& phase) {
            return [this, label, phase](const std::vector<Touch*>& touches, Event*) {
                std::string line = label + " " + phase;
                for (Touch* touch : touches)
                    line += " " + std::to_string(touch->getID());
                calls.push_back(line);
            };
        };
        listener->onTouchesBegan = record("began");
        listener->onTouchesMoved = record("moved");
        return listener;
    }

    EventDispatcher* dispatcher = nullptr;
    Scene* scene = nullptr;
    // Shared by the callbacks of the helper factories. It keeps growing until a test or
    // pressKeyAndTakeCalls clears it.
    Calls calls;

private:
    TestDirector* _director = nullptr;
    std::vector<Touch*> _touches;
};

} // namespace

// Expects negative priorities first, then listeners bound to nodes, then positive priorities,
// ascending within each group. Registration order is deliberately mixed, so it cannot produce the
// expected list by chance.
TEST_F(EventDispatcherFixture, fixedPrioritiesSurroundTheSceneGraphListeners)
{
    Node* first = addNode(scene);
    Node* second = addNode(scene);
    dispatcher->addEventListenerWithFixedPriority(keyListener("10"), 10);
    dispatcher->addEventListenerWithFixedPriority(keyListener("-1"), -1);
    // Both node listeners share one label, so this test does not depend on which of the two comes
    // first.
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("graph"), first);
    dispatcher->addEventListenerWithFixedPriority(keyListener("3"), 3);
    dispatcher->addEventListenerWithFixedPriority(keyListener("-5"), -5);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("graph"), second);

    EXPECT_EQ(pressKeyAndTakeCalls(), (Calls{"-5", "-1", "graph", "graph", "3", "10"}));
}

// Listeners are called in the reverse of drawing order. At first the scene draws aBelow, a,
// aAbove, b and then raised, whose global Z of 5 lifts it over nodes with global Z 0. Read
// backwards, that gives the first expected list.
TEST_F(EventDispatcherFixture, sceneGraphListenersFollowDrawingOrderFrontFirst)
{
    Node* a = addNode(scene);
    Node* aBelow = addNode(a, -1);
    Node* aAbove = addNode(a, 1);
    Node* b = addNode(scene);
    Node* raised = addNode(scene);
    raised->setGlobalZOrder(5.0f);
    // Reached by no ordering walk, so it ranks below every node of the scene.
    Node* outside = Node::create();
    // This node has no parent that could make it run, so it is entered by hand. Otherwise its
    // listener would be skipped instead of ranking last. The onExit at the end balances this call.
    outside->onEnter();

    const std::vector<std::pair<Node*, std::string>> bound = {
        {outside, "outside"}, {aBelow, "aBelow"}, {b, "b"}, {a, "a"}, {raised, "raised"}, {aAbove, "aAbove"}};
    for (const auto& entry : bound)
        dispatcher->addEventListenerWithSceneGraphPriority(keyListener(entry.second), entry.first);

    EXPECT_EQ(pressKeyAndTakeCalls(), (Calls{"raised", "b", "aAbove", "a", "aBelow", "outside"}));

    // Z changes re-order the listeners at the next dispatch.
    aBelow->setGlobalZOrder(10.0f);
    // Local Z -1 now draws b before its siblings and its parent's own content, so its listener
    // drops behind a. The global Z of 10 puts aBelow above raised with its 5, although its local Z
    // is still -1.
    b->setLocalZOrder(-1);
    EXPECT_EQ(pressKeyAndTakeCalls(), (Calls{"aBelow", "raised", "aAbove", "a", "b", "outside"}));

    outside->onExit();
}

// A listener may be bound to a node that is not running yet: it is registered but paused. It
// starts and stops being called as the node enters and leaves the running scene, without being
// registered again.
TEST_F(EventDispatcherFixture, listenersOfANodeRunOnlyWhileTheNodeRuns)
{
    Node* detached = Node::create();
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("node"), detached);
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{});

    scene->addChild(detached);
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{"node"});

    // This reference keeps the node alive between its removal and its return to the scene. It is
    // released once the scene owns the node again.
    detached->retain();
    detached->removeFromParentAndCleanup(false);
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{});

    scene->addChild(detached);
    detached->release();
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{"node"});
}

TEST_F(EventDispatcherFixture, destroyingOrMovingANodeDropsItsListeners)
{
    EventListenerKeyboard* listener = keyListener("node");
    // Holds the listener past the dispatcher's and the pool's references, so that its state can
    // still be read after the node dies.
    listener->retain();
    auto* node = Node::create();
    node->retain();
    dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    EXPECT_TRUE(listener->isRegistered());
    EXPECT_EQ(listener->getAssociatedNode(), node);
    // This drops the test's own reference. The pool still holds the one from create(), so the node
    // is destroyed only when the pool is cleared on the next line.
    node->release();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();

    EXPECT_FALSE(listener->isRegistered());
    EXPECT_EQ(listener->getAssociatedNode(), nullptr);
    // The single reference left is the test's own, which shows that the dispatcher gave up its
    // reference when the node was destroyed.
    EXPECT_EQ(listener->getReferenceCount(), 1u);
    listener->release();

    Node* moving = addNode(scene);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("moving"), moving);
    auto* other = new EventDispatcher();
    // Handing a node to another dispatcher removes its listeners from the old one. The key press
    // goes through the fixture's dispatcher, so the empty result shows they are gone from there.
    moving->setEventDispatcher(other);
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{});
    // The node is given back to the fixture's dispatcher before the test releases the other one.
    moving->setEventDispatcher(dispatcher);
    other->release();
}

// Stopping at priority -1 also cuts off the later groups: neither the node listener nor the one at
// 4 is called. The flag lives in the event and a new dispatch does not reset it.
TEST_F(EventDispatcherFixture, stoppingEndsTheWalkAndStaysStopped)
{
    dispatcher->addEventListenerWithFixedPriority(keyListener("-2"), -2);
    dispatcher->addEventListenerWithFixedPriority(keyListener("-1 stops", true), -1);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("graph"), addNode(scene));
    dispatcher->addEventListenerWithFixedPriority(keyListener("4"), 4);

    EventKeyboard event(EventKeyboard::KeyCode::KEY_A, true);
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(calls, (Calls{"-2", "-1 stops"}));
    EXPECT_TRUE(event.isStopped());

    // Dispatched again, the stopped event still reaches its first listener.
    calls.clear();
    // The stop flag is looked at after a listener has been called, not before the first. With the
    // flag already set, "-2" runs and the walk ends before "-1 stops" is reached.
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(calls, Calls{"-2"});
}

TEST_F(EventDispatcherFixture, changesDuringADispatchWaitForTheOutermostToEnd)
{
    EventListenerKeyboard* removed = keyListener("removed");
    EventListenerKeyboard* added = keyListener("added");
    // The test reads this listener's state and reference count after the dispatcher has let go of
    // it, so it needs a reference of its own.
    removed->retain();
    unsigned int countInsideDispatch = 0;
    auto* changer = EventListenerKeyboard::create();
    changer->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) {
        calls.push_back("changer");
        // Makes the changes happen once. The second key press calls this listener again, when
        // `removed` is no longer registered, and must then only record "changer".
        if (removed->isRegistered())
        {
            dispatcher->removeEventListener(removed);
            // Removing again must not list it twice for the final release.
            dispatcher->removeEventListener(removed);
            dispatcher->addEventListenerWithFixedPriority(added, 1);
            // A nested dispatch applies nothing either.
            dispatcher->dispatchCustomEvent("nested");
            // Taken after the nested dispatch has returned but while the outer one is still
            // running, so this count still includes the dispatcher's reference.
            countInsideDispatch = removed->getReferenceCount();
        }
    };
    dispatcher->addEventListenerWithFixedPriority(changer, -1);
    dispatcher->addEventListenerWithFixedPriority(removed, 5);

    // A removal silences the listener at once, so `removed` at priority 5 is not called although
    // the walk has yet to reach it. An added listener waits: `added` at priority 1 would also lie
    // ahead, but joins only at the next press.
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{"changer"});
    EXPECT_FALSE(removed->isRegistered());
    // The dispatcher's reference is held until the outermost dispatch ends,
    // and dropped exactly once.
    EXPECT_EQ(countInsideDispatch, removed->getReferenceCount() + 1);
    EXPECT_TRUE(added->isRegistered());

    EXPECT_EQ(pressKeyAndTakeCalls(), (Calls{"changer", "added"}));
    removed->release();
}

TEST_F(EventDispatcherFixture, listenersAddedAndRemovedWhileTouchesAreDispatched)
{
    EventListenerTouchOneByOne* lower = touchListener("lower", {0}, false);
    EventListenerTouchOneByOne* late = touchListener("late", {0}, false);
    EventListenerTouchOneByOne* upper = touchListener("upper", {}, false);
    // Replaces the recording callback from touchListener with one that changes the listener list
    // in the middle of a touch dispatch. It returns false, so upper claims nothing.
    upper->onTouchBegan = [&](Touch*, Event*) {
        calls.push_back("upper");
        dispatcher->removeEventListener(lower);
        dispatcher->addEventListenerWithSceneGraphPriority(late, scene);
        return false;
    };
    dispatcher->addEventListenerWithSceneGraphPriority(lower, addNode(scene));
    // Bound to the sibling added last, so upper is called before lower and can remove it in time.
    dispatcher->addEventListenerWithSceneGraphPriority(upper, addNode(scene));

    Touch* touch = touchAt(0);
    sendTouches(EventTouch::EventCode::BEGAN, {touch});
    EXPECT_EQ(calls, Calls{"upper"});

    calls.clear();
    // Without a began callback, upper stays registered but does nothing. Otherwise it would try to
    // add `late` again on the next touch.
    upper->onTouchBegan = nullptr;
    sendTouches(EventTouch::EventCode::BEGAN, {touchAt(1)});
    // `late` claims only touch 0, yet it is still asked about touch 1, and being asked is what
    // gets recorded. That lower is missing shows its removal lasted.
    EXPECT_EQ(calls, Calls{"late began 1"});
}

// One-by-one listeners see the touches one at a time, front to back. The all-at-once listener then
// gets what was not swallowed as one batch. When the only touch is swallowed, it is not called at
// all, not even with an empty batch.
TEST_F(EventDispatcherFixture, swallowedTouchesReachNoLaterListener)
{
    struct Case
    {
        const char* name;
        bool swallows;
        std::vector<int> touchIds;
        Calls expected;
    };
    // The upper listener claims touch 0 only, so only its swallowing matters.
    const std::vector<Case> cases = {
        {"swallowing, two touches", true, {0, 1}, {"upper began 0", "upper began 1", "lower began 1", "all began 1"}},
        {"swallowing, one touch", true, {0}, {"upper began 0"}},
        {"not swallowing", false, {0, 1},
         {"upper began 0", "lower began 0", "upper began 1", "lower began 1", "all began 0 1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the previous case's listeners. Its nodes stay in the scene, but without
        // listeners they record nothing.
        dispatcher->removeAllEventListeners();
        dispatcher->addEventListenerWithSceneGraphPriority(touchListener("lower", {}, false), addNode(scene));
        dispatcher->addEventListenerWithSceneGraphPriority(touchListener("upper", {0}, c.swallows), addNode(scene));
        dispatcher->addEventListenerWithFixedPriority(touchesListener("all"), 1);

        std::vector<Touch*> touches;
        for (int id : c.touchIds)
            touches.push_back(touchAt(id));
        calls.clear();
        sendTouches(EventTouch::EventCode::BEGAN, touches);
        EXPECT_EQ(calls, c.expected);
    }
}

// Claiming is settled per touch and per listener in the began phase. Here lower claims 0 and upper
// claims 1, so each move and end reaches exactly one of them. Neither swallows, so upper's place
// in front does not hide touch 1's rivals or touch 0 from lower.
TEST_F(EventDispatcherFixture, laterPhasesGoOnlyToListenersThatClaimedTheTouch)
{
    dispatcher->addEventListenerWithSceneGraphPriority(touchListener("lower", {0}, false), addNode(scene));
    dispatcher->addEventListenerWithSceneGraphPriority(touchListener("upper", {1}, false), addNode(scene));
    Touch* zero = touchAt(0);
    Touch* one = touchAt(1);

    sendTouches(EventTouch::EventCode::BEGAN, {zero, one});
    // Discards the began entries, which come from both listeners for both touches, whether claimed
    // or not.
    calls.clear();
    sendTouches(EventTouch::EventCode::MOVED, {zero, one});
    sendTouches(EventTouch::EventCode::ENDED, {zero, one});
    EXPECT_EQ(calls, (Calls{"lower moved 0", "upper moved 1", "lower ended 0", "upper ended 1"}));

    // An ended touch is no longer claimed.
    calls.clear();
    sendTouches(EventTouch::EventCode::MOVED, {zero, one});
    EXPECT_EQ(calls, Calls{});
}

// Stopping differs from swallowing: it ends the whole event, not the path of one touch. Touch 1 is
// not offered even to the stopper, and the all-at-once listener gets no batch, although no touch
// was swallowed.
TEST_F(EventDispatcherFixture, stoppingAtTheFirstTouchKeepsTheRestUndelivered)
{
    EventListenerTouchOneByOne* stopper = touchListener("stopper", {}, false);
    stopper->onTouchBegan = [this](Touch* touch, Event* event) {
        calls.push_back("stopper " + std::to_string(touch->getID()));
        event->stopPropagation();
        return false;
    };
    dispatcher->addEventListenerWithSceneGraphPriority(stopper, addNode(scene));
    dispatcher->addEventListenerWithFixedPriority(touchesListener("all"), 1);

    sendTouches(EventTouch::EventCode::BEGAN, {touchAt(0), touchAt(1)});
    EXPECT_EQ(calls, Calls{"stopper 0"});
}

TEST_F(EventDispatcherFixture, cloneOfAOneByOneListenerKeepsItsClaims)
{
    EventListenerTouchOneByOne* original = touchListener("original", {0}, true);
    dispatcher->addEventListenerWithFixedPriority(original, 1);
    Touch* touch = touchAt(0);
    // Touch 0 is claimed before the clone is made, so there is a claim to copy.
    sendTouches(EventTouch::EventCode::BEGAN, {touch});

    EventListenerTouchOneByOne* copy = original->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isRegistered());
    EXPECT_TRUE(copy->isSwallowTouches());
    // The original must leave first: if both were registered, its own entry would carry the same
    // label and hide whether the copy was called.
    dispatcher->removeEventListener(original);
    dispatcher->addEventListenerWithFixedPriority(copy, 1);

    calls.clear();
    sendTouches(EventTouch::EventCode::MOVED, {touch});
    // The copy never saw the began phase, so it gets this move only through the claim it copied.
    // The label reads "original" because the callbacks, with their captured label, were copied
    // too.
    EXPECT_EQ(calls, Calls{"original moved 0"});
}

TEST_F(EventDispatcherFixture, mouseEventsNameTheTargetOfEachListener)
{
    Node* node = addNode(scene);
    std::vector<Node*> targets;
    // Priority 0 serves here as a marker for binding to the node, since 0 is refused as a fixed
    // priority.
    for (int priority : {0, 2})
    {
        auto* listener = EventListenerMouse::create();
        listener->onMouseDown = [&targets](EventMouse* event) { targets.push_back(event->getCurrentTarget()); };
        if (priority == 0)
            dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
        else
            dispatcher->addEventListenerWithFixedPriority(listener, priority);
    }

    EventMouse event(EventMouse::MouseEventType::MOUSE_DOWN);
    dispatcher->dispatchEvent(&event);
    // The target is set anew for each listener: the node for the bound one, then null for the
    // fixed one at priority 2, rather than the node left over from the previous call.
    EXPECT_EQ(targets, (std::vector<Node*>{node, nullptr}));

    // Without a running scene, touch and mouse events skip the scene graph.
    static_cast<TestDirector*>(kiln::Director::getInstance())->setRunningScene(nullptr);
    targets.clear();
    dispatcher->dispatchEvent(&event);
    // This is a list with one null entry, not an empty list: the fixed listener was still called.
    EXPECT_EQ(targets, std::vector<Node*>{nullptr});
    // The fixture's _director is private and test bodies are subclasses of the fixture, so the
    // director is fetched again and cast to reach setRunningScene.
    static_cast<TestDirector*>(kiln::Director::getInstance())->setRunningScene(scene);
}

// Names are compared whole. One extra character, or a mere prefix such as "circuit", does not
// match, so a single pointer is received.
TEST_F(EventDispatcherFixture, customEventsReachListenersOfExactlyTheirName)
{
    int userData = 7;
    std::vector<void*> received;
    EventListenerCustom* listener = dispatcher->addCustomEventListener(
        "circuit_saved", [&received](EventCustom* event) { received.push_back(event->getUserData()); });
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(listener->isRegistered());
    EXPECT_EQ(listener->getFixedPriority(), 1);

    dispatcher->dispatchCustomEvent("circuit_saved", &userData);
    dispatcher->dispatchCustomEvent("circuit_saved_", &userData);
    dispatcher->dispatchCustomEvent("circuit");
    EXPECT_EQ(received, std::vector<void*>{&userData});

    // Without a callback the call still returns a listener, which is why its result can be used
    // directly here, but that listener is not registered.
    EXPECT_FALSE(dispatcher->addCustomEventListener("without_callback", nullptr)->isRegistered());
}

// Listener lists must be told apart by type as well as by ID string. With the string alone, a
// custom event named like the keyboard list would reach key listeners, whose callbacks expect a
// different event class.
TEST_F(EventDispatcherFixture, customEventsNamedLikeBuiltInListsCallNothingElse)
{
    dispatcher->addEventListenerWithFixedPriority(keyListener("key"), 1);
    dispatcher->addEventListenerWithFixedPriority(touchListener("touch", {0}, false), 1);
    auto* mouse = EventListenerMouse::create();
    mouse->onMouseDown = [this](EventMouse*) { calls.push_back("mouse"); };
    dispatcher->addEventListenerWithFixedPriority(mouse, 1);

    for (const std::string& name : {EventListenerKeyboard::LISTENER_ID, EventListenerTouchOneByOne::LISTENER_ID,
                                    EventListenerMouse::LISTENER_ID})
        dispatcher->dispatchCustomEvent(name);
    EXPECT_EQ(calls, Calls{});
}

TEST_F(EventDispatcherFixture, refusedRegistrationsLeaveTheListenerUnregistered)
{
    struct Case
    {
        const char* name;
        std::function<void(EventListenerKeyboard*)> registerIt;
        const char* logged;
    };
    Node* node = addNode(scene);
    const std::vector<Case> cases = {
        {"fixed priority 0", [&](EventListenerKeyboard* l) { dispatcher->addEventListenerWithFixedPriority(l, 0); },
         "fixed priority 0 is reserved"},
        {"no node", [&](EventListenerKeyboard* l) { dispatcher->addEventListenerWithSceneGraphPriority(l, nullptr); },
         "cannot bind listener"},
        {"no callback",
         [&](EventListenerKeyboard* l) {
             // Undoes what keyListener set, leaving the listener with nothing to call.
             l->onKeyPressed = nullptr;
             dispatcher->addEventListenerWithSceneGraphPriority(l, node);
         },
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EventListenerKeyboard* listener = keyListener(c.name);
        ::testing::internal::CaptureStdout();
        c.registerIt(listener);
        // The capture has to be collected before the next case starts one, as googletest allows a
        // single stdout capturer at a time.
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(listener->isRegistered());
        // The log is searched for a fragment, so the wording around it may change without failing
        // the test.
        if (*c.logged)
            EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        else
            EXPECT_EQ(output, "");
    }
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{});

    // A second registration of a registered listener is refused too.
    EventListenerKeyboard* once = keyListener("once");
    dispatcher->addEventListenerWithFixedPriority(once, 2);
    ::testing::internal::CaptureStdout();
    dispatcher->addEventListenerWithFixedPriority(once, 3);
    dispatcher->addEventListenerWithSceneGraphPriority(once, node);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("already registered"), std::string::npos);
    // A single entry shows that the refused calls left the first registration intact and added no
    // second one, neither at priority 3 nor on the node.
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{"once"});
}

TEST_F(EventDispatcherFixture, setPriorityReordersFixedListenersOnly)
{
    EventListenerKeyboard* movable = keyListener("movable");
    dispatcher->addEventListenerWithFixedPriority(movable, 1);
    dispatcher->addEventListenerWithFixedPriority(keyListener("fixed"), 2);
    EventListenerKeyboard* graph = keyListener("graph");
    dispatcher->addEventListenerWithSceneGraphPriority(graph, addNode(scene));
    EXPECT_EQ(pressKeyAndTakeCalls(), (Calls{"graph", "movable", "fixed"}));

    dispatcher->setPriority(movable, 3);
    // Ignored, because graph is bound to a node. Had it taken effect, graph would report -4 below
    // instead of 0.
    dispatcher->setPriority(graph, -4);
    EXPECT_EQ(pressKeyAndTakeCalls(), (Calls{"graph", "fixed", "movable"}));
    EXPECT_EQ(graph->getFixedPriority(), 0);

    // A fixed listener can cross the node listeners: moving from 3 to -3 takes it from behind
    // graph to before it.
    dispatcher->setPriority(movable, -3);
    EXPECT_EQ(pressKeyAndTakeCalls(), (Calls{"movable", "graph", "fixed"}));
}

TEST_F(EventDispatcherFixture, bulkRemovalsByTypeAndAllKeepInternalEvents)
{
    dispatcher->addEventListenerWithFixedPriority(keyListener("key"), 1);
    auto* focus = kiln::EventListenerFocus::create();
    focus->onFocusChanged = [](kiln::ui::Widget*, kiln::ui::Widget*) {};
    dispatcher->addEventListenerWithFixedPriority(focus, 1);
    int recreated = 0;
    // This listener and `plain` are registered through the same call and differ only in event
    // name, so it is the name that spares one of them from removeAllEventListeners.
    EventListenerCustom* internal =
        dispatcher->addCustomEventListener("event_renderer_recreated", [&recreated](EventCustom*) { ++recreated; });
    EventListenerCustom* plain = dispatcher->addCustomEventListener("plain", [](EventCustom*) {});

    // Removal by type has no effect for FOCUS and CUSTOM, while KEYBOARD below does remove its
    // listeners.
    dispatcher->removeEventListenersForType(EventListener::Type::FOCUS);
    dispatcher->removeEventListenersForType(EventListener::Type::CUSTOM);
    EXPECT_TRUE(focus->isRegistered());
    EXPECT_TRUE(plain->isRegistered());

    dispatcher->removeEventListenersForType(EventListener::Type::KEYBOARD);
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{});

    dispatcher->removeAllEventListeners();
    EXPECT_FALSE(focus->isRegistered());
    EXPECT_FALSE(plain->isRegistered());
    EXPECT_TRUE(internal->isRegistered());
    dispatcher->dispatchCustomEvent("event_renderer_recreated");
    EXPECT_EQ(recreated, 1);
}

// The Z change is made while the dispatcher is disabled, and a key press is then dispatched in
// vain. That press must not use up the pending reordering, or the last check would still see the
// old order of front before back.
TEST_F(EventDispatcherFixture, aDisabledDispatcherDeliversNothingAndKeepsOrderingPending)
{
    Node* back = addNode(scene);
    Node* front = addNode(scene);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("back"), back);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("front"), front);
    EXPECT_EQ(pressKeyAndTakeCalls(), (Calls{"front", "back"}));

    dispatcher->setEnabled(false);
    back->setGlobalZOrder(1.0f);
    EXPECT_EQ(pressKeyAndTakeCalls(), Calls{});

    dispatcher->setEnabled(true);
    EXPECT_EQ(pressKeyAndTakeCalls(), (Calls{"back", "front"}));
}
