/*
 * Runs tasks on a pool's worker threads and checks their order, their overlap and what happens to
 * them when the pool is destroyed. Tasks record what they saw in the test's locals, while their
 * completion callbacks come back through the director's scheduler, which the fixture ticks by hand
 * because no main loop runs here. Signals let tasks and the test wait for one another with a time
 * limit, so a broken pool makes a test fail instead of hang.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/AsyncTaskPool.h"
#include "base/Director.h"
#include "base/Scheduler.h"
#include "support/TestDirector.h"

using kiln::AsyncTaskPool;
using kiln::Director;

namespace {

using TaskType = AsyncTaskPool::TaskType;

// A flag that one thread raises and another waits for, at most five seconds.
class Signal
{
public:
    // The flag stays up once raised, so a wait that begins later returns at once.
    void raise()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _raised = true;
        }
        // Notifying after the inner block has released the mutex lets a woken waiter take it
        // straight away.
        _condition.notify_all();
    }

    bool wait()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // The predicate covers both a raise that came before the wait and a spurious wakeup. On
        // timeout the result is the flag's value, so false means it was not raised in time.
        return _condition.wait_for(lock, std::chrono::seconds(5), [this] { return _raised; });
    }

    bool isRaised()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _raised;
    }

private:
    std::mutex _mutex;
    std::condition_variable _condition;
    bool _raised = false;
};

// Raises its signal when the last copy of the task holding it is dropped.
struct DropWitness
{
    explicit DropWitness(Signal* signal)
        : signal(signal)
    {
    }
    ~DropWitness() { signal->raise(); }
    Signal* signal;
};

class AsyncTaskPoolThreads : public ::testing::Test
{
protected:
    void SetUp() override { kiln::testing::TestDirector::install(); }

    void TearDown() override
    {
        // The pool goes first, since a task that finishes while the pool shuts down still posts
        // its callback to the director's scheduler.
        AsyncTaskPool::destoryInstance();
        Director::destroyInstance();
    }

    // Ticks the scheduler by hand until `done` holds, for at most five seconds.
    template <class Predicate>
    bool tickUntil(Predicate done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::unique_lock<std::mutex> lock(_tickMutex);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Callbacks run inside the update, so the mutex is not held while they do.
            lock.unlock();
            Director::getInstance()->getScheduler()->update(1.0f / 60);
            lock.lock();
            // Works as a pause of about 5 ms between ticks, giving the workers time to finish and
            // post.
            _tickCondition.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }

    std::mutex _tickMutex;
    std::condition_variable _tickCondition;
};

} // namespace

TEST_F(AsyncTaskPoolThreads, tasksOfOneTypeRunInOrderAndCallBackOnTheMainThread)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::thread::id> taskThreads;
    std::vector<std::pair<int, bool>> callbacks; // parameter, on the main thread

    int first = 1;
    int second = 2;
    auto callback = [&](void* param) {
        callbacks.emplace_back(*static_cast<int*>(param), std::this_thread::get_id() == mainThread);
    };
    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    ASSERT_NE(pool, nullptr);
    for (int* param : {&first, &second})
    {
        // Copied for the task's by-value capture, because this local ends with the loop pass,
        // possibly before the worker runs.
        const int id = *param;
        pool->enqueue(TaskType::TASK_IO, callback, param, [&, id] {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(id);
            taskThreads.push_back(std::this_thread::get_id());
        });
    }

    ASSERT_TRUE(tickUntil([&] { return callbacks.size() == 2; }));
    // The workers wrote both vectors under this mutex, so the checks read them under it too.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    ASSERT_EQ(taskThreads.size(), 2u);
    EXPECT_EQ(taskThreads[0], taskThreads[1]);
    EXPECT_NE(taskThreads[0], mainThread);
    EXPECT_EQ(callbacks, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));
}

TEST_F(AsyncTaskPoolThreads, tasksOfDifferentTypesRunAtTheSameTime)
{
    // Each task waits for the other to start: run one after the other, the
    // first would give up after its bounded wait.
    Signal ioStarted;
    Signal networkStarted;
    bool ioSawNetwork = false;
    bool networkSawIo = false;
    int callbacks = 0;
    auto count = [&](void*) { ++callbacks; };
    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    pool->enqueue(TaskType::TASK_IO, count, nullptr, [&] {
        ioStarted.raise();
        ioSawNetwork = networkStarted.wait();
    });
    pool->enqueue(TaskType::TASK_NETWORK, count, nullptr, [&] {
        networkStarted.raise();
        networkSawIo = ioStarted.wait();
    });

    ASSERT_TRUE(tickUntil([&] { return callbacks == 2; }));
    EXPECT_TRUE(ioSawNetwork);
    EXPECT_TRUE(networkSawIo);
}

TEST_F(AsyncTaskPoolThreads, destroyingDropsQueuedTasksAndFinishesTheRunningOne)
{
    AsyncTaskPool::destoryInstance(); // without a pool: nothing to do

    Signal started;
    Signal dropped;
    bool runningFinished = false;
    bool queuedRan = false;
    std::vector<int> callbacks;
    int running = 1;
    int queued = 2;
    auto record = [&](void* param) { callbacks.push_back(*static_cast<int*>(param)); };

    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    // The running task is held until the pool drops the queued one, so the
    // drop happens while it runs.
    pool->enqueue(TaskType::TASK_IO, record, &running, [&] {
        started.raise();
        runningFinished = dropped.wait();
    });
    // The destructor of the shared witness reports the moment the queued task is destroyed, which
    // nothing else would show for a task that never runs.
    auto witness = std::make_shared<DropWitness>(&dropped);
    pool->enqueue(TaskType::TASK_IO, record, &queued, [&queuedRan, witness] { queuedRan = true; });
    // Leaves the queued task with the last reference. If the test kept its own, dropping the task
    // would raise nothing and the running task would time out with false.
    witness.reset();
    // Without this wait the pool could be destroyed while the first task is still queued, and it
    // would be dropped as well.
    ASSERT_TRUE(started.wait());

    AsyncTaskPool::destoryInstance();

    EXPECT_TRUE(dropped.isRaised());
    EXPECT_TRUE(runningFinished);
    EXPECT_FALSE(queuedRan);
    // The running task's callback was posted before its worker ended.
    Director::getInstance()->getScheduler()->update(1.0f / 60);
    // Only parameter 1 arrives: a dropped task loses its callback along with its work.
    EXPECT_EQ(callbacks, (std::vector<int>{1}));
}

TEST_F(AsyncTaskPoolThreads, enqueueAfterARecreatedPoolStillRuns)
{
    AsyncTaskPool::getInstance();
    AsyncTaskPool::destoryInstance();
    bool called = false;
    AsyncTaskPool::getInstance()->enqueue(TaskType::TASK_OTHER, [&](void*) { called = true; }, nullptr, [] {});
    EXPECT_TRUE(tickUntil([&] { return called; }));
}
