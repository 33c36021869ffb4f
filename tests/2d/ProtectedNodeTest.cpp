/*
 * Tests a node that keeps a second, protected list of children beside its ordinary ones. Recording
 * nodes append a line to a shared log whenever they are drawn or go through a lifecycle step, and
 * the tests compare the whole log, so both the calls made and their order are fixed. The remaining
 * tests look at parents, tags, colours and camera masks directly. Nodes are driven by calling
 * visit, onEnter and the like by hand, without a running scene.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/Node.h"
#include "2d/ProtectedNode.h"
#include "base/Director.h"
#include "base/PoolManager.h"

using kiln::Color3B;
using kiln::Director;
using kiln::Mat4;
using kiln::Node;
using kiln::ProtectedNode;

namespace {

// Points at the log of the running test's fixture; recording nodes may be called only between
// SetUp and the end of TearDown.
std::vector<std::string>* g_log = nullptr;

// Records draws and lifecycle calls of a node in the shared log.
template <typename Base>
class Recording : public Base
{
public:
    static Recording* create(const std::string& label)
    {
        auto* node = new Recording(label);
        node->init();
        node->autorelease();
        return node;
    }

    void draw(kiln::Renderer*, const Mat4&, uint32_t) override { g_log->push_back("draw " + _label); }
    void onEnter() override
    {
        // The line is logged before the base class passes the call on, which is why a parent
        // appears ahead of its children in the expected logs. The other lifecycle overrides follow
        // the same order.
        g_log->push_back("enter " + _label);
        Base::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        g_log->push_back("finished " + _label);
        Base::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        g_log->push_back("exit starts " + _label);
        Base::onExitTransitionDidStart();
    }
    void onExit() override
    {
        g_log->push_back("exit " + _label);
        Base::onExit();
    }
    void cleanup() override
    {
        g_log->push_back("cleanup " + _label);
        Base::cleanup();
    }

private:
    explicit Recording(std::string label) : _label(std::move(label)) {}
    std::string _label;
};

using RecordingNode = Recording<Node>;
using RecordingProtected = Recording<ProtectedNode>;

class ProtectedNodeTree : public ::testing::Test
{
protected:
    void SetUp() override { g_log = &log; }
    void TearDown() override
    {
        // Nodes are let go while the log pointer is still set, so a lifecycle call made during
        // their destruction would still have a log to write to.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
        g_log = nullptr;
    }

    std::vector<std::string> log;
};

} // namespace

TEST_F(ProtectedNodeTree, protectedChildrenStayOutOfTheOrdinaryChildOperations)
{
    ProtectedNode* node = ProtectedNode::create();
    ASSERT_NE(node, nullptr);
    Node* part = Node::create();
    node->addProtectedChild(part, 3, 42);
    Node* child = Node::create();
    node->addChild(child);

    EXPECT_EQ(node->getChildrenCount(), 1);
    EXPECT_EQ(node->getChildByTag(42), nullptr);
    EXPECT_EQ(node->getProtectedChildByTag(42), part);
    EXPECT_EQ(node->getProtectedChildByTag(7), nullptr);
    EXPECT_EQ(part->getParent(), node);
    EXPECT_EQ(part->getLocalZOrder(), 3);

    node->removeAllChildren();
    EXPECT_EQ(node->getProtectedChildByTag(42), part);
    EXPECT_EQ(part->getParent(), node);

    // Not one of its protected children: nothing changes.
    node->removeProtectedChild(child, true);
    node->removeProtectedChild(Node::create(), true);
    EXPECT_EQ(node->getProtectedChildren().size(), 1);

    node->removeProtectedChildByTag(42, true);
    EXPECT_EQ(node->getProtectedChildren().size(), 0);
    // The part can still be read after its removal because the autorelease pool holds a reference
    // until TearDown.
    EXPECT_EQ(part->getParent(), nullptr);
}

TEST_F(ProtectedNodeTree, visitInterleavesProtectedAndOrdinaryChildrenAroundTheNode)
{
    auto* node = RecordingProtected::create("node");
    node->addChild(RecordingNode::create("child0"), 0);
    node->addChild(RecordingNode::create("child-1"), -1);
    node->addProtectedChild(RecordingNode::create("part0"), 0);
    node->addProtectedChild(RecordingNode::create("part-1"), -1);
    node->addProtectedChild(RecordingNode::create("part2"), 2);
    // The order is: ordinary children below zero, protected ones below zero, the node, the
    // remaining protected ones, the remaining ordinary ones. So part2 with order 2 is drawn before
    // child0 with order 0. The null renderer is harmless as the recording draw ignores it.
    node->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"draw child-1", "draw part-1", "draw node", "draw part0", "draw part2",
                                             "draw child0"}));

    // Reordering takes effect at the next visit.
    log.clear();
    // Index 2 is part2 whether the list is in insertion order or sorted by the visit, since it was
    // added last and has the highest order.
    Node* part2 = node->getProtectedChildren().at(2);
    node->reorderProtectedChild(part2, -5);
    node->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"draw child-1", "draw part2", "draw part-1", "draw node", "draw part0",
                                             "draw child0"}));
}

TEST_F(ProtectedNodeTree, lifecycleReachesProtectedChildrenAfterTheNodeOwnChildren)
{
    auto* node = RecordingProtected::create("node");
    node->addChild(RecordingNode::create("child"));
    node->addProtectedChild(RecordingNode::create("part"));
    node->onEnter();
    node->onEnterTransitionDidFinish();
    EXPECT_EQ(log, (std::vector<std::string>{"enter node", "enter child", "enter part", "finished node",
                                             "finished child", "finished part"}));

    // Added to a running node whose transition has finished: entered at once.
    log.clear();
    // The new child has to catch up with both steps its parent has been through, entering and the
    // finished transition.
    node->addProtectedChild(RecordingNode::create("late"));
    EXPECT_EQ(log, (std::vector<std::string>{"enter late", "finished late"}));

    log.clear();
    node->onExitTransitionDidStart();
    node->onExit();
    node->cleanup();
    EXPECT_EQ(log, (std::vector<std::string>{"exit starts node", "exit starts child", "exit starts part",
                                             "exit starts late", "exit node", "exit child", "exit part", "exit late",
                                             "cleanup node", "cleanup child", "cleanup part", "cleanup late"}));
}

TEST_F(ProtectedNodeTree, removingFromARunningNodeExitsAndCleansUpTheProtectedChild)
{
    auto* node = ProtectedNode::create();
    node->addProtectedChild(RecordingNode::create("a"));
    node->addProtectedChild(RecordingNode::create("b"));
    node->onEnter();
    node->onEnterTransitionDidFinish();
    log.clear();
    // Without cleanup the child only leaves the stage, so its log has no cleanup line. Removing
    // all protected children below does clean up, as the last line for b shows.
    node->removeProtectedChild(node->getProtectedChildren().at(0), false);
    EXPECT_EQ(log, (std::vector<std::string>{"exit starts a", "exit a"}));
    log.clear();
    node->removeAllProtectedChildren();
    EXPECT_EQ(log, (std::vector<std::string>{"exit starts b", "exit b", "cleanup b"}));
    EXPECT_TRUE(node->getProtectedChildren().empty());
}

TEST_F(ProtectedNodeTree, colourReachesProtectedChildrenEvenWithoutCascading)
{
    ProtectedNode* node = ProtectedNode::create();
    Node* part = Node::create();
    Node* child = Node::create();
    node->addProtectedChild(part);
    node->addChild(child);
    ASSERT_FALSE(node->isCascadeColorEnabled());

    node->setColor(Color3B(255, 128, 0));
    node->setOpacity(100);
    // The part's own colour is white and its opacity 255, so what it displays equals the node's
    // values. The ordinary child keeps its own while cascading is off.
    EXPECT_EQ(part->getDisplayedColor(), Color3B(255, 128, 0));
    EXPECT_EQ(part->getDisplayedOpacity(), 100);
    EXPECT_EQ(child->getDisplayedColor(), Color3B::WHITE);
    EXPECT_EQ(child->getDisplayedOpacity(), 255);

    node->setCascadeColorEnabled(true);
    EXPECT_EQ(child->getDisplayedColor(), Color3B(255, 128, 0));
    node->setCascadeColorEnabled(false);
    EXPECT_EQ(child->getDisplayedColor(), Color3B::WHITE);
    // Switching cascading off resets the displayed colour of protected children as well, although
    // the node's own colour has not changed.
    EXPECT_EQ(part->getDisplayedColor(), Color3B::WHITE);

    node->setCameraMask(4);
    EXPECT_EQ(part->getCameraMask(), 4);
    EXPECT_EQ(child->getCameraMask(), 4);
}

TEST_F(ProtectedNodeTree, destroyingTheNodeLeavesNoDanglingParentInAProtectedChildItOutlives)
{
    Node* part = Node::create();
    part->retain();
    {
        ProtectedNode* node = ProtectedNode::create();
        node->addProtectedChild(part);
        ASSERT_EQ(part->getParent(), node);
        // The pool holds the only reference to the node, so clearing it destroys the node. The
        // part loses the references of the pool and the node but survives on the one retained
        // above. From here on the node pointer must not be used.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    EXPECT_EQ(part->getParent(), nullptr);
    part->release();
}
