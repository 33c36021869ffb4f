/*
 * Checks how the action manager steps, adds, removes and pauses actions, above all when an action
 * changes the manager in the middle of a pass. Recording actions write their updates and their
 * destruction to one shared log, so a test can compare the exact order of events. Most tests drive
 * a manager of their own by calling its update; the last two go through the director's scheduler
 * instead. The pool also holds the actions and nodes, so tests about lifetime empty it first to
 * leave the manager as the owner.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/ActionManager.h"
#include "2d/Node.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "support/RecordingActions.h"

using kiln::ActionManager;
using kiln::Node;
using kiln::testing::RecordingInterval;

namespace {

class ActionManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override { manager = new ActionManager(); }
    // The manager lets go first, then the pool. Both must happen here, while the log still exists,
    // because the actions write to it when they are destroyed.
    void TearDown() override
    {
        manager->release();
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::Director::destroyInstance();
    }

    // The action keeps a pointer to the log and marks its entries with the label, as in "update
    // short".
    RecordingInterval* action(const std::string& label, float duration = 1.0f)
    {
        return RecordingInterval::create(duration, &log, label);
    }

    ActionManager* manager = nullptr;
    std::vector<std::string> log;
};

} // namespace

// The first step counts no time, so the action lasting 0.1 is done after the second update and is
// stopped once. It can still be read afterwards, because the pool holds it.
TEST_F(ActionManagerFixture, stepsActionsInOrderAndRemovesThoseThatAreDone)
{
    Node* node = Node::create();
    RecordingInterval* shortOne = action("short", 0.1f);
    RecordingInterval* longOne = action("long", 10.0f);
    manager->addAction(shortOne, node, false);
    manager->addAction(longOne, node, false);
    EXPECT_EQ(shortOne->getTarget(), node);
    // One reference is the pool's, the other the manager's. The second is dropped when the last
    // action goes.
    EXPECT_EQ(node->getReferenceCount(), 2u) << "the target is retained while it has actions";

    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update short", "update long", "update short", "update long"}));
    EXPECT_EQ(shortOne->stops, 1);
    EXPECT_EQ(shortOne->getTarget(), nullptr);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);

    manager->removeAllActionsFromTarget(node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getReferenceCount(), 1u);
}

// The action removes everything on its node, itself included, from inside its own step. The
// manager must keep the action being stepped alive until that step returns, while the sibling is
// destroyed at once.
TEST_F(ActionManagerFixture, actionRemovingItselfDuringItsStepIsNotSteppedOrQueriedAgain)
{
    Node* node = Node::create();
    RecordingInterval* self = action("self", 0.0f);
    RecordingInterval* sibling = action("sibling");
    self->onStep = [&] {
        manager->removeAllActionsFromTarget(node);
        log.push_back("self still alive");
    };
    manager->addAction(self, node, false);
    manager->addAction(sibling, node, false);
    self->retain();
    // Keeps the node alive once the pool is emptied; the release at the end of the test matches
    // it.
    node->retain();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    self->release(); // only the manager holds it now

    manager->update(0.1f);
    // The element stays until the end of its turn, then goes with the node's reference.
    EXPECT_EQ(log, (std::vector<std::string>{"update self", "destroyed sibling", "self still alive",
                                             "destroyed self"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getReferenceCount(), 1u);
    // A second pass adds nothing to the log, so no trace of the removed actions is left to be
    // stepped.
    manager->update(0.1f);
    EXPECT_EQ(log.size(), 4u);
    node->release();
}

// With a duration of 0 the action would count as done after its first step. No query may follow,
// since it was removed during that step, and a removal does not call stop.
TEST_F(ActionManagerFixture, actionStoppedByNodeDuringItsStepIsNotAskedIsDone)
{
    Node* node = Node::create();
    // Makes the node use the fixture's manager, so that runAction and stopAction act on the one
    // updated below.
    node->setActionManager(manager);
    RecordingInterval* self = action("self", 0.0f);
    self->retain();
    self->onStep = [&] { node->stopAction(self); };
    // Entering comes before runAction, as an action run on a node that has not entered would start
    // paused.
    node->onEnter();
    node->runAction(self);
    manager->update(0.1f);
    EXPECT_EQ(self->doneQueries, 0);
    EXPECT_EQ(self->stops, 0);
    EXPECT_EQ(self->getReferenceCount(), 2u) << "one for the test, one for the pool";
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    self->release();
    node->onExit();
}

// The pass has to notice growth in two places: the list of actions of the node being stepped, and
// the list of targets, which gains a new entry.
TEST_F(ActionManagerFixture, actionAddedDuringThePassStepsInTheSameFrame)
{
    Node* node = Node::create();
    Node* later = Node::create();
    RecordingInterval* first = action("first");
    RecordingInterval* added = action("added");
    RecordingInterval* otherNode = action("other node");
    first->onStep = [&] {
        // Limits the additions to the first step, so a further pass would not add the same actions
        // again.
        if (first->updates.size() == 1)
        {
            manager->addAction(added, node, false);
            manager->addAction(otherNode, later, false);
        }
    };
    manager->addAction(first, node, false);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update first", "update added", "update other node"}));
    // Stepping in the frame it was added costs the action no time: its first update is at 0, not
    // at 0.1.
    EXPECT_EQ(added->updates, (std::vector<float>{0.0f}));
}

// When b removes a, c moves from index 2 to index 1. The manager has to move its position back
// with it, or the pass would step over c.
TEST_F(ActionManagerFixture, removingAnEarlierActionDuringThePassSkipsNone)
{
    Node* node = Node::create();
    RecordingInterval* a = action("a");
    RecordingInterval* b = action("b");
    RecordingInterval* c = action("c");
    b->onStep = [&] { manager->removeAction(a); };
    manager->addAction(a, node, false);
    manager->addAction(b, node, false);
    manager->addAction(c, node, false);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "update b", "update c"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 2);
}

// The flag sets the state of the target's element when the first action creates it. The second
// action joins an element that is already paused, so its false changes nothing.
TEST_F(ActionManagerFixture, pausedFlagCountsOnlyForANewElement)
{
    Node* node = Node::create();
    RecordingInterval* first = action("first");
    manager->addAction(first, node, true);
    manager->addAction(action("second"), node, false);
    manager->update(0.1f);
    EXPECT_TRUE(log.empty());

    manager->resumeTarget(node);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update first", "update second"}));

    // Losing all actions ends the element; the next one starts afresh.
    manager->removeAllActionsFromTarget(node);
    manager->addAction(action("third"), node, false);
    // Drops the entries of the earlier updates, so that the comparison sees the third action
    // alone.
    log.clear();
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update third"}));
}

// Actions 0, 2 and 4 have tag 7, actions 1 and 3 have tag 8, and action 1 alone among them has
// flag 0x4. The counts below follow from that.
TEST_F(ActionManagerFixture, tagLookupsAndRemovalsByTagAndFlags)
{
    Node* node = Node::create();
    Node* other = Node::create();
    std::vector<RecordingInterval*> actions;
    for (int i = 0; i < 5; ++i)
    {
        RecordingInterval* a = action(std::to_string(i));
        a->setTag(i % 2 == 0 ? 7 : 8);
        a->setFlags(i == 1 ? 0x4u : 0x1u);
        manager->addAction(a, node, false);
        actions.push_back(a);
    }
    // Started on another node: found by tag on this one, never removed through it.
    RecordingInterval* foreign = action("foreign");
    foreign->setTag(9);
    manager->addAction(foreign, node, false);
    // Changes the action's target while the manager still lists it under the first node. Lookup
    // goes by the list, but removal by tag also compares the target, so the count stays at 6.
    foreign->startWithTarget(other);

    EXPECT_EQ(manager->getActionByTag(7, node), actions[0]);
    EXPECT_EQ(manager->getActionByTag(9, node), foreign);
    EXPECT_EQ(manager->getActionByTag(3, node), nullptr);
    EXPECT_EQ(manager->getActionByTag(7, other), nullptr);
    manager->removeActionByTag(9, node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 6);

    manager->removeAllActionsByTag(7, node); // actions 0, 2 and 4
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 3);
    EXPECT_EQ(manager->getActionByTag(8, node), actions[1]);

    // A mask of 0 shares no bit with any flags, so it removes nothing.
    manager->removeActionsByFlags(0, node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 3);
    manager->removeActionsByFlags(0x4u, node);
    // Action 1 has been removed by its flag, so the search for tag 8 now ends at action 3.
    EXPECT_EQ(manager->getActionByTag(8, node), actions[3]);
    manager->removeActionByTag(8, node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    EXPECT_EQ(manager->getActionByTag(9, node), foreign);
}

// Removes the first, middle and last of five actions in one call. The remaining a1 and a3 move up,
// and must keep their order.
TEST_F(ActionManagerFixture, removeAllActionsByTagKeepsTheOrderOfTheRest)
{
    Node* node = Node::create();
    const std::vector<int> tags = {1, 2, 1, 3, 1};
    for (size_t i = 0; i < tags.size(); ++i)
    {
        RecordingInterval* a = action("a" + std::to_string(i));
        a->setTag(tags[i]);
        manager->addAction(a, node, false);
    }
    manager->removeAllActionsByTag(1, node);
    log.clear();
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update a1", "update a3"}));
}

// Covers null arguments, a node that has no actions and an action that was not added. The final
// update shows that the action given without a target was not taken in.
TEST_F(ActionManagerFixture, nullAndUnknownArgumentsDoNothing)
{
    Node* node = Node::create();
    Node* stranger = Node::create();
    manager->addAction(nullptr, node, false);
    manager->addAction(action("orphan"), nullptr, false);
    manager->removeAction(nullptr);
    manager->removeAction(action("never added"));
    manager->removeAllActionsFromTarget(nullptr);
    manager->removeAllActionsFromTarget(stranger);
    manager->removeActionByTag(1, stranger);
    manager->pauseTarget(stranger);
    manager->resumeTarget(stranger);
    EXPECT_EQ(manager->getActionByTag(1, stranger), nullptr);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nullptr), 0);
    manager->update(0.1f);
    EXPECT_TRUE(log.empty());
}

// The target b is already paused when the call is made and so is left out of the result. Resuming
// from that list then leaves b as it was, which is why its action does not appear in the log.
TEST_F(ActionManagerFixture, pauseAllRunningActionsReturnsOnlyTheTargetsItPaused)
{
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    manager->addAction(action("a"), a, false);
    manager->addAction(action("b"), b, true);
    manager->addAction(action("c"), c, false);
    kiln::Vector<Node*> paused = manager->pauseAllRunningActions();
    ASSERT_EQ(paused.size(), 2);
    EXPECT_EQ(paused.at(0), a);
    EXPECT_EQ(paused.at(1), c);
    manager->update(0.1f);
    EXPECT_TRUE(log.empty());
    manager->resumeTargets(paused);
    manager->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "update c"}));
}

TEST_F(ActionManagerFixture, destroyingTheManagerReleasesTargetsAndActions)
{
    Node* node = Node::create();
    RecordingInterval* a = action("a");
    manager->addAction(a, node, false);
    // Leaves the manager as the last owner of both the node and the action, so neither pointer may
    // be used once it is released.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    manager->release();
    // TearDown releases the manager, so it needs a new one in place of the one destroyed here.
    manager = new ActionManager();
    EXPECT_EQ(log, (std::vector<std::string>{"destroyed a"}));
}

// Uses the director's manager, which the node takes by default, and not the fixture's. The other
// callback has the earliest priority outside the system's, and still comes after the actions.
TEST_F(ActionManagerFixture, directorStepsActionsBeforeEveryOtherUpdate)
{
    kiln::Director* director = kiln::Director::getInstance();
    Node* node = Node::create();
    node->onEnter();
    RecordingInterval* a = action("action");
    node->runAction(a);
    int probe = 0;
    // The address of the local serves as the key for scheduling. It has to be unscheduled before
    // the test ends, as the scheduler outlives the local.
    director->getScheduler()->schedulePerFrame([&](float) { log.push_back("earliest other update"); }, &probe,
                                               kiln::Scheduler::PRIORITY_NON_SYSTEM_MIN, false);
    director->getScheduler()->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update action", "earliest other update"}));
    director->getScheduler()->unscheduleUpdate(&probe);
    node->stopAllActions();
    node->onExit();
}

// Entering resumes the node's actions and leaving pauses them again, so of the three scheduler
// updates only the middle one reaches the action.
TEST_F(ActionManagerFixture, runActionOnANodeOutsideTheRunningSceneStartsPaused)
{
    kiln::Director* director = kiln::Director::getInstance();
    Node* node = Node::create();
    node->runAction(action("waiting"));
    director->getScheduler()->update(0.1f);
    EXPECT_TRUE(log.empty());
    node->onEnter();
    director->getScheduler()->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update waiting"}));
    node->onExit();
    director->getScheduler()->update(0.1f);
    EXPECT_EQ(log.size(), 1u);
    node->stopAllActions();
}
