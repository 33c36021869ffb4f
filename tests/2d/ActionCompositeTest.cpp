/*
 * Tests the actions that contain others: sequences, spawns, repeats, reversed time and targeted
 * actions, along with the float action. A composite turns its own progress into progress for its
 * inner actions and decides when each is started, updated and stopped. Recording actions keep the
 * progress values and stops they receive, labelled calls show order and count, and moves show the
 * effect on a node. Tests that call step or frames begin with an action's first step, which shows
 * progress 0 whatever its time; direct calls to update set the progress themselves.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "2d/ActionFloat.h"
#include "2d/ActionManager.h"
#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/MoveBy.h"
#include "2d/MoveTo.h"
#include "2d/Node.h"
#include "2d/Repeat.h"
#include "2d/RepeatForever.h"
#include "2d/ReverseTime.h"
#include "2d/RotateBy.h"
#include "2d/Sequence.h"
#include "2d/Spawn.h"
#include "2d/TargetedAction.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "base/ScriptSupport.h"
#include "support/RecordingActions.h"
#include "support/RecordingScriptEngine.h"
#include "support/ActionTestFixture.h"

using kiln::Action;
using kiln::FiniteTimeAction;
using kiln::Node;
using kiln::Sequence;
using kiln::Spawn;
using kiln::Vec2;
using kiln::testing::RecordingInstant;
using kiln::testing::RecordingInterval;

namespace {

class CompositeActions : public kiln::testing::ActionNodeFixture
{
protected:
    // An instant action that appends its label to calls each time it acts.
    kiln::CallFunc* call(const std::string& label)
    {
        // The label is copied into the callback, which runs long after this function returns; the
        // fixture is captured by pointer and must outlive the action.
        return kiln::CallFunc::create([this, label] { calls.push_back(label); });
    }

    RecordingInterval* interval(float duration) { return RecordingInterval::create(duration, nullptr, ""); }

    std::vector<std::string> calls;
};

} // namespace

TEST_F(CompositeActions, listsNestToTheLeftAndReverseFromTheLast)
{
    Sequence* single = Sequence::create(interval(2.0f), nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_FLOAT_EQ(single->getDuration(), 2.0f) << "a lone action is paired with an empty one";

    Sequence* listed = Sequence::create(call("a"), call("b"), call("c"), nullptr);
    kiln::Vector<FiniteTimeAction*> vector;
    vector.pushBack(call("a"));
    vector.pushBack(call("b"));
    vector.pushBack(call("c"));
    Sequence* fromVector = Sequence::create(vector);
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(fromVector, nullptr);

    // The three runs share one list of calls, so the expected list holds them end to end: two
    // forward, then the reverse.
    for (Sequence* action : {listed, fromVector, listed->reverse()})
    {
        ASSERT_NE(action, nullptr);
        node->runAction(action);
        // The first frame shows progress 0; the second, 0.1 s, is far longer than a sequence of
        // instant actions, so it finishes the run.
        frames({0.1f, 0.1f});
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "a", "b", "c", "c", "b", "a"}));
}

TEST_F(CompositeActions, sequenceOfTwoInstantsFinishesTheFirstInItsFirstUpdate)
{
    RecordingInstant* first = RecordingInstant::create();
    RecordingInstant* second = RecordingInstant::create();
    Sequence* sequence = Sequence::createWithTwoActions(first, second);
    // Two instant actions add up to no time at all; the tiny duration in its place keeps progress
    // from being a division by zero.
    EXPECT_FLOAT_EQ(sequence->getDuration(), FLT_EPSILON);

    sequence->startWithTarget(node);
    // The split between the two lies at 0, so progress 0 already belongs to the second action. The
    // first has been passed without running and is completed with 1, then the second gets its 0.
    sequence->step(0.1f);
    EXPECT_EQ(first->updates, std::vector<float>{1.0f});
    EXPECT_EQ(second->updates, std::vector<float>{0.0f});
    sequence->step(0.1f);
    EXPECT_EQ(second->updates.size(), 1u) << "a done instant action is not updated again";
}

TEST_F(CompositeActions, callAtTheEndOfAMoveHappensOnceWhenTheMoveEnds)
{
    // The call takes no time, so the split lies at the very end and the call has to wait for
    // progress 1.
    node->runAction(Sequence::create(kiln::MoveBy::create(1.0f, Vec2(100, 0)), call("end"), nullptr));
    frames({0.0f, 0.5f});
    EXPECT_TRUE(calls.empty());
    frames({0.5f});
    EXPECT_EQ(calls, std::vector<std::string>{"end"});
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
    // One frame more than needed, to show that the finished sequence does not call again.
    frames({0.5f});
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(CompositeActions, timeRunningBackAcrossTheSplitRewindsTheSecondAction)
{
    RecordingInterval* first = interval(1.0f);
    RecordingInterval* second = interval(1.0f);
    Sequence* sequence = Sequence::createWithTwoActions(first, second);
    sequence->startWithTarget(node);

    // The split is at 0.5. Going straight to 0.75 skips the first action, which is completed with
    // 1 and stopped, and gives the second (0.75 - 0.5) / 0.5 = 0.5.
    sequence->update(0.75f);
    // Back before the split, the second action is set to 0 and stopped. The first is started again
    // and gets 0.25 / 0.5 = 0.5, and since it is still running its stop count stays at 1.
    sequence->update(0.25f);
    EXPECT_EQ(first->updates, (std::vector<float>{1.0f, 0.5f}));
    EXPECT_EQ(second->updates, (std::vector<float>{0.5f, 0.0f}));
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(second->stops, 1);
    EXPECT_EQ(first->getTarget(), node) << "the first action is started again";
}

TEST_F(CompositeActions, nullMembersAndActionsWithoutReverseGiveNull)
{
    kiln::Vector<FiniteTimeAction*> empty;
    // A move to a place has no reverse; composites around one have none either.
    auto* moveTo = kiln::MoveTo::create(1.0f, Vec2(10, 10));
    // This one does have a reverse, so in the reversed pairs below the null result comes from
    // moveTo alone, which is the second member of the sequence and the first of the spawn.
    auto* moveBy = kiln::MoveBy::create(1.0f, Vec2(10, 10));

    struct Case
    {
        const char* name;
        Action* result;
    };
    const std::vector<Case> cases = {
        {"sequence without a first action", Sequence::create(nullptr, nullptr)},
        {"sequence of an empty vector", Sequence::create(empty)},
        {"sequence with a null second", Sequence::createWithTwoActions(moveBy, nullptr)},
        {"spawn of an empty vector", Spawn::create(empty)},
        {"spawn with a null first", Spawn::createWithTwoActions(nullptr, moveBy)},
        {"repeat of nothing", kiln::Repeat::create(nullptr, 2)},
        {"repeat forever of nothing", kiln::RepeatForever::create(nullptr)},
        {"targeted action of nothing", kiln::TargetedAction::create(node, nullptr)},
        {"reverse time of nothing", kiln::ReverseTime::create(nullptr)},
        {"reversed sequence", Sequence::createWithTwoActions(moveBy, moveTo)->reverse()},
        {"reversed spawn", Spawn::createWithTwoActions(moveTo, moveBy)->reverse()},
        {"reversed repeat", kiln::Repeat::create(moveTo, 2)->reverse()},
        {"reversed repeat forever", kiln::RepeatForever::create(moveTo)->reverse()},
        {"reversed targeted action", kiln::TargetedAction::create(node, moveTo)->reverse()},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.result, nullptr) << test.name;
}

TEST_F(CompositeActions, spawnPadsTheShorterActionWithADelayThatItsReverseKeeps)
{
    // The move lasts 1 s and the rotation 3 s, so the move is followed by a delay of 2 s.
    Spawn* spawn =
        Spawn::createWithTwoActions(kiln::MoveBy::create(1.0f, Vec2(100, 0)), kiln::RotateBy::create(3.0f, 90));
    EXPECT_FLOAT_EQ(spawn->getDuration(), 3.0f);
    node->runAction(spawn);
    // After 1 s the move is complete while the rotation has covered a third of its 90 degrees.
    frames({0.0f, 1.0f});
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
    EXPECT_FLOAT_EQ(node->getRotation(), 30.0f);
    frames({2.0f});
    EXPECT_FLOAT_EQ(node->getRotation(), 90.0f);

    node->runAction(spawn->reverse());
    // The 2 s go entirely to the delay, while the rotation has already turned back 60 degrees.
    frames({0.0f, 2.0f});
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f) << "the delay comes first in the reverse";
    EXPECT_FLOAT_EQ(node->getRotation(), 30.0f);
    frames({0.5f});
    EXPECT_FLOAT_EQ(node->getPositionX(), 50.0f);
    frames({0.5f});
    EXPECT_FLOAT_EQ(node->getPositionX(), 0.0f);
    EXPECT_FLOAT_EQ(node->getRotation(), 0.0f);
}

TEST_F(CompositeActions, repeatHandsItsInnerActionTheProgressOfTheCurrentCycle)
{
    RecordingInterval* inner = interval(1.0f);
    kiln::Repeat* repeat = kiln::Repeat::create(inner, 3);
    EXPECT_FLOAT_EQ(repeat->getDuration(), 3.0f);
    repeat->startWithTarget(node);

    // 0 s, 0.5 s, 1.25 s (just into the second cycle), 1.5 s, then past the end.
    for (float dt : {0.0f, 0.5f, 0.75f, 0.25f, 2.0f})
        repeat->step(dt);
    // At 1.25 s the first cycle is closed with 1 before the second gets 0.25. The last step is
    // held to the end at 3 s, so the second and third cycles each close with a 1.
    const std::vector<float> expected = {0.0f, 0.5f, 1.0f, 0.25f, 0.5f, 1.0f, 1.0f};
    ASSERT_EQ(inner->updates.size(), expected.size());
    // Progress is worked back from thirds of the whole, so the values are compared with a small
    // tolerance.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(inner->updates[i], expected[i], 1e-5f) << "update " << i;
    // One stop for each cycle, the last included.
    EXPECT_EQ(inner->stops, 3);
    EXPECT_TRUE(repeat->isDone());
}

TEST_F(CompositeActions, repeatPerformsAnInstantActionExactlyItsCount)
{
    struct Case
    {
        const char* name;
        unsigned int times;
        bool cloned;
    };
    // The clone is tested by itself because it too must count an instant action correctly.
    for (const Case& test : {Case{"never", 0, false}, Case{"once", 1, false}, Case{"three times", 3, false},
                             Case{"a clone three times", 3, true}})
    {
        SCOPED_TRACE(test.name);
        calls.clear();
        kiln::Repeat* repeat = kiln::Repeat::create(call("act"), test.times);
        if (test.cloned)
            repeat = repeat->clone();
        node->runAction(repeat);
        // Four frames are more than three performances need, so an extra one would show in the
        // count.
        frames({0.1f, 0.1f, 0.1f, 0.1f});
        EXPECT_EQ(calls.size(), test.times);
        EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    }
}

TEST_F(CompositeActions, repeatForeverCarriesTheOvershootIntoTheNextCycle)
{
    RecordingInterval* inner = interval(1.0f);
    kiln::RepeatForever* forever = kiln::RepeatForever::create(inner);
    forever->startWithTarget(node);
    // 1.3 s passes the end by 0.3 s; 2.8 s more passes it by 1.8 s, reduced to 0.8 s.
    for (float dt : {0.0f, 0.5f, 0.8f, 2.5f})
        forever->step(dt);
    // Each restart shows progress 0 before the rest of the time is applied. Of the 1.8 s overshoot
    // only 0.8 s remains: the whole cycle inside it is dropped, not played.
    const std::vector<float> expected = {0.0f, 0.5f, 1.0f, 0.0f, 0.3f, 1.0f, 0.0f, 0.8f};
    ASSERT_EQ(inner->updates.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(inner->updates[i], expected[i], 1e-5f) << "update " << i;
    // It has no end of its own, however much time passes.
    EXPECT_FALSE(forever->isDone());
}

TEST_F(CompositeActions, reverseTimeRunsACloneFromTheEndBack)
{
    auto* move = kiln::MoveBy::create(1.0f, Vec2(100, 0));
    node->runAction(kiln::ReverseTime::create(move));
    // Progress is turned round, so the first step already puts the node at the end of the move;
    // 0.25 s later the inner progress is 0.75.
    frames({0.0f});
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
    frames({0.25f});
    EXPECT_FLOAT_EQ(node->getPositionX(), 75.0f);
    frames({0.75f});
    EXPECT_FLOAT_EQ(node->getPositionX(), 0.0f);
    EXPECT_EQ(move->getOriginalTarget(), nullptr) << "the action given is cloned, not run";
}

TEST_F(CompositeActions, targetedActionMovesItsOwnNodeAndEndsWithItsTime)
{
    Node* other = Node::create();
    // The action runs on node but its target is other, so node itself must stay where it is.
    node->runAction(kiln::TargetedAction::create(other, kiln::MoveBy::create(1.0f, Vec2(100, 0))));
    frames({0.0f, 0.5f});
    EXPECT_FLOAT_EQ(other->getPositionX(), 50.0f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 0.0f);
    frames({0.5f});
    EXPECT_FLOAT_EQ(other->getPositionX(), 100.0f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0) << "done when its time is up";

    // Repeated for ever, it starts over after each run.
    auto* step = kiln::TargetedAction::create(other, kiln::MoveBy::create(1.0f, Vec2(10, 0)));
    node->runAction(kiln::RepeatForever::create(step));
    frames({0.0f, 1.0f, 1.0f});
    // The first part left other at 100, and each of the two full cycles adds 10 from wherever it
    // then stands.
    EXPECT_FLOAT_EQ(other->getPositionX(), 120.0f);
}

TEST_F(CompositeActions, actionFloatFeedsTheValueAndItsReverseRunsBack)
{
    std::vector<float> values;
    auto* forward = kiln::ActionFloat::create(2.0f, 10.0f, 20.0f, [&values](float value) { values.push_back(value); });
    auto* backward = forward->reverse();
    // One list collects both runs: the forward one from 10 to 20, then the reverse from 20 back to
    // 10.
    for (kiln::ActionFloat* action : {forward, backward})
    {
        action->startWithTarget(node);
        for (float t : {0.0f, 0.5f, 1.0f})
            action->update(t);
    }
    EXPECT_EQ(values, (std::vector<float>{10.0f, 15.0f, 20.0f, 20.0f, 15.0f, 10.0f}));
    EXPECT_FLOAT_EQ(forward->getDuration(), 2.0f);
}

TEST_F(CompositeActions, innerUpdatesAskAJavascriptEngineFirst)
{
    using kiln::ScriptEngineManager;
    using kiln::testing::RecordingScriptEngine;
    std::vector<RecordingScriptEngine::Notice> notices;
    // The engine handles every event, so no inner action is updated.
    ScriptEngineManager::getInstance()->setScriptEngine(
        new RecordingScriptEngine(kiln::kScriptTypeJavascript, 1, &notices));

    std::vector<RecordingInterval*> inners;
    // One for each inner action that progress 0.25 reaches. The second action of the sequence is
    // left out, since its half has not begun.
    for (int i = 0; i < 5; ++i)
        inners.push_back(interval(1.0f));
    // In the order of inners, the spawn taking two of them, because the engine is expected to be
    // asked in that same order.
    std::vector<kiln::ActionInterval*> composites = {
        Sequence::createWithTwoActions(inners[0], interval(1.0f)),
        Spawn::createWithTwoActions(inners[1], inners[2]),
        kiln::Repeat::create(inners[3], 2),
        kiln::TargetedAction::create(node, inners[4]),
    };
    for (kiln::ActionInterval* composite : composites)
    {
        composite->startWithTarget(node);
        composite->update(0.25f);
    }
    // Takes the engine away before the checks, so that it does not go on handling the events of
    // later tests; the notices are a local here and can still be read.
    ScriptEngineManager::destroyInstance();

    std::vector<void*> asked;
    for (const RecordingScriptEngine::Notice& notice : notices)
        asked.push_back(notice.object);
    const std::vector<void*> expected(inners.begin(), inners.end());
    EXPECT_EQ(asked, expected);
    // Being asked is not enough: an event the engine has handled must also keep the update from
    // the action.
    for (RecordingInterval* action : inners)
        EXPECT_TRUE(action->updates.empty());
}
