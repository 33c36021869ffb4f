/*
 * Hands tasks from the enqueuing thread to a worker, and their callbacks on to the main thread.
 * Each worker sleeps on its condition variable until a task arrives or _stop is set; both queues
 * and _stop are shared under _queueMutex.
 */
#include "base/AsyncTaskPool.h"

#include <new>

namespace kiln {

AsyncTaskPool* AsyncTaskPool::s_asyncTaskPool = nullptr;

AsyncTaskPool* AsyncTaskPool::getInstance()
{
    if (s_asyncTaskPool == nullptr)
        s_asyncTaskPool = new (std::nothrow) AsyncTaskPool();
    return s_asyncTaskPool;
}

void AsyncTaskPool::destoryInstance()
{
    delete s_asyncTaskPool;
    s_asyncTaskPool = nullptr;
}

AsyncTaskPool::~AsyncTaskPool()
{
    // Members are destroyed in reverse order, which the workers' stop follows:
    // type 2 first, type 0 last.
}

AsyncTaskPool::ThreadTasks::ThreadTasks()
    : _stop(false)
{
    // Started in the body, once the mutex, condition and queues declared after _thread are
    // constructed, because run uses them at once.
    _thread = std::thread([this] { run(); });
}

AsyncTaskPool::ThreadTasks::~ThreadTasks()
{
    {
        std::unique_lock<std::mutex> lock(_queueMutex);
        _stop = true;
        while (!_tasks.empty())
            _tasks.pop();
        while (!_taskCallBacks.empty())
            _taskCallBacks.pop();
    }
    _condition.notify_all();
    _thread.join();
}

void AsyncTaskPool::ThreadTasks::run()
{
    for (;;)
    {
        std::function<void()> task;
        AsyncTaskCallBack callback;
        {
            std::unique_lock<std::mutex> lock(_queueMutex);
            _condition.wait(lock, [this] { return _stop || !_tasks.empty(); });
            // An empty queue here means _stop is set, since the wait ends for nothing else; a
            // worker that was busy during the stop also leaves here after its task.
            if (_tasks.empty())
                return;
            task = std::move(_tasks.front());
            _tasks.pop();
            callback = std::move(_taskCallBacks.front());
            _taskCallBacks.pop();
        }

        // Runs without the lock, so other threads can enqueue meanwhile.
        task();

        Director::getInstance()->getScheduler()->performFunctionInMainThread(
            [callback]() {
                if (callback.callback)
                    callback.callback(callback.callbackParam);
            });
    }
}

} // namespace kiln
