#include "platform/linux/CredentialStoreLinux.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "base/Log.h"
#include "platform/MemoryCredentialStore.h"

namespace kiln {

namespace {

const SecretSchema* credentialSchema()
{
    static const SecretSchema schema = {
        "org.kiln.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// GLib finds the session bus through DBUS_SESSION_BUS_ADDRESS or the bus
// socket in XDG_RUNTIME_DIR; without either it would try to launch a bus of
// its own, which a credential look-up must never do.
bool sessionBusConfigured()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat status;
    return stat((std::string(runtime) + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

struct ErrorFree
{
    void operator()(GError* error) const { g_error_free(error); }
};
typedef std::unique_ptr<GError, ErrorFree> ErrorHolder;

// A call the service answered but turned down: the user dismissed its
// prompt (gnome-keyring then answers that the keyring it was to create
// does not exist, as an unknown method), the keyring stayed locked, or
// there is no collection to keep items in. The service is there, so this
// says nothing about the next call.
bool isRefusal(const GError* error)
{
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

enum class Mode
{
    Undecided,
    SecretService,
    // No service to speak of: items in memory.
    Memory,
    // A service that will not keep items: in memory, and sets answer false.
    Declined,
};

// Where a call's result lands. The completion holds a share of it, so that
// a call abandoned at its deadline that completes after all touches no
// freed memory.
struct ResultSlot
{
    ResultSlot() = default;
    ResultSlot(const ResultSlot&) = delete;
    ResultSlot& operator=(const ResultSlot&) = delete;
    ~ResultSlot()
    {
        if (result)
            g_object_unref(result);
    }

    GAsyncResult* result = nullptr;
};

void onCallFinished(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<ResultSlot>> slot(static_cast<std::shared_ptr<ResultSlot>*>(data));
    (*slot)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean raiseFlag(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

// Only wakes the call's loop, which sees the cancellation itself.
gboolean wakeOnCancel(GCancellable*, gpointer)
{
    return G_SOURCE_REMOVE;
}

void cancelCall(GCancellable*, gpointer call)
{
    g_cancellable_cancel(static_cast<GCancellable*>(call));
}

// Rounds of pending work done in a call's context once the call has ended.
constexpr int kDrainRounds = 100;

GSource* attachTimeout(GMainContext* context, int seconds, bool* flag)
{
    GSource* source = g_timeout_source_new(static_cast<guint>(seconds) * 1000u);
    g_source_set_callback(source, raiseFlag, flag, nullptr);
    g_source_attach(source, context);
    return source;
}

// Starts one asynchronous libsecret call with the cancellable and the
// completion given.
using StartCall = std::function<void(GCancellable* cancellable, GAsyncReadyCallback done, gpointer data)>;

// What one call to the service came to: its result, null when it was
// abandoned, and whether it ran past its deadline.
struct KeyringReply
{
    std::shared_ptr<ResultSlot> slot = std::make_shared<ResultSlot>();
    bool timedOut = false;

    GAsyncResult* result() const { return slot->result; }
};

// Runs the call in a main context of its own until it completes. At the
// deadline, or when `stop` is cancelled, the call is cancelled; one that
// still has not completed after the grace period is abandoned, its context
// left to it.
KeyringReply callWithDeadline(GCancellable* stop, const StartCall& start)
{
    KeyringReply reply;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* call = g_cancellable_new();
    // Cancels the call at once when the store is already going.
    const gulong stopLink = g_cancellable_connect(stop, G_CALLBACK(cancelCall), call, nullptr);

    bool deadlinePassed = false;
    bool graceOver = false;
    GSource* deadline = attachTimeout(context, CredentialStoreLinux::kCallDeadlineSeconds, &deadlinePassed);
    GSource* cancellation = g_cancellable_source_new(call);
    g_source_set_callback(cancellation, G_SOURCE_FUNC(wakeOnCancel), nullptr, nullptr);
    g_source_attach(cancellation, context);
    GSource* grace = nullptr;

    start(call, onCallFinished, new std::shared_ptr<ResultSlot>(reply.slot));
    while (!reply.result() && !graceOver)
    {
        if (deadlinePassed && !g_cancellable_is_cancelled(call))
        {
            reply.timedOut = true;
            g_cancellable_cancel(call);
        }
        if (!grace && g_cancellable_is_cancelled(call))
            grace = attachTimeout(context, CredentialStoreLinux::kCancelGraceSeconds, &graceOver);
        g_main_context_iteration(context, TRUE);
    }

    for (GSource* source : {deadline, cancellation, grace})
    {
        if (!source)
            continue;
        g_source_destroy(source);
        g_source_unref(source);
    }
    // What the call left to do in its context (freeing its replies, say)
    // is done before the context goes; a bounded number of rounds, in case
    // an abandoned call keeps it busy.
    for (int round = 0; round < kDrainRounds && g_main_context_iteration(context, FALSE); ++round)
    {
    }
    g_cancellable_disconnect(stop, stopLink);
    g_object_unref(call);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return reply;
}

// How a call that did not succeed failed.
enum class Failure
{
    // The store is going.
    Stopped,
    // The service turned it down.
    Refused,
    // The service cannot be used: it failed or did not answer in time.
    Unusable,
};

} // namespace

struct CredentialStoreLinux::Call
{
    enum class Kind
    {
        Set,
        Get,
    };
    Kind kind = Kind::Get;
    std::string service;
    std::string item;
    std::string secret;
    PendingAnswer answer;
};

struct CredentialStoreLinux::Backend
{
    Backend()
        : cancellable(g_cancellable_new())
    {
    }
    ~Backend() { g_object_unref(cancellable); }

    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // The three calls, one at a time whoever makes them.
    bool set(const std::string& service, const std::string& item, const std::string& secret);
    bool get(const std::string& service, const std::string& item, std::string* secret);
    bool remove(const std::string& service, const std::string& item);

    // The worker: performs queued calls until told to stop.
    void run();
    void perform(Call& call);

    // Whether the Secret Service is (still) the place for items.
    bool useSecretService();
    // How the call failed, with the reason for the log.
    Failure judge(const KeyringReply& reply, const GError* error, std::string* reason) const;
    // Switches to session memory for good, with the one log line.
    void fallBackToMemory(const std::string& reason);
    // The service refused to store the item: it and every later one are
    // kept in memory, with the one log line.
    void decline(const std::string& service, const std::string& item, const std::string& reason);

    std::mutex callMutex;
    std::atomic<Mode> mode{Mode::Undecided};
    MemoryCredentialStore sessionItems;
    // Cancelled when the store goes: ends the call waiting on the service
    // (or its prompt).
    GCancellable* cancellable;

    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Call> calls;
    bool stopping = false;
    bool workerDone = false;
};

bool CredentialStoreLinux::Backend::useSecretService()
{
    if (mode == Mode::Undecided)
    {
        if (sessionBusConfigured())
            mode = Mode::SecretService;
        else
            fallBackToMemory("no D-Bus session bus");
    }
    return mode == Mode::SecretService;
}

Failure CredentialStoreLinux::Backend::judge(const KeyringReply& reply, const GError* error,
                                             std::string* reason) const
{
    if (g_cancellable_is_cancelled(cancellable))
    {
        *reason = "the store is going";
        return Failure::Stopped;
    }
    if (reply.timedOut || !reply.result())
    {
        *reason = "no answer within " + std::to_string(kCallDeadlineSeconds) + " s";
        return Failure::Unusable;
    }
    if (error && !isRefusal(error))
    {
        *reason = error->message;
        return Failure::Unusable;
    }
    *reason = error ? error->message : "the prompt was dismissed";
    return Failure::Refused;
}

void CredentialStoreLinux::Backend::fallBackToMemory(const std::string& reason)
{
    if (mode == Mode::Memory)
        return;
    mode = Mode::Memory;
    log("CredentialStore: no Secret Service reachable (%s); credentials are kept in memory for this session only",
        reason.c_str());
}

void CredentialStoreLinux::Backend::decline(const std::string& service, const std::string& item,
                                            const std::string& reason)
{
    mode = Mode::Declined;
    log("CredentialStore: the Secret Service did not store item \"%s\" of \"%s\" (%s); credentials are kept in "
        "memory for this session only",
        item.c_str(), service.c_str(), reason.c_str());
}

bool CredentialStoreLinux::Backend::set(const std::string& service, const std::string& item,
                                        const std::string& secret)
{
    std::lock_guard<std::mutex> lock(callMutex);
    if (mode == Mode::Declined || mode == Mode::Memory)
    {
        log("CredentialStore: item \"%s\" of \"%s\" not kept in the keyring, only until the process ends",
            item.c_str(), service.c_str());
        sessionItems.setItem(service, item, secret);
        return false;
    }
    if (useSecretService())
    {
        const std::string label = service + " " + item;
        const KeyringReply reply =
            callWithDeadline(cancellable, [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
                secret_password_store(credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                      call, done, data, "service", service.c_str(), "item", item.c_str(), nullptr);
            });
        GError* raw = nullptr;
        const bool stored = reply.result() && secret_password_store_finish(reply.result(), &raw);
        ErrorHolder error(raw);
        if (stored)
            return true;
        std::string reason;
        switch (judge(reply, error.get(), &reason))
        {
        case Failure::Stopped:
            log("CredentialStore: item \"%s\" of \"%s\" not stored: %s", item.c_str(), service.c_str(),
                reason.c_str());
            return false;
        case Failure::Refused:
            decline(service, item, reason);
            sessionItems.setItem(service, item, secret);
            return false;
        case Failure::Unusable:
            fallBackToMemory(reason);
            break;
        }
    }
    // Kept for the session; the log line saying why is written.
    sessionItems.setItem(service, item, secret);
    return false;
}

bool CredentialStoreLinux::Backend::get(const std::string& service, const std::string& item, std::string* secret)
{
    std::lock_guard<std::mutex> lock(callMutex);
    if (useSecretService())
    {
        const KeyringReply reply =
            callWithDeadline(cancellable, [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
                secret_password_lookup(credentialSchema(), call, done, data, "service", service.c_str(), "item",
                                       item.c_str(), nullptr);
            });
        GError* raw = nullptr;
        gchar* found = reply.result() ? secret_password_lookup_finish(reply.result(), &raw) : nullptr;
        ErrorHolder error(raw);
        if (found)
        {
            *secret = found;
            // Wipes the secret's memory before freeing it.
            secret_password_free(found);
            return true;
        }
        // Answered, and nothing is stored under the name.
        if (reply.result() && !error)
            return false;
        std::string reason;
        switch (judge(reply, error.get(), &reason))
        {
        case Failure::Stopped:
        case Failure::Refused:
            log("CredentialStore: the Secret Service did not give item \"%s\" of \"%s\" (%s)", item.c_str(),
                service.c_str(), reason.c_str());
            return false;
        case Failure::Unusable:
            fallBackToMemory(reason);
            break;
        }
    }
    return sessionItems.getItem(service, item, secret);
}

bool CredentialStoreLinux::Backend::remove(const std::string& service, const std::string& item)
{
    std::lock_guard<std::mutex> lock(callMutex);
    if (useSecretService())
    {
        const KeyringReply reply =
            callWithDeadline(cancellable, [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
                secret_password_clear(credentialSchema(), call, done, data, "service", service.c_str(), "item",
                                      item.c_str(), nullptr);
            });
        GError* raw = nullptr;
        if (reply.result())
            secret_password_clear_finish(reply.result(), &raw);
        ErrorHolder error(raw);
        if (reply.result() && !error)
            return true;
        std::string reason;
        switch (judge(reply, error.get(), &reason))
        {
        case Failure::Stopped:
        case Failure::Refused:
            log("CredentialStore: the Secret Service did not remove item \"%s\" of \"%s\" (%s)", item.c_str(),
                service.c_str(), reason.c_str());
            return false;
        case Failure::Unusable:
            fallBackToMemory(reason);
            break;
        }
    }
    return sessionItems.removeItem(service, item);
}

void CredentialStoreLinux::Backend::run()
{
    std::unique_lock<std::mutex> lock(queueMutex);
    for (;;)
    {
        wake.wait(lock, [this] { return stopping || !calls.empty(); });
        if (stopping)
            break;
        Call call = std::move(calls.front());
        calls.pop_front();
        lock.unlock();
        perform(call);
        lock.lock();
    }
    workerDone = true;
    finished.notify_all();
}

void CredentialStoreLinux::Backend::perform(Call& call)
{
    if (call.kind == Call::Kind::Set)
    {
        const bool stored = set(call.service, call.item, call.secret);
        call.answer.deliver(stored, std::string());
        return;
    }
    std::string secret;
    const bool found = get(call.service, call.item, &secret);
    call.answer.deliver(found, std::move(secret));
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
        std::lock_guard<std::mutex> lock(_backend->queueMutex);
        _backend->stopping = true;
        unanswered.swap(_backend->calls);
    }
    _backend->wake.notify_one();
    g_cancellable_cancel(_backend->cancellable);
    for (Call& call : unanswered)
        call.answer.deliver(false, std::string());
    if (!_worker.joinable())
        return;

    std::unique_lock<std::mutex> lock(_backend->queueMutex);
    const bool ended = _backend->finished.wait_for(lock, std::chrono::seconds(kStopWaitSeconds),
                                                   [this] { return _backend->workerDone; });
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

bool CredentialStoreLinux::setItem(const std::string& service, const std::string& item, const std::string& secret)
{
    if (!checkNames("set", service, item))
        return false;
    return _backend->set(service, item, secret);
}

bool CredentialStoreLinux::getItem(const std::string& service, const std::string& item, std::string* secret)
{
    if (!checkNames("get", service, item) || !secret)
        return false;
    return _backend->get(service, item, secret);
}

bool CredentialStoreLinux::removeItem(const std::string& service, const std::string& item)
{
    if (!checkNames("remove", service, item))
        return false;
    return _backend->remove(service, item);
}

bool CredentialStoreLinux::isPersistent() const
{
    const Mode mode = _backend->mode;
    return mode != Mode::Memory && mode != Mode::Declined;
}

void CredentialStoreLinux::setItemAsync(const std::string& service, const std::string& item,
                                        const std::string& secret, Answer answer)
{
    Call call;
    call.kind = Call::Kind::Set;
    call.service = service;
    call.item = item;
    call.secret = secret;
    call.answer = PendingAnswer(std::move(answer));
    if (!checkNames("set", service, item))
    {
        call.answer.deliver(false, std::string());
        return;
    }
    queue(std::move(call));
}

void CredentialStoreLinux::getItemAsync(const std::string& service, const std::string& item, Answer answer)
{
    Call call;
    call.kind = Call::Kind::Get;
    call.service = service;
    call.item = item;
    call.answer = PendingAnswer(std::move(answer));
    if (!checkNames("get", service, item))
    {
        call.answer.deliver(false, std::string());
        return;
    }
    queue(std::move(call));
}

void CredentialStoreLinux::queue(Call call)
{
    if (!_worker.joinable())
    {
        std::shared_ptr<Backend> backend = _backend;
        _worker = std::thread([backend] { backend->run(); });
    }
    {
        std::lock_guard<std::mutex> lock(_backend->queueMutex);
        _backend->calls.push_back(std::move(call));
    }
    _backend->wake.notify_one();
}

} // namespace kiln
