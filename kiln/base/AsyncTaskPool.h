#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>

#include "base/Director.h"
#include "base/Scheduler.h"

namespace kiln {

// Runs slow work (file output and the like) off the main thread: three
// independent first-in, first-out queues, each served by its own worker.
// A task's completion callback runs later on the main thread, posted through
// the director's scheduler, so the director must exist before the first task.
class AsyncTaskPool
{
public:
    typedef std::function<void(void*)> TaskCallBack;

    enum class TaskType
    {
        // Saving files.
        TASK_IO = 0,
        TASK_NETWORK,
        TASK_OTHER,
        TASK_MAX_TYPE,
    };

    // Created on first use; creating it starts the three workers.
    static AsyncTaskPool* getInstance();
    // Joins the workers, dropping every queued task with its callback; a task
    // that is running completes first and its callback is still posted.
    static void destoryInstance();

    // Queues f on the type's worker; callback(callbackParam) runs on the main
    // thread after f has run. Ignored once the pool is being destroyed.
    template <class F>
    inline void enqueue(TaskType type, const TaskCallBack& callback, void* callbackParam, F&& f);

    AsyncTaskPool(const AsyncTaskPool&) = delete;
    AsyncTaskPool& operator=(const AsyncTaskPool&) = delete;

protected:
    // One queue of tasks, its callbacks kept in step, and the worker serving it.
    class ThreadTasks
    {
        struct AsyncTaskCallBack
        {
            TaskCallBack callback;
            void* callbackParam = nullptr;
        };

    public:
        ThreadTasks();
        ~ThreadTasks();

        template <class F>
        void enqueue(const TaskCallBack& callback, void* callbackParam, F&& f)
        {
            {
                std::unique_lock<std::mutex> lock(_queueMutex);
                if (_stop)
                    return;
                _tasks.emplace(std::forward<F>(f));
                _taskCallBacks.push(AsyncTaskCallBack{callback, callbackParam});
            }
            _condition.notify_one();
        }

    private:
        void run();

        std::thread _thread;
        std::queue<std::function<void()>> _tasks;
        std::queue<AsyncTaskCallBack> _taskCallBacks;
        std::mutex _queueMutex;
        std::condition_variable _condition;
        bool _stop;
    };

    AsyncTaskPool() = default;
    ~AsyncTaskPool();

    ThreadTasks _threadTasks[static_cast<int>(TaskType::TASK_MAX_TYPE)];

    static AsyncTaskPool* s_asyncTaskPool;
};

template <class F>
inline void AsyncTaskPool::enqueue(TaskType type, const TaskCallBack& callback, void* callbackParam, F&& f)
{
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(TaskType::TASK_MAX_TYPE))
        return;
    _threadTasks[index].enqueue(callback, callbackParam, std::forward<F>(f));
}

} // namespace kiln
