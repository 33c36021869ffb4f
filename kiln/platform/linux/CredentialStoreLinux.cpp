/*
 * Runs credential calls one at a time on a worker thread, so that callers on other threads do not
 * touch the keyring themselves. Blocking and asynchronous calls both become a Call in the
 * backend's queue; the worker takes it, has the rule perform it and sends the result back through
 * reply(). Between calls the worker waits in the transport and lets the rule react when the
 * service's name changes hands. The destructor answers what is still queued and gives the worker a
 * limited time to end.
 */
#include "platform/linux/CredentialStoreLinux.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "base/Log.h"
#include "platform/linux/CredentialRule.h"
#include "platform/linux/LibsecretTransportInternal.h"

namespace kiln {

namespace {

void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
}

void sayInTheLog(const std::string& line)
{
    log("%s", line.c_str());
}

} // namespace

struct CredentialStoreLinux::Reply
{
    bool ok = false;
    std::string secret;
};

struct CredentialStoreLinux::Call
{
    enum class Kind
    {
        Set,
        Get,
        Remove,
    };
    Kind kind = Kind::Get;
    std::string service;
    std::string item;
    std::string secret;
    // Where the answer goes: the asynchronous caller's main thread, or the
    // blocking caller waiting for it.
    PendingAnswer answer;
    std::shared_ptr<std::promise<Reply>> waiter;

    // The waiter picks the route: set for a blocking caller, null for an asynchronous one.
    void reply(Reply result)
    {
        if (waiter)
            waiter->set_value(std::move(result));
        else
            answer.deliver(result.ok, std::move(result.secret));
    }
};

// The store and its worker each hold a shared_ptr to this, so it outlives the store when the
// worker is left behind. The transport is declared before the rule, which keeps a reference to it,
// and so is built first and destroyed last.
struct CredentialStoreLinux::Backend
{
    Backend()
        : transport(kCallDeadlineSeconds, kCancelGraceSeconds, kSettleSeconds)
        , rule(transport, sayInTheLog)
    {
    }

    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // The worker: performs queued calls, and lets the rule see the name
    // change hands between them, until told to stop.
    void run();
    Reply perform(const Call& call);

    // The worker's alone, but for the rule's two flags and the transport's
    // wake() and stop().
    LibsecretTransport transport;
    CredentialRule rule;

    // Guards calls, stopping and workerDone. The condition variable tells of workerDone; a new
    // call is announced through transport.wake() instead.
    std::mutex queueMutex;
    std::condition_variable finished;
    std::deque<Call> calls;
    bool stopping = false;
    bool workerDone = false;
};

void CredentialStoreLinux::Backend::run()
{
    for (;;)
    {
        Call call;
        bool called = false;
        {
            // Held just long enough to take one call: performing it under the lock would block
            // queue() and the destructor for as long as the keyring takes.
            std::lock_guard<std::mutex> lock(queueMutex);
            if (stopping)
                break;
            if (!calls.empty())
            {
                call = std::move(calls.front());
                calls.pop_front();
                called = true;
            }
        }
        if (called)
        {
            call.reply(perform(call));
            wipe(call.secret);
        }
        // Woken by a call queued, the store going, or the bus telling of
        // the service's name.
        else if (transport.waitForWork())
        {
            transport.beginCall();
            rule.nameChanged();
        }
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    workerDone = true;
    finished.notify_all();
}

CredentialStoreLinux::Reply CredentialStoreLinux::Backend::perform(const Call& call)
{
    const CredentialRule::ItemKey key(call.service, call.item);
    transport.beginCall();
    CredentialRule::Answer answer;
    switch (call.kind)
    {
    case Call::Kind::Set:
        answer = rule.set(key, call.secret);
        break;
    case Call::Kind::Get:
        answer = rule.get(key);
        break;
    case Call::Kind::Remove:
        answer = rule.remove(key);
        break;
    }
    return Reply{answer.ok, std::move(answer.secret)};
}

std::unique_ptr<CredentialStore> CredentialStore::createPlatformStore()
{
    return std::unique_ptr<CredentialStore>(new (std::nothrow) CredentialStoreLinux());
}

CredentialStoreLinux::CredentialStoreLinux()
    : _backend(std::make_shared<Backend>())
{
}

CredentialStoreLinux::~CredentialStoreLinux()
{
    std::deque<Call> unanswered;
    {
        // Setting stopping and taking the queue in one locked step means each call is answered
        // once: by the worker if it had already taken it, otherwise below with ok false. The flag
        // is set before stop(), so that a worker woken by it finds it.
        std::lock_guard<std::mutex> lock(_backend->queueMutex);
        _backend->stopping = true;
        unanswered.swap(_backend->calls);
    }
    _backend->transport.stop();
    for (Call& call : unanswered)
        call.reply(Reply{});
    // Without a queued call the worker was never started, and there is nothing to wait for.
    if (!_worker.joinable())
        return;

    std::unique_lock<std::mutex> lock(_backend->queueMutex);
    const bool ended = _backend->finished.wait_for(lock, std::chrono::seconds(kStopWaitSeconds),
                                                   [this] { return _backend->workerDone; });
    // A worker that is still busy needs this mutex to see stopping and to set workerDone.
    lock.unlock();
    if (ended)
    {
        _worker.join();
        return;
    }
    // The worker keeps the backend alive and answers its call when it ends;
    // the process must not wait for that.
    log("CredentialStore: a call to the Secret Service has not ended %d s after its cancellation; leaving it behind",
        kStopWaitSeconds);
    _worker.detach();
}

// Makes a queued call blocking: the future is taken before the call moves into the queue, and
// get() returns once the worker or the destructor calls reply().
CredentialStoreLinux::Reply CredentialStoreLinux::wait(Call call)
{
    auto waiter = std::make_shared<std::promise<Reply>>();
    std::future<Reply> reply = waiter->get_future();
    call.waiter = waiter;
    queue(std::move(call));
    return reply.get();
}

bool CredentialStoreLinux::setItem(const std::string& service, const std::string& item, const std::string& secret)
{
    if (!checkNames("set", service, item))
        return false;
    return wait(Call{Call::Kind::Set, service, item, secret, PendingAnswer(), nullptr}).ok;
}

bool CredentialStoreLinux::getItem(const std::string& service, const std::string& item, std::string* secret)
{
    if (!checkNames("get", service, item) || !secret)
        return false;
    Reply reply = wait(Call{Call::Kind::Get, service, item, std::string(), PendingAnswer(), nullptr});
    if (reply.ok)
        secret->swap(reply.secret);
    // After the swap this is what the caller's string held before, so that old text is overwritten
    // too.
    wipe(reply.secret);
    return reply.ok;
}

bool CredentialStoreLinux::removeItem(const std::string& service, const std::string& item)
{
    if (!checkNames("remove", service, item))
        return false;
    return wait(Call{Call::Kind::Remove, service, item, std::string(), PendingAnswer(), nullptr}).ok;
}

bool CredentialStoreLinux::isPersistent() const
{
    // Reads an atomic flag without queueing, so it does not wait behind a slow keyring call. The
    // flag is true until the rule first settles it.
    return _backend->rule.isPersistent();
}

bool CredentialStoreLinux::isDeclinedByPerson() const
{
    return _backend->rule.isDeclinedByPerson();
}

void CredentialStoreLinux::setItemAsync(const std::string& service, const std::string& item,
                                        const std::string& secret, Answer answer)
{
    // Built before the names are checked, so that a refused call is still answered through the
    // same PendingAnswer.
    Call call{Call::Kind::Set, service, item, secret, PendingAnswer(std::move(answer)), nullptr};
    if (!checkNames("set", service, item))
    {
        call.reply(Reply{});
        return;
    }
    queue(std::move(call));
}

void CredentialStoreLinux::getItemAsync(const std::string& service, const std::string& item, Answer answer)
{
    Call call{Call::Kind::Get, service, item, std::string(), PendingAnswer(std::move(answer)), nullptr};
    if (!checkNames("get", service, item))
    {
        call.reply(Reply{});
        return;
    }
    queue(std::move(call));
}

void CredentialStoreLinux::queue(Call call)
{
    // The first call starts the worker. The thread captures the backend and not the store, since
    // it may still run after the store is gone.
    std::call_once(_workerStarted, [this] {
        std::shared_ptr<Backend> backend = _backend;
        _worker = std::thread([backend] { backend->run(); });
    });
    {
        std::lock_guard<std::mutex> lock(_backend->queueMutex);
        _backend->calls.push_back(std::move(call));
    }
    // The worker sleeps in waitForWork(), not on the condition variable, so the push alone would
    // not rouse it.
    _backend->transport.wake();
}

} // namespace kiln
