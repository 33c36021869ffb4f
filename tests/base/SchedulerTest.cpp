/*
 * Drives a Scheduler through hand-picked update steps and compares what its callbacks recorded
 * with exact expected values. The callbacks append to locals of the test, so the lists show order,
 * arguments and number of firings together. A timer spends its first unpaused update on starting
 * its clock, which is why the timer tests open with an update that fires nothing, while per-frame
 * updates already run in that first call. Within one update the order is per-frame updates, then
 * timers, then posted functions. Targets serve as identities only, except where a selector is
 * called on one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"

using kiln::Scheduler;

namespace {

// Derives from Ref because the selector form calls a member function on a Ref target. tick keeps
// each dt in the object, so the test can still read the firings after unscheduling.
struct SelectorTarget : kiln::Ref
{
    std::vector<float> calls;
    void tick(float dt) { calls.push_back(dt); }
};

// Something to stand for a target's address.
struct Target
{
    // Not read by the tests: only the address of the object matters.
    int id = 0;
};

// gtest builds a new fixture object for each test, so timers and pause states do not carry over.
// Callbacks capture locals of the test body by reference, and those die before the fixture's
// scheduler, so nothing may call update once the body has ended.
class SchedulerTest : public ::testing::Test
{
protected:
    Scheduler scheduler;
    Target a;
    Target b;
    Target c;
};

} // namespace

TEST_F(SchedulerTest, firstUpdateOnlyStartsTheClockAndRepeatBoundsFirings)
{
    std::vector<float> calls;
    // A repeat of 2 means two firings after the first, three in all. The second update brings the
    // elapsed time to 0.5, short of the interval, and the third to 1.0, which fires.
    scheduler.schedule([&](float dt) { calls.push_back(dt); }, &a, 1.0f, 2, 0.0f, false, "t");
    scheduler.update(0.5f); // starts the clock
    scheduler.update(0.5f);
    EXPECT_TRUE(calls.empty());
    scheduler.update(0.5f);
    EXPECT_EQ(calls, (std::vector<float>{1.0f}));
    // These 5 seconds cover five more intervals, but only two firings are left. After the last one
    // the timer removes itself, so its key is no longer known.
    for (int i = 0; i < 10; ++i)
        scheduler.update(0.5f);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_FALSE(scheduler.isScheduled("t", &a));
}

TEST_F(SchedulerTest, timerArgumentsFollowIntervalDelayAndCatchUp)
{
    // One timer setup with the steps fed to it and the dt values its callback must receive, in
    // order.
    struct Case
    {
        const char* name;
        float interval;
        // Firings after the first, so 0 gives a single one.
        unsigned int repeat;
        // Replaces the interval for the first firing; 0 means no delay.
        float delay;
        std::vector<float> steps; // after the clock-starting update
        std::vector<float> expected;
    };
    // In the first case 0.35 holds three intervals of 0.1 and leaves about 0.05. The second case
    // adds 0.06 to that remainder, and 0.11 is enough for a fourth firing. With a delay of 2, the
    // steps 1.0 and 1.5 add up to 2.5: the delay fires once, and the 0.5 left over is short of the
    // 1.0 interval.
    const std::vector<Case> cases = {
        {"long step catches up with the nominal interval", 0.1f, KL_REPEAT_FOREVER, 0.0f, {0.35f},
         {0.1f, 0.1f, 0.1f}},
        {"remainder carries into the next update", 0.1f, KL_REPEAT_FOREVER, 0.0f, {0.35f, 0.06f},
         {0.1f, 0.1f, 0.1f, 0.1f}},
        {"delay fires first with the delay", 1.0f, KL_REPEAT_FOREVER, 2.0f, {1.0f, 1.5f}, {2.0f}},
        {"delay then interval", 1.0f, KL_REPEAT_FOREVER, 2.0f, {2.0f, 1.0f}, {2.0f, 1.0f}},
        {"interval 0 fires once per update, also for dt 0", 0.0f, KL_REPEAT_FOREVER, 0.0f, {0.0f, 0.25f},
         {0.0f, 0.25f}},
        {"once with delay stops after one firing", 0.0f, 0, 0.5f, {0.5f, 0.5f, 0.5f}, {0.5f}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The cases share one target and one key, and scheduling a known key changes no more than
        // its interval. A common scheduler would therefore carry the timer of one case into the
        // next.
        Scheduler local;
        std::vector<float> calls;
        local.schedule([&](float dt) { calls.push_back(dt); }, &a, test.interval, test.repeat, test.delay, false,
                       "t");
        local.update(0.0f);
        for (float step : test.steps)
            local.update(step);
        // Fatal on purpose: the loop below indexes expected by the size of calls. A failure ends
        // the whole test, remaining cases included.
        ASSERT_EQ(calls.size(), test.expected.size());
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_FLOAT_EQ(calls[i], test.expected[i]);
    }
}

TEST_F(SchedulerTest, reschedulingAKeyOnlyChangesTheInterval)
{
    std::vector<std::string> calls;
    scheduler.schedule([&](float) { calls.push_back("first"); }, &a, 1.0f, 0, 0.0f, false, "k");
    // The key is already known for this target, so the new callback and the endless repeat are
    // dropped and 0.5 replaces 1.0. The first 0.5 step then fires "first" and uses up its single
    // firing, and the second step finds no timer.
    scheduler.schedule([&](float) { calls.push_back("second"); }, &a, 0.5f, KL_REPEAT_FOREVER, 0.0f, false, "k");
    scheduler.update(0.0f);
    scheduler.update(0.5f);
    scheduler.update(0.5f);
    // The first callback, with its repeat of 0, at the new interval.
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

TEST_F(SchedulerTest, timerThatUnschedulesItselfFinishesAndTheNextTimerStillFires)
{
    std::vector<std::string> calls;
    scheduler.schedule(
        [&](float) {
            calls.push_back("self");
            scheduler.unschedule("self", &a);
            // Runs after the timer has been removed and still reads the lambda's captures, so the
            // scheduler has to keep the callback alive until it returns.
            calls.push_back("self returned");
        },
        &a, 0.1f, false, "self");
    // Same target, interval 0: due in every update after the clock has started, and placed behind
    // the timer that removes itself.
    scheduler.schedule([&](float) { calls.push_back("next"); }, &a, 0.0f, false, "next");
    scheduler.update(0.0f);
    // A long step would catch up three times: the removed timer fires no more.
    scheduler.update(0.35f);
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "self returned", "next"}));
    EXPECT_FALSE(scheduler.isScheduled("self", &a));
    scheduler.update(0.35f);
    EXPECT_EQ(calls.back(), "next");
    // Three entries from the long step plus one more "next" from the last update.
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(SchedulerTest, removingAnEarlierTimerDuringThePassSkipsNoTimer)
{
    std::vector<std::string> calls;
    scheduler.schedule([&](float) { calls.push_back("first"); }, &a, 0.0f, false, "first");
    scheduler.schedule(
        [&](float) {
            calls.push_back("second");
            // Takes out an entry that lies before the running one. In an array the later entries
            // would move down by one place, and a pass that kept its index would step over
            // "third". The second time round "first" is already gone and the call does nothing.
            scheduler.unschedule("first", &a);
        },
        &a, 0.0f, false, "second");
    scheduler.schedule([&](float) { calls.push_back("third"); }, &a, 0.0f, false, "third");
    scheduler.update(0.0f);
    scheduler.update(0.1f);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third", "second", "third"}));
}

TEST_F(SchedulerTest, unscheduleAllForTargetInsideItsOwnTimerIsSafe)
{
    std::vector<std::string> calls;
    scheduler.schedule(
        [&](float) {
            calls.push_back("a1");
            // Removes the running timer together with a2, which has not had its turn yet. The pass
            // must drop a2 in this same update and still go on to target b.
            scheduler.unscheduleAllForTarget(&a);
        },
        &a, 0.0f, false, "a1");
    scheduler.schedule([&](float) { calls.push_back("a2"); }, &a, 0.0f, false, "a2");
    scheduler.schedule([&](float) { calls.push_back("b"); }, &b, 0.0f, false, "b");
    scheduler.update(0.0f);
    scheduler.update(0.1f);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b", "b"}));
    EXPECT_FALSE(scheduler.isScheduled("a2", &a));
}

TEST_F(SchedulerTest, timersOfTargetsFireInTheOrderTheTargetsWereFirstScheduled)
{
    std::vector<std::string> calls;
    scheduler.schedule([&](float) { calls.push_back("b"); }, &b, 0.0f, false, "x");
    scheduler.schedule([&](float) { calls.push_back("a"); }, &a, 0.0f, false, "x");
    // Joins the timers that b already has, so it fires right after the first one and ahead of a,
    // although it was scheduled last.
    scheduler.schedule([&](float) { calls.push_back("b2"); }, &b, 0.0f, false, "y");
    scheduler.update(0.0f);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "b2", "a"}));
}

TEST_F(SchedulerTest, selectorTimersFireAndUnschedule)
{
    // Starts with a reference count of 1, held by the test itself; the check further down relies
    // on that.
    auto* target = new SelectorTarget();
    auto selector = KL_SCHEDULE_SELECTOR(SelectorTarget::tick);
    scheduler.schedule(selector, target, 0.0f, false);
    EXPECT_TRUE(scheduler.isScheduled(selector, target));
    scheduler.update(0.0f);
    scheduler.update(0.2f);
    scheduler.unschedule(selector, target);
    scheduler.update(0.2f);
    EXPECT_EQ(target->calls, (std::vector<float>{0.2f}));
    EXPECT_FALSE(scheduler.isScheduled(selector, target));
    // The scheduler never retained the target.
    EXPECT_EQ(target->getReferenceCount(), 1u);
    // The scheduler holds no reference, so the target has to be unscheduled before this release. A
    // timer still in place would call into a destroyed object at the next update.
    target->release();
}

TEST_F(SchedulerTest, invalidArgumentsAreIgnored)
{
    int calls = 0;
    // A null target or an empty key must register nothing, so the counter stays at 0 through both
    // updates below.
    scheduler.schedule([&](float) { ++calls; }, nullptr, 0.0f, false, "k");
    scheduler.schedule([&](float) { ++calls; }, &a, 0.0f, false, "");
    scheduler.schedulePerFrame([&](float) { ++calls; }, nullptr, 0, false);
    // The cast makes the target a Ref pointer and so leads to the selector form, here with neither
    // a selector nor a target.
    scheduler.schedule(nullptr, static_cast<kiln::Ref*>(nullptr), 0.0f, false);
    // Removing what was never scheduled must do nothing, just like removing with an empty key or a
    // null target.
    scheduler.unschedule("", &a);
    scheduler.unschedule("missing", &b);
    scheduler.unscheduleUpdate(nullptr);
    scheduler.unscheduleAllForTarget(nullptr);
    scheduler.update(0.0f);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(scheduler.isScheduled("", &a));
    // A target the scheduler does not know counts as not paused.
    EXPECT_FALSE(scheduler.isTargetPaused(&b));
}

TEST_F(SchedulerTest, perFrameUpdatesRunByPriorityThenOrderOfScheduling)
{
    std::vector<std::string> calls;
    // A target has at most one per-frame entry, so five entries need two targets beyond those of
    // the fixture.
    Target d;
    Target e;
    scheduler.schedulePerFrame([&](float) { calls.push_back("3"); }, &a, 3, false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("0"); }, &b, 0, false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("-5 first"); }, &c, -5, false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("system"); }, &d, Scheduler::PRIORITY_SYSTEM, false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("-5 second"); }, &e, -5, false);
    // One update is enough, as per-frame callbacks have no clock to start. The lowest number runs
    // first, 0 comes between the negative and the positive priorities, and the two entries at -5
    // keep the order in which they were scheduled.
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"system", "-5 first", "-5 second", "0", "3"}));
}

TEST_F(SchedulerTest, perFrameUpdatesRunBeforeTimersAndPostedFunctionsLast)
{
    std::vector<std::string> calls;
    scheduler.schedule([&](float) { calls.push_back("timer"); }, &a, 0.0f, false, "t");
    // A priority of 7 runs late among the per-frame updates but still before the timers.
    scheduler.schedulePerFrame([&](float) { calls.push_back("update"); }, &b, 7, false);
    scheduler.update(0.0f);
    // The first update has already run the per-frame callback while it started the timer's clock;
    // that entry would spoil the comparison.
    calls.clear();
    scheduler.performFunctionInMainThread([&] { calls.push_back("posted"); });
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"update", "timer", "posted"}));
}

TEST_F(SchedulerTest, newPriorityIsComparedWithTheTargetsOwnEntry)
{
    std::vector<std::string> calls;
    scheduler.schedulePerFrame([&](float) { calls.push_back("a"); }, &a, 1, false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("b"); }, &b, 3, false);
    // The list now reads a, b, c at 1, 3, 5. Moving c to 1 puts it behind a, which held that
    // priority first, and ahead of b. No update is running here, so the move takes place at once.
    scheduler.schedulePerFrame([&](float) { calls.push_back("c"); }, &c, 5, false);
    // c asks for the priority of the list's head: it must still move.
    scheduler.schedulePerFrame([&](float) { calls.push_back("c"); }, &c, 1, false);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "b"}));
}

TEST_F(SchedulerTest, reschedulingDuringTheUpdateOnlyUnmarksAndRepauses)
{
    std::vector<std::string> calls;
    bool first = true;
    scheduler.schedulePerFrame(
        [&](float) {
            calls.push_back("a");
            // The swap must happen once only. A second run would pause b again after the resume,
            // and the last check would miss "b".
            if (!first)
                return;
            first = false;
            // While an update runs this merely marks b's entry and leaves it linked. The call
            // below therefore meets an existing entry instead of adding one, clears the mark and
            // takes over the paused flag.
            scheduler.unscheduleUpdate(&b);
            scheduler.schedulePerFrame([&](float) { calls.push_back("b replaced"); }, &b, 9, true);
        },
        &a, 0, false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("b"); }, &b, 0, false);
    scheduler.update(0.1f);
    // b was un-marked but paused again; its priority and callback stayed.
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(scheduler.isTargetPaused(&b));
    scheduler.resumeTarget(&b);
    calls.clear();
    scheduler.update(0.1f);
    // "b" rather than "b replaced" shows that the first callback is the one still in place.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(SchedulerTest, unscheduleUpdateDuringThePassIsDeferredButTakesEffectAtOnce)
{
    std::vector<std::string> calls;
    scheduler.schedulePerFrame(
        [&](float) {
            calls.push_back("a");
            // The entry of a holds the callback now running, so it cannot be freed before the pass
            // is done. The entry of b is still linked further on, and its mark has to be looked at
            // before it is called.
            scheduler.unscheduleUpdate(&a);
            scheduler.unscheduleUpdate(&b);
        },
        &a, 0, false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("b"); }, &b, 0, false);
    scheduler.update(0.1f);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    // Both are gone: scheduling again at a new priority works.
    scheduler.schedulePerFrame([&](float) { calls.push_back("b again"); }, &b, 4, false);
    scheduler.update(0.1f);
    EXPECT_EQ(calls.back(), "b again");
}

TEST_F(SchedulerTest, timeScaleScalesEveryStep)
{
    std::vector<float> updates;
    std::vector<float> timers;
    scheduler.setTimeScale(0.5f);
    scheduler.schedulePerFrame([&](float dt) { updates.push_back(dt); }, &a, 0, false);
    scheduler.schedule([&](float dt) { timers.push_back(dt); }, &b, 0.0f, false, "t");
    scheduler.update(0.2f);
    scheduler.update(0.2f);
    // Both updates reach the per-frame callback, but the first one only starts the timer's clock,
    // so the timer has one record. Each step of 0.2 arrives as 0.1.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_FLOAT_EQ(updates[1], 0.1f);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_FLOAT_EQ(timers[0], 0.1f);
}

TEST_F(SchedulerTest, pausingCoversTimersAndUpdatesAboveTheMinimumPriority)
{
    std::vector<std::string> calls;
    Target system;
    scheduler.schedulePerFrame([&](float) { calls.push_back("system"); }, &system, Scheduler::PRIORITY_SYSTEM,
                               false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("a"); }, &a, -1, false);
    scheduler.schedule([&](float) { calls.push_back("b timer"); }, &b, 0.0f, false, "t");
    scheduler.update(0.0f);
    calls.clear();

    // Covers a by its priority of -1 and also b, which has a timer and no priority at all. The
    // returned set names exactly the targets to resume later.
    std::set<void*> paused = scheduler.pauseAllTargetsWithMinPriority(Scheduler::PRIORITY_NON_SYSTEM_MIN);
    EXPECT_EQ(paused, (std::set<void*>{&a, &b}));
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"system"}));

    scheduler.resumeTargets(paused);
    calls.clear();
    // The timer of b fires in the first update after the resume, because its clock was started
    // before the pause.
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"system", "a", "b timer"}));
}

TEST_F(SchedulerTest, targetScheduledPausedWaitsForResume)
{
    int calls = 0;
    // Scheduled as paused: the two updates that follow do not even start its clock, which is why
    // one more update is spent on that after the resume.
    scheduler.schedule([&](float) { ++calls; }, &a, 0.0f, true, "t");
    scheduler.update(0.1f);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(scheduler.isTargetPaused(&a));
    // A second timer joins the existing element, which stays paused.
    scheduler.schedule([&](float) { ++calls; }, &a, 0.0f, false, "u");
    EXPECT_TRUE(scheduler.isTargetPaused(&a));
    scheduler.resumeTarget(&a);
    scheduler.update(0.1f); // starts both clocks
    scheduler.update(0.1f);
    // One firing from each of the two timers.
    EXPECT_EQ(calls, 2);
}

TEST_F(SchedulerTest, unscheduleAllWithMinPriorityKeepsLowerPriorities)
{
    std::vector<std::string> calls;
    Target system;
    scheduler.schedulePerFrame([&](float) { calls.push_back("system"); }, &system, Scheduler::PRIORITY_SYSTEM,
                               false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("-3"); }, &a, -3, false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("2"); }, &b, 2, false);
    scheduler.schedule([&](float) { calls.push_back("timer"); }, &c, 0.0f, false, "t");
    // The bound is inclusive, so the entry at -3 goes along with the one at 2. The timer on c goes
    // too, whatever the bound, while the system entry lies below it and runs in both updates.
    scheduler.unscheduleAllWithMinPriority(-3);
    scheduler.update(0.0f);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"system", "system"}));
    // Takes the system entry as well, which the call with a minimum priority had left.
    scheduler.unscheduleAll();
    calls.clear();
    scheduler.update(0.1f);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SchedulerTest, functionPostedFromAnotherThreadRunsAtTheEndOfTheNextUpdate)
{
    std::vector<std::string> calls;
    // A default id belongs to no thread, so the comparison below fails if the posted function
    // never ran.
    std::thread::id ranOn;
    scheduler.schedule([&](float) { calls.push_back("timer"); }, &a, 0.0f, false, "t");
    scheduler.update(0.0f);

    std::thread worker([&] {
        scheduler.performFunctionInMainThread([&] {
            ranOn = std::this_thread::get_id();
            calls.push_back("posted");
            // Posting again from a posted function waits for the next update.
            scheduler.performFunctionInMainThread([&] { calls.push_back("reposted"); });
        });
    });
    // Joining first orders the worker's post before the reads here. The list is still empty
    // because posted functions wait for an update.
    worker.join();
    EXPECT_TRUE(calls.empty());

    scheduler.update(0.1f);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(calls, (std::vector<std::string>{"timer", "posted"}));
    // The timer comes first again, and the function posted during the last update follows it.
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"timer", "posted", "timer", "reposted"}));
}

TEST_F(SchedulerTest, manyThreadsPostingLoseNoFunction)
{
    // Atomic because four workers add to it. The plain counter below needs no such care: the
    // posted functions run inside update, on this thread.
    std::atomic<int> posted{0};
    int ran = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
    {
        workers.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
            {
                scheduler.performFunctionInMainThread([&ran] { ++ran; });
                // Counted after the post, so a total of 1000, 4 times 250, means that every
                // function has been handed over.
                ++posted;
            }
        });
    }
    // Keep updating while the workers post, then drain once more.
    while (posted.load() < 1000)
        scheduler.update(0.016f);
    for (auto& worker : workers)
        worker.join();
    // Functions posted after the loop's last update took its queue are still waiting; with all
    // workers joined, one more update runs them all.
    scheduler.update(0.016f);
    EXPECT_EQ(ran, 1000);
}

TEST_F(SchedulerTest, updateScheduledDuringThePassRunsWhenLinkedAfterTheTakenSuccessor)
{
    std::vector<std::string> calls;
    Target d;
    scheduler.schedulePerFrame(
        [&](float) {
            calls.push_back("a");
            // By now the pass has already taken c as the successor of a. The new entry goes behind
            // c, so it is met when c has run.
            scheduler.schedulePerFrame(
                [&](float) {
                    calls.push_back("b");
                    scheduler.schedulePerFrame([&](float) { calls.push_back("d"); }, &d, 0, false);
                },
                &b, 0, false);
        },
        &a, 0, false);
    scheduler.schedulePerFrame([&](float) { calls.push_back("c"); }, &c, 0, false);
    scheduler.update(0.1f);
    // b lands after c, whose turn was still to come; d lands after b, the
    // last entry, whose successor was already taken when it ran.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "b"}));
    calls.clear();
    // The callbacks of a and b schedule b and d again, but both have entries by now, so nothing is
    // added twice.
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "b", "d"}));
}
