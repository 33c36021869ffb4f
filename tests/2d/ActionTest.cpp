/*
 * Drives recording actions by hand, one step at a time with no action manager, and compares the
 * progress values they receive with worked tables. Interval actions keep a clock that
 * startWithTarget resets, while instant actions need no start at all. The later tests pin down the
 * defaults of the base level and show how a script engine can take an update over. The fixture
 * empties the autorelease pool and drops the Director after each test, so nothing carries over to
 * the next.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "support/RecordingActions.h"
#include "2d/Node.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "base/ScriptSupport.h"
#include "support/RecordingScriptEngine.h"

using kiln::testing::RecordingInstant;
using kiln::testing::RecordingInterval;

namespace {

class Actions : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The pool goes first, so that autoreleased actions and nodes are let go while the
        // Director still exists.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        kiln::Director::destroyInstance();
    }
};

} // namespace

TEST_F(Actions, intervalProgressOverFixedSteps)
{
    struct Case
    {
        const char* name;
        float duration;
        std::vector<float> steps;
        std::vector<float> expected;
        std::vector<bool> doneAfter;
    };
    // Since the first step counts as time 0, five steps of 0.25 are needed to fill a duration of
    // 1. In the last case 3.0 / 0.5 would be 6, and the progress is held at 1.
    const std::vector<Case> cases = {
        {"first step drops its dt", 1.0f, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f},
         {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {false, false, false, false, true}},
        {"duration 0 shows start then end", 0.0f, {0.1f, 0.1f}, {0.0f, 1.0f}, {false, true}},
        {"negative duration only shows the start", -1.0f, {0.1f}, {0.0f}, {true}},
        {"long step clamps to 1", 0.5f, {0.0f, 3.0f}, {0.0f, 1.0f}, {false, true}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        RecordingInterval* action = RecordingInterval::create(test.duration, nullptr, "");
        // Timing does not depend on a target, so none is given.
        action->startWithTarget(nullptr);
        std::vector<bool> done;
        for (float dt : test.steps)
        {
            action->step(dt);
            done.push_back(action->isDone());
        }
        // Stops the test on a wrong count, because the loop below indexes updates by the length of
        // expected.
        ASSERT_EQ(action->updates.size(), test.expected.size());
        for (size_t i = 0; i < test.expected.size(); ++i)
            EXPECT_FLOAT_EQ(action->updates[i], test.expected[i]);
        EXPECT_EQ(done, test.doneAfter);
    }
}

TEST_F(Actions, zeroDurationBecomesEpsilonAndEveryStartResetsTheClock)
{
    RecordingInterval* action = RecordingInterval::create(0.0f, nullptr, "");
    EXPECT_FLOAT_EQ(action->getDuration(), FLT_EPSILON);

    kiln::Node* node = kiln::Node::create();
    action->setDuration(1.0f);
    action->startWithTarget(node);
    action->step(0.0f);
    action->step(0.5f);
    EXPECT_FLOAT_EQ(action->getElapsed(), 0.5f);
    // Stopping clears the current target but keeps the original one.
    action->stop();
    EXPECT_EQ(action->getTarget(), nullptr);
    EXPECT_EQ(action->getOriginalTarget(), node);

    action->startWithTarget(node);
    EXPECT_FLOAT_EQ(action->getElapsed(), 0.0f);
    // After a restart the first step drops its dt again, so the progress is 0 and not 0.5.
    action->step(0.5f);
    EXPECT_FLOAT_EQ(action->updates.back(), 0.0f);
}

TEST_F(Actions, instantActionUpdatesOnceWithOne)
{
    RecordingInstant* action = RecordingInstant::create();
    // The dt plays no part: an instant action is updated with 1 whatever time has passed.
    action->step(123.0f);
    EXPECT_EQ(action->updates, (std::vector<float>{1.0f}));
    EXPECT_TRUE(action->isDone());
    EXPECT_FLOAT_EQ(action->getDuration(), 0.0f);
}

TEST_F(Actions, baseLevelDefaults)
{
    RecordingInterval* action = RecordingInterval::create(1.0f, nullptr, "");
    EXPECT_EQ(action->description(), "<Action | Tag = -1");
    action->setTag(4);
    EXPECT_EQ(action->description(), "<Action | Tag = 4");
    EXPECT_EQ(action->clone(), nullptr);
    EXPECT_EQ(action->reverse(), nullptr);
    EXPECT_EQ(action->getFlags(), 0u);
    EXPECT_FLOAT_EQ(action->getAmplitudeRate(), 0.0f);
    // Setting the rate has no effect at this level; the getter still gives 0.
    action->setAmplitudeRate(3.0f);
    EXPECT_FLOAT_EQ(action->getAmplitudeRate(), 0.0f);
    EXPECT_EQ(RecordingInstant::create()->clone(), nullptr);
}

TEST_F(Actions, javascriptEngineThatHandlesTheUpdateSkipsIt)
{
    using kiln::ScriptEngineManager;
    using kiln::testing::RecordingScriptEngine;
    // The engine writes through this pointer, so the list has to outlive it.
    std::vector<RecordingScriptEngine::Notice> notices;
    ScriptEngineManager::getInstance()->setScriptEngine(
        new RecordingScriptEngine(kiln::kScriptTypeJavascript, 1, &notices));
    RecordingInterval* interval = RecordingInterval::create(1.0f, nullptr, "");
    RecordingInstant* instant = RecordingInstant::create();
    interval->startWithTarget(nullptr);
    interval->step(0.1f);
    instant->step(0.1f);
    EXPECT_TRUE(interval->updates.empty());
    EXPECT_TRUE(instant->updates.empty());
    // There is one notice per step, in the order of the steps, and the recording actions
    // themselves saw no update.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].type, kiln::kScriptActionEvent);
    EXPECT_EQ(notices[0].object, interval);
    EXPECT_EQ(notices[0].action, kiln::kActionUpdate);
    EXPECT_EQ(notices[1].object, instant);
    // Removes the engine before the last check and before notices goes out of scope.
    ScriptEngineManager::destroyInstance();

    // Without an engine the same kind of action updates as usual.
    RecordingInstant* plain = RecordingInstant::create();
    plain->step(0.1f);
    EXPECT_EQ(plain->updates, (std::vector<float>{1.0f}));
}
