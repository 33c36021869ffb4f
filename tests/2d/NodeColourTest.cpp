/*
 * Checks the state a node keeps for itself and passes to its children: displayed colour and
 * opacity, camera mask, user object, timers and actions, services and GL program state. Setters
 * push their effect down the tree at once, so the tests read the results without visiting or
 * drawing anything. Ownership is checked through reference counts and a list of destroyed objects,
 * which is why some tests retain the node and empty the autorelease pool early. Time passes only
 * when a test steps the Director's scheduler.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/Component.h"
#include "2d/Node.h"
#include "2d/__NodeRGBA.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLProgramStateCache.h"
#include "support/RecordingActions.h"
#include "support/TrackedRef.h"

using kiln::Color3B;
using kiln::Director;
using kiln::Node;

namespace {

// Counts the displayed-value refreshes that drawing nodes hook into.
class ColourCountingNode : public Node
{
public:
    static ColourCountingNode* create()
    {
        auto* node = new ColourCountingNode();
        node->init();
        // The pool holds the only reference, so the node lives until the pool is cleared unless a
        // parent or the test retains it.
        node->autorelease();
        return node;
    }

    int colourUpdates = 0;

protected:
    // Replaces the base version without calling it, so only the notification is counted.
    void updateColor() override { ++colourUpdates; }
};

class NodeServices : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The order matters: nodes still in the pool let go of their program states and services
        // while the cache and the Director exist. One test destroys the cache itself, so
        // destroying it again here must be harmless.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::GLProgramStateCache::destroyInstance();
        Director::destroyInstance();
    }

    // Drives timers and actions by a chosen time, independent of the real clock.
    void step(float dt) { Director::getInstance()->getScheduler()->update(dt); }
};

void expectColour(const Color3B& actual, const Color3B& expected)
{
    EXPECT_EQ(actual.r, expected.r);
    EXPECT_EQ(actual.g, expected.g);
    EXPECT_EQ(actual.b, expected.b);
}

} // namespace

TEST_F(NodeServices, cascadedOpacityIsTheProductTruncated)
{
    struct Case
    {
        uint8_t parent;
        uint8_t child;
        uint8_t displayed;
    };
    const std::vector<Case> cases = {
        {128, 255, 128},
        {128, 100, 50}, // 50.19
        {255, 77, 77},
        {0, 200, 0},
        {254, 254, 253}, // 253.003
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << int(test.parent) << " over " << int(test.child));
        Node* parent = Node::create();
        Node* child = Node::create();
        parent->addChild(child);
        // The child's opacity is set before the cascade is on and the parent's after it, so the
        // displayed value can only come from the parent pushing its change down.
        child->setOpacity(test.child);
        parent->setCascadeOpacityEnabled(true);
        parent->setOpacity(test.parent);
        EXPECT_EQ(child->getDisplayedOpacity(), test.displayed);
        // The child's own opacity must survive the cascade. If the product were written back, each
        // change on the parent would shrink it further.
        EXPECT_EQ(child->getOpacity(), test.child);
        EXPECT_EQ(parent->getDisplayedOpacity(), test.parent);
    }
}

TEST_F(NodeServices, cascadeReachesDownOnlyThroughCascadingNodes)
{
    Node* root = Node::create();
    Node* middle = Node::create();
    Node* leaf = Node::create();
    root->addChild(middle);
    middle->addChild(leaf);
    // The root's flag carries 128 as far as the middle node. Whether the leaf gets it is decided
    // by the middle node's own flag, which is still off.
    root->setCascadeOpacityEnabled(true);
    root->setOpacity(128);
    EXPECT_EQ(middle->getDisplayedOpacity(), 128);
    EXPECT_EQ(leaf->getDisplayedOpacity(), 255) << "the middle node does not cascade";

    // Turning the flag on refreshes the children by itself, with no setter call: 255 x 128/255 =
    // 128.
    middle->setCascadeOpacityEnabled(true);
    EXPECT_EQ(leaf->getDisplayedOpacity(), 128);
    leaf->setOpacity(100);
    EXPECT_EQ(leaf->getDisplayedOpacity(), 50) << "a child's own setter takes the parent's value";
}

TEST_F(NodeServices, turningCascadeOffRestoresOpacityOnTheNodeButNotColour)
{
    // top cascades into middle; middle cascades into leaf.
    Node* top = Node::create();
    Node* middle = Node::create();
    Node* leaf = Node::create();
    top->addChild(middle);
    middle->addChild(leaf);
    top->setCascadeOpacityEnabled(true);
    top->setCascadeColorEnabled(true);
    middle->setCascadeOpacityEnabled(true);
    middle->setCascadeColorEnabled(true);
    top->setOpacity(128);
    top->setColor(Color3B(128, 255, 0));
    leaf->setOpacity(200);
    leaf->setColor(Color3B(255, 100, 255));
    // 200 x 128/255 is 100.39, cut to 100. Colour goes channel by channel: 255 x 128/255 = 128,
    // 100 x 255/255 = 100 and 255 x 0/255 = 0.
    EXPECT_EQ(leaf->getDisplayedOpacity(), 100);
    expectColour(leaf->getDisplayedColor(), Color3B(128, 100, 0));
    expectColour(middle->getDisplayedColor(), Color3B(128, 255, 0));

    // The leaf returns to its own 200. The middle node also returns to its own 255, even though
    // the top node still cascades into it.
    middle->setCascadeOpacityEnabled(false);
    EXPECT_EQ(leaf->getDisplayedOpacity(), 200);
    EXPECT_EQ(middle->getDisplayedOpacity(), 255) << "back to its own opacity";

    middle->setCascadeColorEnabled(false);
    expectColour(leaf->getDisplayedColor(), Color3B(255, 100, 255));
    SCOPED_TRACE("its own displayed colour stays");
    expectColour(middle->getDisplayedColor(), Color3B(128, 255, 0));
}

TEST_F(NodeServices, addingAChildToACascadingParentAppliesTheParentsValues)
{
    Node* parent = Node::create();
    parent->setCascadeColorEnabled(true);
    parent->setCascadeOpacityEnabled(true);
    parent->setColor(Color3B(100, 200, 50));
    parent->setOpacity(51);

    auto* child = ColourCountingNode::create();
    child->setOpacity(128);
    // Setting the opacity may already have bumped the counter, so it is cleared to leave only what
    // addChild causes.
    child->colourUpdates = 0;
    parent->addChild(child);
    EXPECT_EQ(child->getDisplayedOpacity(), 25); // 25.6
    // The child's own colour is the default white, so multiplying by it gives the parent's colour
    // unchanged.
    expectColour(child->getDisplayedColor(), Color3B(100, 200, 50));
    EXPECT_EQ(child->colourUpdates, 2) << "once for the colour, once for the opacity";

    // Unchanged flags recompute nothing.
    child->colourUpdates = 0;
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    EXPECT_EQ(child->colourUpdates, 0);
}

TEST_F(NodeServices, cameraMaskReachesChildrenOnlyWhenAsked)
{
    Node* root = Node::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    root->addChild(child);
    child->addChild(grandchild);

    // With false the mask stays on this node, and the descendants keep their default of 1. The
    // later call leaves the argument out and reaches the grandchild through the child.
    root->setCameraMask(2, false);
    EXPECT_EQ(root->getCameraMask(), 2);
    EXPECT_EQ(child->getCameraMask(), 1);
    EXPECT_EQ(grandchild->getCameraMask(), 1);

    root->setCameraMask(4);
    EXPECT_EQ(child->getCameraMask(), 4);
    EXPECT_EQ(grandchild->getCameraMask(), 4);
}

TEST_F(NodeServices, userObjectIsRetainedUntilReplacedOrTheNodeGoes)
{
    std::vector<std::string> destroyed;
    auto* first = new kiln::testing::TrackedRef(&destroyed, "first");
    auto* second = new kiln::testing::TrackedRef(&destroyed, "second");
    Node* node = Node::create();
    // Once the pool is emptied, the test's reference is the only one, so the release at the end
    // destroys the node immediately.
    node->retain();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    node->setUserObject(first);
    // From here the node is the sole owner. Setting the same object again would destroy it if the
    // old reference were dropped before the new one was taken.
    first->release();
    node->setUserObject(first);
    EXPECT_TRUE(destroyed.empty()) << "setting the same object again keeps it";
    node->setUserObject(second);
    second->release();
    EXPECT_EQ(destroyed, std::vector<std::string>{"first"});
    EXPECT_EQ(node->getUserObject(), second);

    int value = 7;
    // Unlike the user object, this is a bare pointer, here to a local variable, so the node must
    // never free it.
    node->setUserData(&value);
    EXPECT_EQ(node->getUserData(), &value);
    node->release();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"first", "second"}));
}

TEST_F(NodeServices, pauseAndResumeHoldTimersAndActionsAlike)
{
    Node* node = Node::create();
    // The steps add up to at most 0.6 s of the action's 1.0 s, so a count that stops growing means
    // a pause and not a finished action.
    auto* action = kiln::testing::RecordingInterval::create(1.0f, nullptr, "move");
    // Entered by hand because the node belongs to no running scene, and left the same way at the
    // end.
    node->onEnter();
    EXPECT_EQ(node->runAction(action), action);
    step(0.1f);
    step(0.1f);
    EXPECT_FALSE(action->updates.empty());

    int fired = 0;
    node->schedule([&](float) { ++fired; }, "tick");
    // Paused before the new timer has seen a single step, so any firing before the resume would be
    // a fault of the pause.
    node->pauseSchedulerAndActions();
    const size_t updates = action->updates.size();
    step(0.1f);
    step(0.1f);
    EXPECT_EQ(action->updates.size(), updates);
    EXPECT_EQ(fired, 0);
    node->resumeSchedulerAndActions();
    step(0.1f); // the timer's first step starts its clock
    step(0.1f);
    EXPECT_GT(action->updates.size(), updates);
    EXPECT_GT(fired, 0);
    node->stopAllActions(); // the manager holds the node while it has actions
    node->onExit();
}

TEST_F(NodeServices, nullServicesAreRefused)
{
    Node* node = Node::create();
    kiln::Scheduler* scheduler = node->getScheduler();
    kiln::ActionManager* actionManager = node->getActionManager();
    kiln::EventDispatcher* dispatcher = node->getEventDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    node->setScheduler(nullptr);
    node->setActionManager(nullptr);
    node->setEventDispatcher(nullptr);
    EXPECT_EQ(node->getScheduler(), scheduler);
    EXPECT_EQ(node->getActionManager(), actionManager);
    EXPECT_EQ(node->getEventDispatcher(), dispatcher);
    // Getting the old pointers back is not enough: the timer must really land in the scheduler
    // noted above, under this key and node.
    node->schedule([](float) {}, "still works");
    EXPECT_TRUE(scheduler->isScheduled("still works", node));
}

TEST_F(NodeServices, deprecatedColourNodeBehavesAsANodeThroughTheInterface)
{
    kiln::__NodeRGBA* node = kiln::__NodeRGBA::create();
    Node* child = Node::create();
    node->addChild(child);
    // The same object seen through its interface, so each call below has to reach the node's own
    // implementation.
    kiln::__RGBAProtocol* protocol = node;
    protocol->setCascadeOpacityEnabled(true);
    protocol->setOpacity(128);
    protocol->setColor(Color3B(1, 2, 3));
    protocol->setOpacityModifyRGB(true);
    // The node accepts the setting but does not store it, so the getter still answers false.
    EXPECT_FALSE(protocol->isOpacityModifyRGB());
    EXPECT_EQ(protocol->getDisplayedOpacity(), 128);
    expectColour(node->getColor(), Color3B(1, 2, 3));
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
}

// Programs that were never compiled: the node's bookkeeping needs no GL.
TEST_F(NodeServices, programStatesAreRetainedAndBoundToTheNode)
{
    auto* program = new kiln::GLProgram();
    auto* otherProgram = new kiln::GLProgram();
    Node* node = Node::create();
    node->retain();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(node->getGLProgram(), nullptr);

    node->setGLProgram(program);
    kiln::GLProgramState* shared = kiln::GLProgramState::getOrCreateWithGLProgram(program);
    // Setting a program takes the cached state for that program, so asking the cache yields the
    // same object and not a second state.
    EXPECT_EQ(node->getGLProgramState(), shared);
    EXPECT_EQ(node->getGLProgram(), program);
    EXPECT_EQ(shared->getNodeBinding(), node);
    EXPECT_EQ(shared->getReferenceCount(), 2u) << "the cache and the node";

    // A private state of the same program stays until another program comes.
    kiln::GLProgramState* own = kiln::GLProgramState::create(program);
    // The node drops the shared state, leaving only the cache's reference, and must clear the
    // binding too, because that state outlives its use here.
    node->setGLProgramState(own);
    EXPECT_EQ(shared->getReferenceCount(), 1u);
    EXPECT_EQ(shared->getNodeBinding(), nullptr) << "a state the node let go does not point at it";
    // The comparison is by program and not by state: the private state already belongs to this
    // program, so it is not swapped for the shared one.
    node->setGLProgram(program);
    EXPECT_EQ(node->getGLProgramState(), own);
    node->setGLProgram(otherProgram);
    EXPECT_EQ(node->getGLProgram(), otherProgram);

    kiln::GLProgramState* otherShared = node->getGLProgramState();
    node->release();
    // Reading the state after the node has gone is valid only because the cache still holds it,
    // and that is the one reference counted.
    EXPECT_EQ(otherShared->getReferenceCount(), 1u);
    EXPECT_EQ(otherShared->getNodeBinding(), nullptr);
    // The cached states go first, while the test's own references still keep both programs alive.
    kiln::GLProgramStateCache::destroyInstance();
    program->release();
    otherProgram->release();
}
