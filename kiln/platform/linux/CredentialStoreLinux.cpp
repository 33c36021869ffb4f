#include "platform/linux/CredentialStoreLinux.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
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
#include "platform/linux/PromptingSecretServiceInternal.h"

namespace kiln {

namespace {

const char* const kSchemaName = "org.kiln.Credential";

SecretSchema schemaMatching(SecretSchemaFlags flags)
{
    return {kSchemaName,
            flags,
            {
                {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                {"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
                {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
            },
            0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// The schema items are stored under, as every build has stored them: its
// name goes with each item (as "xdg:schema"), so that builds old and new
// read each other's items.
const SecretSchema* credentialSchema()
{
    static const SecretSchema schema = schemaMatching(SECRET_SCHEMA_NONE);
    return &schema;
}

// The same schema for finding items: a locked gnome-keyring matches no
// search on the schema's name, so the two attributes alone find the item,
// locked or not.
const SecretSchema* findingSchema()
{
    static const SecretSchema schema = schemaMatching(SECRET_SCHEMA_DONT_MATCH_NAME);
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

struct AttributesFree
{
    void operator()(GHashTable* attributes) const { g_hash_table_unref(attributes); }
};
typedef std::unique_ptr<GHashTable, AttributesFree> AttributesHolder;

AttributesHolder attributesOf(const std::string& service, const std::string& item)
{
    return AttributesHolder(secret_attributes_build(credentialSchema(), "service", service.c_str(), "item",
                                                    item.c_str(), nullptr));
}

// A call the service answered but turned down: the user dismissed its
// prompt (gnome-keyring may then answer that the keyring it was to create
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
    // The service is not open yet.
    Undecided,
    SecretService,
    // No service to speak of: items in memory.
    Memory,
    // A service that will not keep items: in memory too.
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

// Only wakes the call's loop, which looks at the clock and the
// cancellation itself.
gboolean wakeLoop(gpointer)
{
    return G_SOURCE_REMOVE;
}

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

// Runs what is left to do in the context (freeing a call's replies, say);
// a bounded number of rounds, in case an abandoned call keeps it busy.
void finishPendingWork(GMainContext* context)
{
    for (int round = 0; round < kDrainRounds && g_main_context_iteration(context, FALSE); ++round)
    {
    }
}
constexpr gint64 kMicrosecondsPerSecond = 1000000;

GSource* attachTimeout(GMainContext* context, gint64 microseconds, GSourceFunc wake, bool* flag)
{
    GSource* source = g_timeout_source_new(static_cast<guint>((microseconds + 999) / 1000));
    g_source_set_callback(source, wake, flag, nullptr);
    g_source_attach(source, context);
    return source;
}

void dropSource(GSource*& source)
{
    if (!source)
        return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

// Starts one asynchronous libsecret call with the cancellable and the
// completion given.
using StartCall = std::function<void(GCancellable* cancellable, GAsyncReadyCallback done, gpointer data)>;
// Takes the result of the call; false, with `error` set or not, when the
// call failed.
using FinishCall = std::function<bool(GAsyncResult* result, GError** error)>;

// What one call to the service came to: its result, null when it was
// abandoned, and whether the service let it pass its deadline.
struct KeyringReply
{
    std::shared_ptr<ResultSlot> slot = std::make_shared<ResultSlot>();
    bool timedOut = false;

    GAsyncResult* result() const { return slot->result; }
};

// The service's deadline: kCallDeadlineSeconds from the start of the call
// or from the close of its last prompt, whichever came later; none while a
// prompt is open.
bool deadlinePassed(SecretService* service, gint64 callStarted, gint64* due)
{
    const PromptTime prompts = promptTimeOf(service);
    if (prompts.open)
        return false;
    *due = std::max(callStarted, prompts.lastClosed) +
           CredentialStoreLinux::kCallDeadlineSeconds * kMicrosecondsPerSecond;
    return g_get_monotonic_time() >= *due;
}

// Runs the call in `context` until it completes. When the service lets it
// pass its deadline, or when `stop` is cancelled, the call is cancelled;
// one that still has not completed after the grace period is abandoned.
// `service` is the one the call goes to, null while it is being opened.
KeyringReply callWithDeadline(GMainContext* context, SecretService* service, GCancellable* stop,
                              const StartCall& start)
{
    KeyringReply reply;
    g_main_context_push_thread_default(context);
    GCancellable* call = g_cancellable_new();
    // Cancels the call at once when the store is already going.
    const gulong stopLink = g_cancellable_connect(stop, G_CALLBACK(cancelCall), call, nullptr);

    bool graceOver = false;
    GSource* alarm = nullptr;
    gint64 alarmDue = 0;
    GSource* cancellation = g_cancellable_source_new(call);
    g_source_set_callback(cancellation, G_SOURCE_FUNC(wakeOnCancel), nullptr, nullptr);
    g_source_attach(cancellation, context);
    GSource* grace = nullptr;

    const gint64 started = g_get_monotonic_time();
    start(call, onCallFinished, new std::shared_ptr<ResultSlot>(reply.slot));
    while (!reply.result() && !graceOver)
    {
        gint64 due = 0;
        if (!g_cancellable_is_cancelled(call) && deadlinePassed(service, started, &due))
        {
            reply.timedOut = true;
            g_cancellable_cancel(call);
        }
        else if (due && due != alarmDue)
        {
            dropSource(alarm);
            alarm = attachTimeout(context, due - g_get_monotonic_time(), wakeLoop, nullptr);
            alarmDue = due;
        }
        if (!grace && g_cancellable_is_cancelled(call))
            grace = attachTimeout(context, CredentialStoreLinux::kCancelGraceSeconds * kMicrosecondsPerSecond,
                                  raiseFlag, &graceOver);
        g_main_context_iteration(context, TRUE);
    }

    for (GSource* source : {alarm, cancellation, grace})
        dropSource(source);
    // What the call left to do is done before the next one.
    finishPendingWork(context);
    g_cancellable_disconnect(stop, stopLink);
    g_object_unref(call);
    g_main_context_pop_thread_default(context);
    return reply;
}

// What came of a call to the service.
enum class Outcome
{
    Done,
    // The store is going.
    Stopped,
    // The service turned it down.
    Refused,
    // The service cannot be used: it failed or did not answer in time.
    Unusable,
    // The service left the bus (its daemon died or was restarted): this
    // call failed, and the next one asks whoever owns the name then.
    Vanished,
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
        : context(g_main_context_new())
        , cancellable(g_cancellable_new())
    {
    }
    ~Backend()
    {
        closeService();
        g_object_unref(cancellable);
        g_main_context_unref(context);
    }

    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // The three calls, one at a time whoever makes them.
    bool set(const std::string& service, const std::string& item, const std::string& secret);
    bool get(const std::string& service, const std::string& item, std::string* secret);
    bool remove(const std::string& service, const std::string& item);

    // The worker: performs queued calls until told to stop.
    void run();
    void perform(Call& call);

    // The steps of the calls.
    bool keyringInUse() const { return mode == Mode::Undecided || mode == Mode::SecretService; }
    Outcome openService(std::string* reason);
    void closeService();
    // The unique bus name that owns the service's name now; empty when none
    // does, or the bus did not say.
    std::string ownerNow();
    Outcome store(const std::string& service, const std::string& item, const std::string& secret,
                  std::string* reason);
    Outcome find(const std::string& service, const std::string& item, std::string* secret, bool* found,
                 std::string* reason);
    Outcome clear(const std::string& service, const std::string& item, std::string* reason);
    // One call to the service, under its deadline.
    Outcome ask(const StartCall& start, const FinishCall& finish, std::string* reason);
    // How the call failed, with the reason for the log.
    Outcome judge(const KeyringReply& reply, const GError* error, std::string* reason) const;
    // The service will not do: items are kept in memory from now on, with
    // the one log line saying why.
    void leaveKeyring(Outcome outcome, const std::string& service, const std::string& item,
                      const std::string& reason);
    void fallBackToMemory(const std::string& reason);

    std::mutex callMutex;
    std::atomic<Mode> mode{Mode::Undecided};
    MemoryCredentialStore sessionItems;
    // Where every call to the service runs, whichever thread makes it.
    GMainContext* context;
    // Opened with the first call, and again after the service left the bus.
    SecretService* secretService = nullptr;
    // The unique bus name of the service's owner when it was opened: its
    // sessions and prompts mean nothing to any other owner.
    std::string serviceOwner;
    // Cancelled when the store goes: ends the call waiting on the service
    // (or withdraws its prompt).
    GCancellable* cancellable;

    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Call> calls;
    bool stopping = false;
    bool workerDone = false;
};

Outcome CredentialStoreLinux::Backend::ask(const StartCall& start, const FinishCall& finish, std::string* reason)
{
    const KeyringReply reply = callWithDeadline(context, secretService, cancellable, start);
    GError* raw = nullptr;
    const bool done = reply.result() && finish(reply.result(), &raw);
    ErrorHolder error(raw);
    if (done)
        return Outcome::Done;
    const Outcome outcome = judge(reply, error.get(), reason);
    // Whatever the failure looked like (no reply, an unknown session, a
    // dismissed prompt), a service that is gone is no verdict of its own.
    if (outcome != Outcome::Stopped && secretService && ownerNow() != serviceOwner)
    {
        closeService();
        *reason = "the Secret Service left the bus";
        return Outcome::Vanished;
    }
    return outcome;
}

Outcome CredentialStoreLinux::Backend::judge(const KeyringReply& reply, const GError* error,
                                             std::string* reason) const
{
    if (g_cancellable_is_cancelled(cancellable))
    {
        *reason = "the store is going";
        return Outcome::Stopped;
    }
    if (reply.timedOut || !reply.result())
    {
        *reason = "no answer within " + std::to_string(kCallDeadlineSeconds) + " s";
        return Outcome::Unusable;
    }
    if (error && !isRefusal(error))
    {
        *reason = error->message;
        return Outcome::Unusable;
    }
    *reason = error ? error->message : "the prompt was dismissed";
    return Outcome::Refused;
}

std::string CredentialStoreLinux::Backend::ownerNow()
{
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(secretService));
    const std::string name = g_dbus_proxy_get_name(G_DBUS_PROXY(secretService));
    const StartCall askTheBus = [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, call, done, data);
    };
    const KeyringReply reply = callWithDeadline(context, nullptr, cancellable, askTheBus);
    GVariant* answer = reply.result() ? g_dbus_connection_call_finish(bus, reply.result(), nullptr) : nullptr;
    if (!answer)
        return std::string();
    const gchar* owner = nullptr;
    g_variant_get(answer, "(&s)", &owner);
    const std::string unique = owner;
    g_variant_unref(answer);
    return unique;
}

void CredentialStoreLinux::Backend::closeService()
{
    // The service lets go of its signal subscriptions in its context, which
    // finishes that work when it next runs: it runs here, once more, so that
    // nothing of it is left behind.
    g_main_context_push_thread_default(context);
    if (secretService)
        g_object_unref(secretService);
    secretService = nullptr;
    serviceOwner.clear();
    finishPendingWork(context);
    g_main_context_pop_thread_default(context);
}

Outcome CredentialStoreLinux::Backend::openService(std::string* reason)
{
    // A service replaced since the last call is opened afresh: the new
    // owner knows nothing of the old one's session.
    if (secretService && ownerNow() == serviceOwner)
        return Outcome::Done;
    closeService();
    if (!sessionBusConfigured())
    {
        *reason = "no D-Bus session bus";
        return Outcome::Unusable;
    }
    SecretService* opened = nullptr;
    const Outcome outcome = ask(
        [](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_open(promptingSecretServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, call, done,
                                data);
        },
        [&](GAsyncResult* result, GError** error) {
            opened = secret_service_open_finish(result, error);
            return opened != nullptr;
        },
        reason);
    if (outcome != Outcome::Done)
        return outcome == Outcome::Refused ? Outcome::Unusable : outcome;
    secretService = opened;
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(opened));
    serviceOwner = owner ? owner : ownerNow();
    g_free(owner);
    mode = Mode::SecretService;
    return Outcome::Done;
}

Outcome CredentialStoreLinux::Backend::store(const std::string& service, const std::string& item,
                                             const std::string& secret, std::string* reason)
{
    const std::string label = service + " " + item;
    const AttributesHolder attributes = attributesOf(service, item);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const Outcome outcome = ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_store(secretService, credentialSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value, call, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
            return secret_service_store_finish(secretService, result, error) == TRUE;
        },
        reason);
    secret_value_unref(value);
    return outcome;
}

Outcome CredentialStoreLinux::Backend::find(const std::string& service, const std::string& item,
                                            std::string* secret, bool* found, std::string* reason)
{
    *found = false;
    const AttributesHolder attributes = attributesOf(service, item);
    // The secret is loaded by a call of its own: loading it within the
    // search, libsecret reads the items' cached state, which is gone once
    // their service has left the bus (under the unlock prompt, say).
    SecretItem* match = nullptr;
    Outcome outcome = ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_search(secretService, findingSchema(), attributes.get(), SECRET_SEARCH_UNLOCK, call, done,
                                  data);
        },
        [&](GAsyncResult* result, GError** error) {
            GList* items = secret_service_search_finish(secretService, result, error);
            if (!items && *error)
                return false;
            if (items)
                match = SECRET_ITEM(g_object_ref(items->data));
            g_list_free_full(items, g_object_unref);
            gchar* owner = match ? g_dbus_proxy_get_name_owner(G_DBUS_PROXY(match)) : nullptr;
            const bool served = !match || owner;
            g_free(owner);
            if (!served)
                g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, "its keyring left the bus");
            return served;
        },
        reason);
    if (outcome == Outcome::Done && match)
        outcome = ask(
            [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
                secret_item_load_secret(match, call, done, data);
            },
            [&](GAsyncResult* result, GError** error) {
                if (!secret_item_load_secret_finish(match, result, error))
                    return false;
                SecretValue* value = secret_item_get_secret(match);
                gsize length = 0;
                const gchar* bytes = value ? secret_value_get(value, &length) : nullptr;
                *found = bytes != nullptr;
                if (bytes)
                    secret->assign(bytes, length);
                if (value)
                    secret_value_unref(value);
                // Found, but its keyring was not unlocked.
                if (!*found)
                    g_set_error(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "its keyring stayed locked");
                return *found;
            },
            reason);
    if (match)
        g_object_unref(match);
    return outcome;
}

Outcome CredentialStoreLinux::Backend::clear(const std::string& service, const std::string& item,
                                             std::string* reason)
{
    const AttributesHolder attributes = attributesOf(service, item);
    return ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_clear(secretService, findingSchema(), attributes.get(), call, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
            // False without an error: there was nothing to remove.
            secret_service_clear_finish(secretService, result, error);
            return *error == nullptr;
        },
        reason);
}

void CredentialStoreLinux::Backend::leaveKeyring(Outcome outcome, const std::string& service,
                                                 const std::string& item, const std::string& reason)
{
    if (outcome == Outcome::Unusable)
    {
        fallBackToMemory(reason);
        return;
    }
    mode = Mode::Declined;
    log("CredentialStore: the Secret Service did not store item \"%s\" of \"%s\" (%s); credentials are kept in "
        "memory for this session only",
        item.c_str(), service.c_str(), reason.c_str());
}

void CredentialStoreLinux::Backend::fallBackToMemory(const std::string& reason)
{
    if (mode == Mode::Memory)
        return;
    mode = Mode::Memory;
    log("CredentialStore: no Secret Service reachable (%s); credentials are kept in memory for this session only",
        reason.c_str());
}

bool CredentialStoreLinux::Backend::set(const std::string& service, const std::string& item,
                                        const std::string& secret)
{
    std::lock_guard<std::mutex> lock(callMutex);
    if (keyringInUse())
    {
        std::string reason;
        Outcome outcome = openService(&reason);
        if (outcome == Outcome::Done)
            outcome = store(service, item, secret, &reason);
        if (outcome == Outcome::Done)
        {
            // The keyring's copy is the one from now on.
            sessionItems.removeItem(service, item);
            return true;
        }
        if (outcome == Outcome::Stopped)
        {
            log("CredentialStore: item \"%s\" of \"%s\" not stored: %s", item.c_str(), service.c_str(),
                reason.c_str());
            return false;
        }
        // Kept for the session, as with a keyring that declines: the
        // process still has it, whoever owns the name next.
        if (outcome == Outcome::Vanished)
            log("CredentialStore: item \"%s\" of \"%s\" not stored (%s); it is kept in memory until the process "
                "ends",
                item.c_str(), service.c_str(), reason.c_str());
        else
            leaveKeyring(outcome, service, item, reason);
    }
    else
        log("CredentialStore: item \"%s\" of \"%s\" not kept in the keyring, only until the process ends",
            item.c_str(), service.c_str());
    sessionItems.setItem(service, item, secret);
    return false;
}

bool CredentialStoreLinux::Backend::get(const std::string& service, const std::string& item, std::string* secret)
{
    std::lock_guard<std::mutex> lock(callMutex);
    if (keyringInUse())
    {
        std::string reason;
        bool found = false;
        Outcome outcome = openService(&reason);
        if (outcome == Outcome::Done)
            outcome = find(service, item, secret, &found, &reason);
        switch (outcome)
        {
        case Outcome::Done:
            // Not in the keyring, it may still be in memory: given while an
            // earlier owner of the service's name went away.
            return found || sessionItems.getItem(service, item, secret);
        case Outcome::Stopped:
        case Outcome::Refused:
            log("CredentialStore: the Secret Service did not give item \"%s\" of \"%s\" (%s)", item.c_str(),
                service.c_str(), reason.c_str());
            return false;
        case Outcome::Vanished:
            log("CredentialStore: the Secret Service did not give item \"%s\" of \"%s\" (%s)", item.c_str(),
                service.c_str(), reason.c_str());
            break;
        case Outcome::Unusable:
            fallBackToMemory(reason);
            break;
        }
    }
    return sessionItems.getItem(service, item, secret);
}

bool CredentialStoreLinux::Backend::remove(const std::string& service, const std::string& item)
{
    std::lock_guard<std::mutex> lock(callMutex);
    if (keyringInUse())
    {
        std::string reason;
        Outcome outcome = openService(&reason);
        // Found first, so that a locked item is unlocked rather than left
        // in place unseen.
        std::string secret;
        bool found = false;
        if (outcome == Outcome::Done)
            outcome = find(service, item, &secret, &found, &reason);
        std::fill(secret.begin(), secret.end(), '\0');
        if (outcome == Outcome::Done && found)
            outcome = clear(service, item, &reason);
        switch (outcome)
        {
        case Outcome::Done:
            sessionItems.removeItem(service, item);
            return true;
        case Outcome::Vanished:
            // Not in memory either, whatever became of the keyring's copy.
            sessionItems.removeItem(service, item);
            [[fallthrough]];
        case Outcome::Stopped:
        case Outcome::Refused:
            log("CredentialStore: the Secret Service did not remove item \"%s\" of \"%s\" (%s)", item.c_str(),
                service.c_str(), reason.c_str());
            return false;
        case Outcome::Unusable:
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
