/*
 * Checks the node tree in two fixtures and one free-standing test. NodeTree covers drawing order,
 * child lookup, lifecycle calls, timers and script hooks, mostly by having nodes write to a shared
 * log that is compared entry by entry. NodeTransform covers the matrices built from position,
 * anchor, scale, rotation and skew, and how visits pass changes down. No main loop runs: the tests
 * call onEnter(), visit() and the scheduler themselves, in the order a running scene would need.
 * Each test ends by emptying the autorelease pool and then destroying the director.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "2d/ActionInterval.h"
#include "2d/ActionManager.h"
#include "2d/Camera.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"
#include "support/RecordingScriptEngine.h"
#include "support/TestDirector.h"

using kiln::Director;
using kiln::Mat4;
using kiln::Node;

namespace {

// A node that records its draws and lifecycle calls in a shared log.
class RecordingNode : public Node
{
public:
    // The pool holds the one reference from new, so a node not added to a parent or retained dies
    // when the pool is cleared. The log is borrowed and must outlive the node.
    static RecordingNode* create(std::vector<std::string>* log, const std::string& label)
    {
        auto* node = new RecordingNode(log, label);
        node->init();
        node->autorelease();
        return node;
    }

    // Leaves the renderer alone, so trees of these nodes can be visited with a null one.
    void draw(kiln::Renderer*, const Mat4&, uint32_t) override { _log->push_back("draw " + _label); }
    // Logs before calling the base, which passes the event on to the children; a parent's entry
    // therefore stands ahead of its children's. The other lifecycle overrides keep the same order.
    void onEnter() override
    {
        _log->push_back("enter " + _label);
        Node::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        _log->push_back("finished " + _label);
        Node::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        _log->push_back("exit starts " + _label);
        Node::onExitTransitionDidStart();
    }
    void onExit() override
    {
        _log->push_back("exit " + _label);
        Node::onExit();
    }
    void cleanup() override
    {
        _log->push_back("cleanup " + _label);
        Node::cleanup();
    }

private:
    RecordingNode(std::vector<std::string>* log, std::string label) : _log(log), _label(std::move(label)) {}

    // Borrowed from the fixture, whose TearDown clears the pool while the log still exists.
    std::vector<std::string>* _log;
    std::string _label;
};

class NodeTree : public ::testing::Test
{
protected:
    // The pool goes first, so the autoreleased nodes are released while the director they were
    // used with still exists.
    void TearDown() override
    {
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    // Advances the director's scheduler by hand; time passes in a test only through such calls.
    void step(float dt) { Director::getInstance()->getScheduler()->update(dt); }

    // The zero flags claim that no ancestor changed, so a node refreshes its matrices only on
    // account of changes in the visited tree.
    void visit(Node* node) { node->visit(nullptr, Mat4::IDENTITY, 0); }

    std::vector<std::string> log;
};

} // namespace

// Z decides first: -1 puts "behind" ahead of the root's own draw, although it was added last. The
// two children at Z 0 tie, and the order in which they were added settles it.
TEST_F(NodeTree, visitDrawsNegativeZChildrenFirstThenItselfThenTheRestInArrivalOrder)
{
    auto* root = RecordingNode::create(&log, "root");
    root->addChild(RecordingNode::create(&log, "first"), 0);
    root->addChild(RecordingNode::create(&log, "second"), 0);
    root->addChild(RecordingNode::create(&log, "behind"), -1);
    visit(root);
    EXPECT_EQ(log, (std::vector<std::string>{"draw behind", "draw root", "draw first", "draw second"}));
}

// Reordering hands out a new arrival number even when Z stays the same. "first" arrives anew after
// "second", so the tie at Z 0 now falls the other way.
TEST_F(NodeTree, reorderWithTheSameZMovesTheChildBehindItsEquals)
{
    auto* root = RecordingNode::create(&log, "root");
    auto* first = RecordingNode::create(&log, "first");
    root->addChild(first, 0);
    root->addChild(RecordingNode::create(&log, "second"), 0);
    root->reorderChild(first, 0);
    visit(root);
    EXPECT_EQ(log, (std::vector<std::string>{"draw root", "draw second", "draw first"}));
}

// Unlike reorderChild(), this setter returns early on an equal value, so a child keeps its place
// among its equals. A real change, 3 to -2, does take a new arrival number.
TEST_F(NodeTree, setLocalZOrderWithTheCurrentValueChangesNothing)
{
    Node* root = Node::create();
    Node* child = Node::create();
    root->addChild(child, 3);
    const int arrival = child->getOrderOfArrival();
    child->setLocalZOrder(3);
    EXPECT_EQ(child->getOrderOfArrival(), arrival);
    child->setLocalZOrder(-2);
    EXPECT_GT(child->getOrderOfArrival(), arrival);
    EXPECT_EQ(child->getLocalZOrder(), -2);
}

// The tag form leaves the name alone and the name form leaves the tag at INVALID_TAG. Two children
// share a name, so lookup and removal by name can be seen to act on the first one: b is found and
// removed, then c is found.
TEST_F(NodeTree, addChildFormsSetTagOrNameAndLookupsFindTheFirst)
{
    Node* root = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    a->setName("kept");
    root->addChild(a, 1, 7);
    root->addChild(b, 2, "twin");
    root->addChild(c, 3, "twin");
    EXPECT_EQ(a->getTag(), 7);
    EXPECT_EQ(a->getName(), "kept");
    EXPECT_EQ(b->getTag(), Node::INVALID_TAG);
    EXPECT_EQ(root->getChildByName("twin"), b);
    EXPECT_EQ(root->getChildByTag(7), a);
    EXPECT_EQ(root->getChildByTag(99), nullptr);
    EXPECT_EQ(root->getChildByName("none"), nullptr);
    EXPECT_EQ(b->getParent(), root);

    root->removeChildByName("twin");
    EXPECT_EQ(root->getChildByName("twin"), c);
    root->removeChildByTag(7);
    // Of the three children, b went by name and a by tag, which leaves c.
    EXPECT_EQ(root->getChildrenCount(), 1);
}

// A child is not moved from one parent to another; it has to be removed from the first one before
// it can be added elsewhere. Both refused calls leave the tree as it was.
TEST_F(NodeTree, addingANullChildOrOneWithAParentIsRefused)
{
    Node* root = Node::create();
    Node* other = Node::create();
    Node* child = Node::create();
    root->addChild(child);
    other->addChild(child);
    other->addChild(nullptr);
    EXPECT_EQ(child->getParent(), root);
    EXPECT_EQ(other->getChildrenCount(), 0);
}

TEST_F(NodeTree, enumerateChildrenFollowsThePatternRules)
{
    // root: a(x, b(x)), b(x), ab
    Node* root = Node::create();
    // Each node is added at Z 0, so child order is the order of the calls below.
    auto add = [](Node* parent, const std::string& name) {
        Node* node = Node::create();
        parent->addChild(node, 0, name);
        return node;
    };
    Node* a = add(root, "a");
    Node* ax = add(a, "x");
    Node* ab = add(a, "b");
    Node* abx = add(ab, "x");
    Node* b = add(root, "b");
    Node* bx = add(b, "x");
    Node* rootAb = add(root, "ab");

    struct Case
    {
        const char* pattern;
        std::vector<Node*> expected;
    };
    // One slash steps down a level and a leading double slash searches at any depth. At each level
    // the matching children come before deeper ones: "//b" reports the root's b ahead of a's b,
    // though a is the earlier child. "x/.." reports x nodes exactly two levels down, which leaves
    // out abx. The last three patterns are not valid regular expressions; they must yield nothing
    // and let no exception out.
    const std::vector<Case> cases = {
        {"a", {a}},
        {"b", {b}},
        {"a.*", {a, rootAb}},
        {"b.*", {b}}, // the whole name must match: "ab" does not
        {"a/x", {ax}},
        {"[ab]/x", {ax, bx}},
        {"a/b/x", {abx}},
        {"//x", {ax, abx, bx}}, // depth first, in child order
        {"//b", {b, ab}},
        {"x/..", {ax, bx}}, // children named x of any child
        {"[", {}},
        {"//(", {}},
        {"a/[", {}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.pattern);
        std::vector<Node*> found;
        // Returning false asks for the next match, so the vector collects the full result in
        // order.
        root->enumerateChildren(test.pattern, [&](Node* node) {
            found.push_back(node);
            return false;
        });
        EXPECT_EQ(found, test.expected);
    }
}

// Four nodes match, three under a and one under the root. The true returned for the first must end
// the walk at each level of the recursion, or the count would pass 1.
TEST_F(NodeTree, enumerateChildrenStopsAtTheFirstCallbackReturningTrue)
{
    Node* root = Node::create();
    Node* a = Node::create();
    root->addChild(a, 0, "a");
    for (int i = 0; i < 3; ++i)
        a->addChild(Node::create(), 0, "leaf");
    root->addChild(Node::create(), 0, "leaf");
    int calls = 0;
    root->enumerateChildren("//leaf", [&](Node*) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(NodeTree, lifecycleReachesChildrenInOrder)
{
    auto* root = RecordingNode::create(&log, "root");
    auto* child = RecordingNode::create(&log, "child");
    std::vector<std::string> callbacks;
    // The callback logs too, which fixes its place: after the root's own entry and before the
    // child enters.
    root->setOnEnterCallback([&] { log.push_back("root callback"); });
    root->addChild(child);
    root->onEnter();
    // Finishing is a second pass over the tree, so both "finished" entries follow both "enter"
    // entries.
    root->onEnterTransitionDidFinish();
    EXPECT_TRUE(root->isRunning());
    EXPECT_TRUE(child->isRunning());
    EXPECT_EQ(log, (std::vector<std::string>{"enter root", "root callback", "enter child", "finished root",
                                             "finished child"}));

    // Added to a running parent whose transition is over: both calls at once.
    log.clear();
    auto* late = RecordingNode::create(&log, "late");
    root->addChild(late);
    EXPECT_EQ(log, (std::vector<std::string>{"enter late", "finished late"}));

    log.clear();
    // The true asks for cleanup, which comes after both exit steps. The pool still holds a
    // reference, so late can be read after its parent has let go of it.
    root->removeChild(late, true);
    EXPECT_EQ(log, (std::vector<std::string>{"exit starts late", "exit late", "cleanup late"}));
    EXPECT_EQ(late->getParent(), nullptr);

    log.clear();
    // Leaving mirrors entering: two passes, each from the parent to the child. The root's onExit()
    // alone is enough to stop the child.
    root->onExitTransitionDidStart();
    root->onExit();
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(log, (std::vector<std::string>{"exit starts root", "exit starts child", "exit root", "exit child"}));
}

TEST_F(NodeTree, removeAllChildrenExitsAndCleansEachChild)
{
    auto* root = RecordingNode::create(&log, "root");
    root->addChild(RecordingNode::create(&log, "a"));
    root->addChild(RecordingNode::create(&log, "b"));
    root->onEnter();
    log.clear();
    // Each child goes through both exit steps before the next one starts. With false as the
    // argument no "cleanup" entries may appear, so timers and actions would be kept.
    root->removeAllChildrenWithCleanup(false);
    EXPECT_EQ(log, (std::vector<std::string>{"exit starts a", "exit a", "exit starts b", "exit b"}));
    EXPECT_EQ(root->getChildrenCount(), 0);
}

TEST_F(NodeTree, timersWaitForTheRunningSceneAndSurviveARemovalWithoutCleanup)
{
    Node* first = Node::create();
    Node* second = Node::create();
    Node* child = Node::create();
    int fired = 0;
    // The child is not running yet, so the timer is stored but paused.
    child->schedule([&](float) { ++fired; }, "tick");
    first->addChild(child);
    step(0.1f);
    step(0.1f);
    EXPECT_EQ(fired, 0) << "a node outside the running scene waits";

    first->onEnter();
    // The paused steps above did not count as the timer's first update; otherwise this step would
    // already fire and the count would reach 2.
    step(0.1f); // starts the clock
    step(0.1f);
    EXPECT_EQ(fired, 1);

    // Holds the child across the move between parents; the release below gives this reference back
    // once the second parent has its own.
    child->retain();
    first->removeChild(child, false);
    step(0.1f);
    EXPECT_EQ(fired, 1) << "paused by onExit";
    // Removal without cleanup pauses the timer but keeps it registered, which is what lets it go
    // on under another parent.
    EXPECT_TRUE(child->isScheduled("tick"));

    // The second parent has to be running before the child is added, since entering is what
    // resumes the child's timers.
    second->onEnter();
    second->addChild(child);
    child->release();
    // One step is enough to fire this time, because the clock was started under the first parent
    // and kept its state.
    step(0.1f);
    EXPECT_EQ(fired, 2);

    // With cleanup the timer is dropped for good, so the count stays at 2.
    second->removeChild(child, true);
    step(0.1f);
    EXPECT_EQ(fired, 2);
}

TEST_F(NodeTree, cleanupEndsTimersUpdatesAndActions)
{
    // Counts the per-frame update, the third kind of work that cleanup() has to end besides timers
    // and actions.
    struct Counting : Node
    {
        int updates = 0;
        void update(float) override { ++updates; }
    };
    // Made with new and not put in the pool, so the test owns the node and releases it at the end.
    auto* node = new Counting();
    // The node runs before anything is scheduled, so the first step below already reaches it.
    node->onEnter();
    node->scheduleUpdate();
    node->schedule([](float) {}, "t");
    struct Lasting : kiln::ActionInterval
    {
    };
    auto* action = new Lasting();
    // At 0.1 s into 5 s the action cannot have finished by itself, so its disappearance later is
    // the work of cleanup().
    action->initWithDuration(5.0f);
    node->runAction(action);
    // Gives back the reference from new; the running action is then kept alive by whoever runs it.
    action->release();
    step(0.1f);
    EXPECT_EQ(node->updates, 1);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);

    node->cleanup();
    step(0.1f);
    EXPECT_EQ(node->updates, 1);
    EXPECT_FALSE(node->isScheduled("t"));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    node->onExit();
    node->release();
}

// A change of scheduler loses the timers: they are neither kept on the old one nor carried to the
// new one. Code that swaps the scheduler has to schedule its timers again afterwards.
TEST_F(NodeTree, setSchedulerDropsTheTimersInsteadOfMovingThem)
{
    Node* node = Node::create();
    node->onEnter();
    int fired = 0;
    node->schedule([&](float) { ++fired; }, "t");
    auto* other = new kiln::Scheduler();
    node->setScheduler(other);
    // The node now holds the new scheduler, which is why it can still be updated below.
    other->release();
    EXPECT_FALSE(node->isScheduled("t"));
    // Each scheduler gets two updates because the first only starts a timer's clock. With a single
    // update the count would be 0 even if the timer had survived.
    step(0.1f);
    step(0.1f);
    other->update(0.1f);
    other->update(0.1f);
    EXPECT_EQ(fired, 0);
    node->onExit();
}

// The child is visible itself, yet visit() stops at its hidden parent and never gets to it.
TEST_F(NodeTree, invisibleNodesSkipTheirWholeSubtree)
{
    auto* root = RecordingNode::create(&log, "root");
    auto* hidden = RecordingNode::create(&log, "hidden");
    hidden->addChild(RecordingNode::create(&log, "visible child"));
    root->addChild(hidden);
    hidden->setVisible(false);
    visit(root);
    EXPECT_EQ(log, (std::vector<std::string>{"draw root"}));
}

TEST_F(NodeTree, visitLeavesTheModelViewStackAsItFoundIt)
{
    Node* root = Node::create();
    Node* child = Node::create();
    root->addChild(child);
    child->setPosition(5.0f, 6.0f);
    root->setPosition(1.0f, 2.0f);
    root->visit();
    // Still the identity, so the visit popped as many matrices as it pushed. Elements 12 and 13
    // hold the translation: the child ends at 1 + 5 = 6 and 2 + 6 = 8.
    const Mat4& top = Director::getInstance()->getMatrix(kiln::MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    EXPECT_TRUE(top.isIdentity());
    EXPECT_FLOAT_EQ(child->getModelViewTransform().m[12], 6.0f);
    EXPECT_FLOAT_EQ(child->getModelViewTransform().m[13], 8.0f);
}

TEST_F(NodeTree, getSceneFindsTheSceneAtTheTop)
{
    kiln::Scene* scene = kiln::Scene::create();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    scene->addChild(a);
    a->addChild(b);
    b->addChild(c);
    // A scene has no parent and answers null for itself, so callers that may hold the scene need
    // to handle that.
    EXPECT_EQ(scene->getScene(), nullptr);
    EXPECT_EQ(c->getScene(), scene);

    Node* plainRoot = Node::create();
    Node* leaf = Node::create();
    plainRoot->addChild(leaf);
    // The climb to the top succeeds, but the node found there is not a scene, so the answer is
    // null and not a wrongly cast pointer.
    EXPECT_EQ(leaf->getScene(), nullptr);
}

TEST_F(NodeTree, descriptionsCarryTheTag)
{
    Node* node = Node::create();
    node->setTag(5);
    EXPECT_EQ(node->getDescription(), "<Node | Tag = 5");
    kiln::Scene* scene = kiln::Scene::create();
    scene->setTag(3);
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = 3>");
}

// The child has three references: the pool's, the parent's and the test's. Clearing the pool
// destroys the parent and leaves just the last, and the parent must reset the child's back pointer
// on its way out, or getParent() would return a dangling one.
TEST_F(NodeTree, destroyedParentLeavesItsSurvivingChildWithoutAParent)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    child->retain();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(child->getReferenceCount(), 1u);
    child->release();
}

TEST_F(NodeTree, scriptHooksFollowTheScriptTypeRecordedAtCreation)
{
    using kiln::ScriptEngineManager;
    using kiln::testing::RecordingScriptEngine;
    // The engines write their notices here, so the vector has to outlive them; the manager is
    // destroyed before the test returns.
    std::vector<RecordingScriptEngine::Notice> notices;

    // A JavaScript engine that handles the event takes the whole call over.
    ScriptEngineManager::getInstance()->setScriptEngine(
        new RecordingScriptEngine(kiln::kScriptTypeJavascript, 1, &notices));
    auto* handled = RecordingNode::create(&log, "js");
    handled->onEnter();
    // The handled event ends Node::onEnter() early, so the node never counts as running and needs
    // no onExit() later.
    EXPECT_FALSE(handled->isRunning());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type, kiln::kNodeEvent);
    EXPECT_EQ(notices[0].object, handled);
    EXPECT_EQ(notices[0].action, kiln::kNodeOnEnter);

    // A Lua engine hears of the event after the node's own work.
    notices.clear();
    ScriptEngineManager::getInstance()->setScriptEngine(new RecordingScriptEngine(kiln::kScriptTypeLua, 1, &notices));
    Node* lua = Node::create();
    // The callback is part of the node's own work, so the engine must not have been told yet when
    // it runs.
    lua->setOnEnterCallback([&] { EXPECT_TRUE(notices.empty()); });
    lua->onEnter();
    // This engine answers 1 as well, but for Lua the answer does not cut the node's own work
    // short.
    EXPECT_TRUE(lua->isRunning());
    lua->cleanup();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].action, kiln::kNodeOnEnter);
    EXPECT_EQ(notices[1].action, kiln::kNodeOnCleanup);

    // Nodes made before the engine keep type 0 and never call it.
    ScriptEngineManager::getInstance()->removeScriptEngine();
    notices.clear();
    // Made while no engine is set. The engine installed next is of the kind that would take the
    // call over, so a running node proves that the type from creation counts and not the current
    // engine.
    Node* plain = Node::create();
    ScriptEngineManager::getInstance()->setScriptEngine(
        new RecordingScriptEngine(kiln::kScriptTypeJavascript, 1, &notices));
    plain->onEnter();
    EXPECT_TRUE(plain->isRunning());
    EXPECT_TRUE(notices.empty());
    // The engine goes before the two running nodes exit, so their exits reach no recording engine.
    ScriptEngineManager::destroyInstance();
    lua->onExit();
    plain->onExit();
}

namespace {

// Compares node matrices and the points they map. Like NodeTree it empties the pool before it
// destroys the director.
class NodeTransform : public ::testing::Test
{
protected:
    void TearDown() override
    {
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    // Maps a local point into the parent's space. The fourth component is 1 so that the
    // translation applies; with 0 just rotation, scale and skew would.
    static kiln::Vec2 toParent(const Node* node, kiln::Vec2 p)
    {
        kiln::Vec3 out;
        node->getNodeToParentTransform().transformVector(p.x, p.y, 0.0f, 1.0f, &out);
        return kiln::Vec2(out.x, out.y);
    }
};

constexpr float kTolerance = 1e-4f;

// Stores the point once, so an expression that computes it is not run twice, and wraps the checks
// in do/while so that the macro acts as one statement. Its arguments must not use a variable
// called value, since the one declared inside would hide it.
#define EXPECT_VEC2_NEAR(actual, ex, ey)                 \
    do                                                   \
    {                                                    \
        const kiln::Vec2 value = (actual);               \
        EXPECT_NEAR(value.x, (ex), kTolerance) << #actual; \
        EXPECT_NEAR(value.y, (ey), kTolerance) << #actual; \
    } while (0)

} // namespace

// The anchor is a fraction of the size and stays fixed under scale. For the first case it is (10,
// 5), scaled (20, 10), so the origin lands at (100, 50) - (20, 10) = (80, 40). Ignoring the anchor
// adds the unscaled (10, 5) back, giving (90, 45), which equals the position at scale 1. Positive
// angles turn clockwise: a point one unit right of the centre ends one unit below it, at (100,
// 49).
TEST_F(NodeTransform, nodeToParentFollowsPositionAnchorScaleRotationAndSkew)
{
    struct Case
    {
        const char* name;
        kiln::Vec2 position;
        kiln::Vec2 anchor;
        kiln::Size size;
        float scale;
        float rotation;
        float skewX;
        bool ignoreAnchor;
        kiln::Vec2 local;
        kiln::Vec2 expected;
    };
    const kiln::Vec2 centre(0.5f, 0.5f);
    const std::vector<Case> cases = {
        {"origin under scale 2", {100, 50}, centre, {20, 10}, 2.0f, 0.0f, 0.0f, false, {0, 0}, {80, 40}},
        {"centre lands on the position", {100, 50}, centre, {20, 10}, 2.0f, 0.0f, 0.0f, false, {10, 5}, {100, 50}},
        {"ignored anchor, scale 2", {100, 50}, centre, {20, 10}, 2.0f, 0.0f, 0.0f, true, {0, 0}, {90, 45}},
        {"ignored anchor, scale 1", {100, 50}, centre, {20, 10}, 1.0f, 0.0f, 0.0f, true, {0, 0}, {100, 50}},
        {"rotation 90 turns clockwise", {0, 0}, {0, 0}, {0, 0}, 1.0f, 90.0f, 0.0f, false, {1, 0}, {0, -1}},
        {"rotation 90 about the anchor", {100, 50}, centre, {20, 10}, 1.0f, 90.0f, 0.0f, false, {11, 5}, {100, 49}},
        {"skew X 45 shears", {0, 0}, {0, 0}, {0, 0}, 1.0f, 0.0f, 45.0f, false, {0, 1}, {1, 1}},
        {"skewed anchor lands on the position", {10, 20}, centre, {2, 2}, 2.0f, 0.0f, 45.0f, false, {1, 1}, {10, 20}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Node* node = Node::create();
        node->setPosition(test.position);
        node->setAnchorPoint(test.anchor);
        node->setContentSize(test.size);
        node->setScale(test.scale);
        node->setRotation(test.rotation);
        node->setSkewX(test.skewX);
        node->ignoreAnchorPointForPosition(test.ignoreAnchor);
        EXPECT_VEC2_NEAR(toParent(node, test.local), test.expected.x, test.expected.y);
    }
}

// Unrotated nodes take a shorter build; it must give the very bits of the
// matrix products the general build makes, signed zeros included.
TEST_F(NodeTransform, unrotatedNodesGiveTheBitsOfTheFullProduct)
{
    // The values favour trouble: negative zeros, fractions without an exact float, mirrored and
    // zero scales, and very large beside very small positions.
    struct Case
    {
        const char* name;
        kiln::Vec2 position;
        float z;
        kiln::Vec2 anchor;
        kiln::Size size;
        float scaleX;
        float scaleY;
        bool ignoreAnchor;
    };
    const std::vector<Case> cases = {
        {"anchor at the origin", {100, 50}, 0, {0, 0}, {20, 10}, 1, 1, false},
        {"negative zeros at the origin", {-0.0f, -0.0f}, -0.0f, {0, 0}, {0, 0}, 1, 1, false},
        {"centred, fractional values", {0.1f, 1e-3f}, 0, {0.5f, 0.5f}, {37.3f, 12.9f}, 1, 1, false},
        {"uneven anchor and scale", {512.37f, -83.11f}, 2.5f, {0.37f, 0.81f}, {37.3f, 12.9f}, 1.7f, 0.3f, false},
        {"mirrored", {-0.0f, -7.25f}, -3.5f, {0.5f, 0.5f}, {16, 16}, -1, -1, false},
        {"mirrored on one axis", {3e5f, 1e-7f}, 0, {1, 0}, {3, 5}, -0.5f, 2, false},
        {"ignored anchor", {100, 50}, 0, {0.5f, 0.5f}, {20, 10}, 2, 2, true},
        {"ignored anchor, scaled to zero", {-0.0f, -0.0f}, -0.0f, {0.25f, 0.75f}, {9, 7}, 0, 0, true},
        {"empty content", {-12.5f, 33}, 1, {0.5f, 0.5f}, {0, 0}, 3, 3, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Node* node = Node::create();
        // Away from zero first: a setter takes -0 only where it differs from the stored value.
        node->setPosition(kiln::Vec2(1, 1));
        node->setPositionZ(1);
        node->setPosition(test.position);
        node->setPositionZ(test.z);
        node->setAnchorPoint(test.anchor);
        node->setContentSize(test.size);
        node->setScaleX(test.scaleX);
        node->setScaleY(test.scaleY);
        node->ignoreAnchorPointForPosition(test.ignoreAnchor);

        // The general build: T × R × translation by the scaled anchor, then
        // the scale on the columns.
        const kiln::Vec2 inPoints = node->getAnchorPointInPoints();
        float x = test.position.x;
        float y = test.position.y;
        if (test.ignoreAnchor)
        {
            x += inPoints.x;
            y += inPoints.y;
        }
        const kiln::Vec2 scaled(inPoints.x * test.scaleX, inPoints.y * test.scaleY);
        // The condition matters for the bits: a mirrored scale makes a zero anchor offset -0, and
        // -0 minus -0 is +0, so subtracting it anyway would lose the sign of the position.
        if (inPoints.x != 0.0f || inPoints.y != 0.0f)
        {
            x -= scaled.x;
            y -= scaled.y;
        }
        Mat4 translation, rotation, expected;
        // Adds back what was just subtracted. The two steps must not be cancelled on paper, since
        // each rounds and the sum can differ from the plain position in its last bits.
        Mat4::createTranslation(x + scaled.x, y + scaled.y, test.z, &translation);
        Mat4::createRotation(kiln::Quaternion(0, 0, 0, 1), &rotation);
        // A product with an identity rotation is still worked out in full: adding zero terms can
        // turn -0 into +0, and the shorter build has to give the same result.
        Mat4::multiply(translation, rotation, &expected);
        expected.translate(-scaled.x, -scaled.y, 0.0f);
        // Elements 0 to 2 are the X column and 4 to 6 the Y column. The Z column stays as it is,
        // as the node's Z scale is not set here.
        for (int i = 0; i < 3; ++i)
        {
            if (test.scaleX != 1.0f)
                expected.m[i] *= test.scaleX;
            if (test.scaleY != 1.0f)
                expected.m[4 + i] *= test.scaleY;
        }

        const Mat4& actual = node->getNodeToParentTransform();
        // Compares bytes because == takes -0 and +0 as equal.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(std::memcmp(&actual.m[i], &expected.m[i], sizeof(float)), 0)
                << "element " << i << ": " << actual.m[i] << " against " << expected.m[i];
    }
}

// A 30 degree skew X sends (0, 1) to (sin 30, cos 30) = (0.5, 0.866), just as a full rotation
// does. The difference shows on (1, 0), which a rotation also turns and the skew leaves in place.
TEST_F(NodeTransform, rotationSkewShearsWhereRotationTurns)
{
    Node* skewed = Node::create();
    skewed->setRotationSkewX(30.0f);
    Node* rotated = Node::create();
    rotated->setRotation(30.0f);
    // The X axis stays put under a skew of the Y axis only.
    EXPECT_VEC2_NEAR(toParent(skewed, kiln::Vec2(1, 0)), 1.0f, 0.0f);
    EXPECT_VEC2_NEAR(toParent(skewed, kiln::Vec2(0, 1)), 0.5f, 0.8660254f);
    EXPECT_VEC2_NEAR(toParent(rotated, kiln::Vec2(1, 0)), 0.8660254f, -0.5f);
    EXPECT_VEC2_NEAR(toParent(rotated, kiln::Vec2(0, 1)), 0.5f, 0.8660254f);
    EXPECT_FLOAT_EQ(skewed->getRotationSkewY(), 0.0f);
}

// A rotation in the plane is kept as two skew angles, so the quaternion setter has to write both
// of them back as 90.
TEST_F(NodeTransform, quaternionAndEulerAnglesRoundTrip)
{
    Node* source = Node::create();
    source->setRotation(90.0f);
    Node* target = Node::create();
    target->setRotationQuat(source->getRotationQuat());
    EXPECT_NEAR(target->getRotation(), 90.0f, kTolerance);
    EXPECT_NEAR(target->getRotationSkewY(), 90.0f, kTolerance);

    // Three different angles, so that a swapped axis would show. The target still carries the 90
    // from above, which this call has to replace.
    source->setRotation3D(kiln::Vec3(30.0f, 20.0f, 10.0f));
    target->setRotationQuat(source->getRotationQuat());
    const kiln::Vec3 angles = target->getRotation3D();
    EXPECT_NEAR(angles.x, 30.0f, 1e-3f);
    EXPECT_NEAR(angles.y, 20.0f, 1e-3f);
    EXPECT_NEAR(angles.z, 10.0f, 1e-3f);
}

TEST_F(NodeTransform, explicitTransformHoldsUntilTheNextSetter)
{
    Node* node = Node::create();
    node->setPosition(3.0f, 4.0f);
    // Fills the cached inverse on purpose, so that a setter that forgets to drop it is caught by
    // the checks below.
    node->getParentToNodeTransform();
    Mat4 scaled;
    Mat4::createScale(2.0f, 2.0f, 1.0f, &scaled);
    node->setNodeToParentTransform(scaled);
    EXPECT_EQ(0, std::memcmp(node->getNodeToParentTransform().m, scaled.m, sizeof(scaled.m)));
    // The cached inverse follows the new matrix.
    EXPECT_FLOAT_EQ(node->getParentToNodeTransform().m[0], 0.5f);
    EXPECT_FLOAT_EQ(node->getParentToNodeTransform().m[12], 0.0f);

    // Any later rebuild starts from the stored properties, so the scale of 2 is gone and element 0
    // is back at 1.
    node->setPosition(5.0f, 6.0f);
    EXPECT_FLOAT_EQ(node->getNodeToParentTransform().m[0], 1.0f);
    EXPECT_FLOAT_EQ(node->getNodeToParentTransform().m[12], 5.0f);
}

TEST_F(NodeTransform, additionalTransformAppliesAfterTheNodesOwn)
{
    Node* node = Node::create();
    node->setPosition(10.0f, 0.0f);
    Mat4 extra;
    Mat4::createScale(3.0f, 3.0f, 1.0f, &extra);
    node->setAdditionalTransform(&extra);
    // The extra matrix acts on the local point first and the node's own second: (1, 1) becomes (3,
    // 3), then (13, 3). The reverse order would give (33, 3).
    EXPECT_VEC2_NEAR(toParent(node, kiln::Vec2(1, 1)), 13.0f, 3.0f);
    // Null takes the extra transform off again, which leaves the plain translation: 1 + 10 = 11.
    node->setAdditionalTransform(static_cast<Mat4*>(nullptr));
    EXPECT_VEC2_NEAR(toParent(node, kiln::Vec2(1, 1)), 11.0f, 1.0f);
}

TEST_F(NodeTransform, normalizedPositionFollowsTheParentsSizeAtTheNextVisit)
{
    Node* parent = Node::create();
    parent->setContentSize(kiln::Size(200, 100));
    Node* child = Node::create();
    parent->addChild(child);
    child->setNormalizedPosition(kiln::Vec2(0.5f, 0.5f));
    // The position is worked out during the visit, so getPosition() is read after it: 0.5 x 200 =
    // 100 and 0.5 x 100 = 50.
    parent->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_FLOAT_EQ(child->getPosition().x, 100.0f);
    EXPECT_FLOAT_EQ(child->getPosition().y, 50.0f);

    parent->setContentSize(kiln::Size(40, 60));
    parent->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_FLOAT_EQ(child->getPosition().x, 20.0f);
    EXPECT_FLOAT_EQ(child->getPosition().y, 30.0f);

    // A plain position turns normalized positioning off.
    child->setPosition(1.0f, 1.0f);
    parent->setContentSize(kiln::Size(400, 600));
    parent->visit(nullptr, Mat4::IDENTITY, 0);
    // If normalized positioning were still on, x would now be 0.5 x 400 = 200.
    EXPECT_FLOAT_EQ(child->getPosition().x, 1.0f);
}

TEST_F(NodeTransform, childModelViewFollowsAnAncestorThatMoved)
{
    Node* root = Node::create();
    Node* middle = Node::create();
    Node* leaf = Node::create();
    root->addChild(middle);
    middle->addChild(leaf);
    leaf->setPosition(1.0f, 0.0f);
    root->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_FLOAT_EQ(leaf->getModelViewTransform().m[12], 1.0f);

    root->setPosition(10.0f, 0.0f);
    // The middle node has nothing to report by itself, so the leaf can learn of the move only from
    // the flags that the root's visit hands down. The new X is 10 + 0 + 1 = 11.
    EXPECT_EQ(middle->processParentFlags(Mat4::IDENTITY, 0), 0u) << "nothing of its own changed";
    root->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_FLOAT_EQ(leaf->getModelViewTransform().m[12], 11.0f);
}

TEST_F(NodeTransform, worldConversionsRoundTripAndStopAtTheAncestor)
{
    // The three nodes mix rotation, uneven scale and skew, so that a matrix multiplied in the
    // wrong order or left out of the chain changes the result.
    Node* root = Node::create();
    Node* middle = Node::create();
    Node* leaf = Node::create();
    root->addChild(middle);
    middle->addChild(leaf);
    root->setPosition(30.0f, -20.0f);
    root->setRotation(30.0f);
    middle->setScale(2.0f, 0.5f);
    middle->setPosition(7.0f, 9.0f);
    leaf->setAnchorPoint(kiln::Vec2(0.5f, 0.5f));
    leaf->setContentSize(kiln::Size(8, 4));
    leaf->setSkewY(10.0f);
    leaf->setPosition(-3.0f, 5.0f);

    const kiln::Vec2 p(2.5f, -1.5f);
    EXPECT_VEC2_NEAR(leaf->convertToNodeSpace(leaf->convertToWorldSpace(p)), p.x, p.y);
    EXPECT_VEC2_NEAR(leaf->convertToNodeSpaceAR(leaf->convertToWorldSpaceAR(p)), p.x, p.y);
    // The AR forms measure from the anchor. Half of 8 x 4 is (4, 2), so their origin is the plain
    // point (4, 2).
    EXPECT_VEC2_NEAR(leaf->convertToWorldSpaceAR(kiln::Vec2(0, 0)), leaf->convertToWorldSpace(kiln::Vec2(4, 2)).x,
                     leaf->convertToWorldSpace(kiln::Vec2(4, 2)).y);

    // Up to the middle node: only the leaf's own matrix.
    const Mat4 toMiddle = leaf->getNodeToParentTransform(middle);
    EXPECT_EQ(0, std::memcmp(toMiddle.m, leaf->getNodeToParentTransform().m, sizeof(toMiddle.m)));
    const kiln::AffineTransform affine = leaf->getNodeToWorldAffineTransform();
    const Mat4 world = leaf->getNodeToWorldTransform();
    // The affine form keeps its translation in tx and ty, which match elements 12 and 13 of the 4
    // x 4 matrix.
    EXPECT_NEAR(affine.tx, world.m[12], kTolerance);
    EXPECT_NEAR(affine.ty, world.m[13], kTolerance);
    const kiln::AffineTransform back = leaf->getWorldToNodeAffineTransform();
    const kiln::Vec2 worldPoint = leaf->convertToWorldSpace(p);
    EXPECT_VEC2_NEAR(kiln::__CCPointApplyAffineTransform(worldPoint, back), p.x, p.y);
}

// A quarter turn about the centre swaps the sides, 20 x 10 to 10 x 20. The box stays centred on
// (100, 50), so its origin is (100 - 5, 50 - 10) = (95, 40).
TEST_F(NodeTransform, boundingBoxIsTheTransformedContentInTheParent)
{
    Node* node = Node::create();
    node->setContentSize(kiln::Size(20, 10));
    node->setAnchorPoint(kiln::Vec2(0.5f, 0.5f));
    node->setPosition(100.0f, 50.0f);
    node->setRotation(90.0f);
    const kiln::Rect box = node->getBoundingBox();
    EXPECT_NEAR(box.origin.x, 95.0f, kTolerance);
    EXPECT_NEAR(box.origin.y, 40.0f, kTolerance);
    EXPECT_NEAR(box.size.width, 10.0f, kTolerance);
    EXPECT_NEAR(box.size.height, 20.0f, kTolerance);
}

TEST_F(NodeTransform, settersWithTheStoredValueLeaveTheTransformClean)
{
    Node* node = Node::create();
    node->setPosition(1.0f, 2.0f);
    // Uses up the dirt from creation and the position, so that the first case starts clean.
    node->processParentFlags(Mat4::IDENTITY, 0);
    struct Case
    {
        const char* name;
        std::function<void()> set;
        bool dirties;
    };
    // The cases run on one node and depend on their order: setVisible(true) is a change only
    // because the case before it hid the node. Showing a node dirties it although no matrix input
    // changed. setRotationQuat() makes no comparison and dirties even with the stored rotation.
    const std::vector<Case> cases = {
        {"same position", [&] { node->setPosition(1.0f, 2.0f); }, false},
        {"same scale", [&] { node->setScale(1.0f); }, false},
        {"same rotation", [&] { node->setRotation(0.0f); }, false},
        {"same anchor", [&] { node->setAnchorPoint(kiln::Vec2(0, 0)); }, false},
        {"becoming invisible", [&] { node->setVisible(false); }, false},
        {"becoming visible", [&] { node->setVisible(true); }, true},
        {"new skew", [&] { node->setSkewY(3.0f); }, true},
        {"new position Z", [&] { node->setPositionZ(2.0f); }, true},
        {"quaternion always", [&] { node->setRotationQuat(node->getRotationQuat()); }, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        test.set();
        // Reads the flag and clears it, so one case does not carry over into the next.
        const uint32_t flags = node->processParentFlags(Mat4::IDENTITY, 0);
        EXPECT_EQ((flags & Node::FLAGS_TRANSFORM_DIRTY) != 0, test.dirties);
    }
}

// Window and camera both measure 100 x 100, so a screen unit is a world unit. The node stands at
// (10, 10), which takes the point (25, 75) to (15, 65) in its plane, inside the 50 x 100
// rectangle.
TEST(NodeScreenHitTest, aScreenPointIsCastIntoTheNodesPlane)
{
    kiln::testing::TestDirector* director = kiln::testing::TestDirector::install();
    director->setWinSize(kiln::Size(100, 100));
    kiln::Camera* camera = kiln::Camera::createOrthographic(100, 100, -10, 10);
    Node* node = Node::create();
    node->setPosition(10.0f, 10.0f);
    const kiln::Rect rect(0, 0, 50, 100);

    kiln::Vec3 hit;
    EXPECT_TRUE(kiln::isScreenPointInRect(kiln::Vec2(25, 75), camera, node->getWorldToNodeTransform(), rect, &hit));
    EXPECT_NEAR(hit.x, 15.0f, 1e-3f);
    EXPECT_NEAR(hit.y, 65.0f, 1e-3f);
    EXPECT_NEAR(hit.z, 0.0f, 1e-3f);
    // The point (80, 75) maps to (70, 65), past the width of 50. The hit pointer is optional, so a
    // caller that wants just the answer may pass null.
    EXPECT_FALSE(kiln::isScreenPointInRect(kiln::Vec2(80, 75), camera, node->getWorldToNodeTransform(), rect, nullptr));

    // A marker value: a missing camera or a rectangle without width must give false and leave the
    // caller's point unwritten.
    hit = kiln::Vec3(7, 7, 7);
    EXPECT_FALSE(kiln::isScreenPointInRect(kiln::Vec2(25, 75), nullptr, node->getWorldToNodeTransform(), rect, &hit));
    EXPECT_FALSE(kiln::isScreenPointInRect(kiln::Vec2(25, 75), camera, node->getWorldToNodeTransform(),
                                           kiln::Rect(0, 0, 0, 100), &hit));
    EXPECT_EQ(hit, kiln::Vec3(7, 7, 7));

    // Turned edge-on to the camera, the plane runs along the ray.
    node->setRotation3D(kiln::Vec3(0, 90, 0));
    EXPECT_FALSE(kiln::isScreenPointInRect(kiln::Vec2(25, 75), camera, node->getWorldToNodeTransform(), rect, nullptr));

    // There is no fixture to do this here, so the test repeats the order used by the fixtures: the
    // pool first, then the director.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    Director::destroyInstance();
}
