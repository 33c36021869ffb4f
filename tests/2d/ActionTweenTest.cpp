/*
 * Runs tweens through an action manager and checks which values reach the target, and under which
 * key. A target receives values only if it implements the tween delegate; a plain node is passed
 * over, yet its tween still runs out and is removed. The fixture uses a manager of its own, which
 * the tests advance by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "2d/ActionManager.h"
#include "2d/ActionTween.h"
#include "2d/Node.h"
#include "base/Director.h"
#include "base/PoolManager.h"

using kiln::ActionTween;

namespace {

// A node that takes tween updates and records them.
class TweenedNode : public kiln::Node, public kiln::ActionTweenDelegate
{
public:
    static TweenedNode* create()
    {
        auto* node = new TweenedNode();
        node->init();
        node->autorelease();
        return node;
    }

    // Keeps value and key together in order of arrival, so a whole run can be compared at once.
    void updateTweenAction(float value, const std::string& key) override { received.emplace_back(value, key); }

    std::vector<std::pair<float, std::string>> received;
};

class ActionTweens : public ::testing::Test
{
protected:
    void SetUp() override { manager = new kiln::ActionManager(); }
    void TearDown() override
    {
        // The fixture created the manager with new and so has to release it itself.
        manager->release();
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::Director::destroyInstance();
    }

    // Runs the tween on node in frames of dt until the manager lets it go.
    void run(ActionTween* tween, kiln::Node* node, float dt, int frames)
    {
        // The last argument adds the tween unpaused.
        manager->addAction(tween, node, false);
        for (int frame = 0; frame < frames; ++frame)
            manager->update(dt);
    }

    kiln::ActionManager* manager = nullptr;
};

using Received = std::vector<std::pair<float, std::string>>;

} // namespace

TEST_F(ActionTweens, deliversTheValuesUnderItsKey)
{
    struct Case
    {
        const char* name;
        ActionTween* (*make)();
        float dt;
        Received expected;
    };
    // The first frame counts as time 0, so a duration of 0.5 in frames of 0.25 gives three values:
    // 1, 1.5 and 2.
    const std::vector<Case> cases = {
        {"forwards", [] { return ActionTween::create(0.5f, "zoomScale", 1.0f, 2.0f); }, 0.25f,
         {{1.0f, "zoomScale"}, {1.5f, "zoomScale"}, {2.0f, "zoomScale"}}},
        {"reversed swaps the ends", [] { return ActionTween::create(0.5f, "zoomScale", 1.0f, 2.0f)->reverse(); },
         0.25f, {{2.0f, "zoomScale"}, {1.5f, "zoomScale"}, {1.0f, "zoomScale"}}},
        {"clone keeps everything", [] { return ActionTween::create(1.0f, "alpha", -4.0f, 4.0f)->clone(); }, 0.5f,
         {{-4.0f, "alpha"}, {0.0f, "alpha"}, {4.0f, "alpha"}}},
        {"duration 0 delivers from then to", [] { return ActionTween::create(0.0f, "x", 3.0f, 7.0f); }, 0.1f,
         {{3.0f, "x"}, {7.0f, "x"}}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        TweenedNode* node = TweenedNode::create();
        ActionTween* tween = test.make();
        ASSERT_NE(tween, nullptr);
        // Five frames are more than the cases need, so the exact comparison also shows that
        // nothing arrives after the end.
        run(tween, node, test.dt, 5);
        EXPECT_EQ(node->received, test.expected);
        EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    }
}

TEST_F(ActionTweens, aTargetWithoutTheDelegateIsSkipped)
{
    kiln::Node* plain = kiln::Node::create();
    ActionTween* tween = ActionTween::create(0.2f, "zoomScale", 0.0f, 1.0f);
    // At 0.1 a frame the tween ends on the third, and the fourth is spare. The manager must let it
    // go although no value was delivered.
    run(tween, plain, 0.1f, 4);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(plain), 0);

    // Nor does an update without a target reach anything.
    ActionTween::create(0.2f, "zoomScale", 0.0f, 1.0f)->update(0.5f);
}
