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
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "base/Log.h"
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
    // The service, or the person at its prompt, turned it down.
    Refused,
    // No service to take it: nobody owns the service's name, the one that
    // did left the bus, or it failed or let a call pass its deadline.
    Away,
};

// The well-known name of the desktop's Secret Service.
const char* const kServiceBusName = "org.freedesktop.secrets";

// An item by its service and its name within it.
using ItemKey = std::pair<std::string, std::string>;

void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
}

// The run's newest value for an item that no keyring holds yet: its
// secret, or its removal.
struct Given
{
    bool present = false;
    std::string secret;
    // Its call was answered as not done; the log says when a keyring has
    // taken it.
    bool answeredNotDone = false;
};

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

    void reply(Reply result)
    {
        if (waiter)
            waiter->set_value(std::move(result));
        else
            answer.deliver(result.ok, std::move(result.secret));
    }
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
        forgetTheBus();
        for (auto& entry : waiting)
            wipe(entry.second.secret);
        g_object_unref(cancellable);
        g_main_context_unref(context);
    }

    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // The worker: performs queued calls, and writes what waits once a
    // service takes the name, until told to stop.
    void run();
    void perform(Call& call);
    Reply set(const ItemKey& key, const std::string& secret);
    Reply get(const ItemKey& key);
    Reply remove(const ItemKey& key);

    // The item's newest value from this run, in place of what came before.
    void give(const ItemKey& key, bool present, const std::string& secret);
    // Writes what waits, each item's newest value, to the service that owns
    // the name now; what it does not take waits on. The first failure's
    // outcome, with its reason.
    Outcome writeWaiting(std::string* reason);
    Outcome write(const ItemKey& key, const Given& given, std::string* reason);
    // A set the service or its person turned down: no keyring for the rest
    // of the run.
    void decline(const ItemKey& key, const std::string& reason);

    // The service that owns the name now, opened; Away, with the reason,
    // when there is none to use.
    Outcome reach(std::string* reason);
    Outcome connectBus(std::string* reason);
    Outcome openServiceAt(const std::string& owner, std::string* reason);
    // The unique bus name that owns the service's name now; empty when none
    // does, or the bus did not say.
    std::string ownerNow();
    // Asks the bus to start the service (where it can); true once it owns
    // the name.
    bool startService();
    void closeService();
    void forgetTheBus();

    Outcome store(const ItemKey& key, const std::string& secret, std::string* reason);
    Outcome find(const ItemKey& key, std::string* secret, bool* found, std::string* reason);
    Outcome clear(const ItemKey& key, std::string* reason);
    // One call to the service, under its deadline.
    Outcome ask(const StartCall& start, const FinishCall& finish, std::string* reason);
    // A call to the bus itself, under the same deadline; null when it failed.
    GVariant* askTheBus(const char* method, GVariant* parameters, const GVariantType* replyType);

    static void onNameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);

    // Read by the callers' threads.
    std::atomic<bool> declined{false};
    std::atomic<bool> declinedByPerson{false};
    std::atomic<bool> reachable{true};

    // The worker's alone from here on.
    // What the run gave that no keyring holds yet, newest value each.
    std::map<ItemKey, Given> waiting;
    // The item whose set was declined; its line said so.
    ItemKey declinedItem;
    // Where every call to the service runs: the worker's context.
    GMainContext* context;
    // Cancelled when the store goes: ends the call waiting on the service
    // (or withdraws its prompt).
    GCancellable* cancellable;
    GDBusConnection* bus = nullptr;
    guint nameWatch = 0;
    // A service took the name since the worker last looked.
    bool nameTaken = false;
    // Opened at the unique bus name of the service's owner, so that every
    // call and prompt goes to that daemon; another that takes the name
    // after it is opened afresh.
    SecretService* secretService = nullptr;
    std::string serviceOwner;
    // An owner that failed, or let a call pass its deadline, is not asked
    // again while it owns the name; why, for the log.
    std::string failedOwner;
    std::string failedReason;
    // The last refusal was the person's: they dismissed the prompt.
    bool refusedByPerson = false;

    std::mutex queueMutex;
    std::condition_variable finished;
    std::deque<Call> calls;
    bool stopping = false;
    bool workerDone = false;
};

Outcome CredentialStoreLinux::Backend::ask(const StartCall& start, const FinishCall& finish, std::string* reason)
{
    const int dismissedBefore = promptTimeOf(secretService).dismissed;
    const KeyringReply reply = callWithDeadline(context, secretService, cancellable, start);
    GError* raw = nullptr;
    const bool done = reply.result() && finish(reply.result(), &raw);
    ErrorHolder error(raw);
    if (done)
        return Outcome::Done;
    refusedByPerson = promptTimeOf(secretService).dismissed > dismissedBefore;
    if (g_cancellable_is_cancelled(cancellable))
    {
        *reason = "the store is going";
        return Outcome::Stopped;
    }
    // Whatever the failure looked like (no reply, an unknown session, a
    // dismissed prompt), a service that is gone is no verdict of its own.
    if (!serviceOwner.empty() && ownerNow() != serviceOwner)
    {
        closeService();
        *reason = "the Secret Service left the bus";
        reachable = false;
        return Outcome::Away;
    }
    const bool refused = !reply.timedOut && reply.result() && (!error || isRefusal(error.get()));
    if (refused)
    {
        *reason = error ? error->message : "the prompt was dismissed";
        return Outcome::Refused;
    }
    *reason = reply.timedOut || !reply.result() ? "no answer within " + std::to_string(kCallDeadlineSeconds) + " s"
                                                : std::string(error->message);
    // A service that failed so is not asked again while it owns the name.
    failedOwner = serviceOwner;
    failedReason = "the Secret Service at " + failedOwner + " failed: " + *reason;
    closeService();
    reachable = false;
    return Outcome::Away;
}

GVariant* CredentialStoreLinux::Backend::askTheBus(const char* method, GVariant* parameters,
                                                  const GVariantType* replyType)
{
    const StartCall call = [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                               parameters, replyType, G_DBUS_CALL_FLAGS_NONE, -1, cancel, done, data);
    };
    const KeyringReply reply = callWithDeadline(context, nullptr, cancellable, call);
    return reply.result() ? g_dbus_connection_call_finish(bus, reply.result(), nullptr) : nullptr;
}

std::string CredentialStoreLinux::Backend::ownerNow()
{
    if (!bus)
        return std::string();
    GVariant* answer = askTheBus("GetNameOwner", g_variant_new("(s)", kServiceBusName), G_VARIANT_TYPE("(s)"));
    if (!answer)
        return std::string();
    const gchar* owner = nullptr;
    g_variant_get(answer, "(&s)", &owner);
    const std::string unique = owner;
    g_variant_unref(answer);
    return unique;
}

bool CredentialStoreLinux::Backend::startService()
{
    // Answered at once by a bus that cannot start the service; one that
    // can answers once the service owns its name.
    GVariant* answer =
        askTheBus("StartServiceByName", g_variant_new("(su)", kServiceBusName, 0u), G_VARIANT_TYPE("(u)"));
    if (answer)
        g_variant_unref(answer);
    return answer != nullptr;
}

void CredentialStoreLinux::Backend::onNameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
{
    static_cast<Backend*>(self)->nameTaken = true;
}

Outcome CredentialStoreLinux::Backend::connectBus(std::string* reason)
{
    if (bus && !g_dbus_connection_is_closed(bus))
        return Outcome::Done;
    forgetTheBus();
    if (!sessionBusConfigured())
    {
        *reason = "no D-Bus session bus";
        return Outcome::Away;
    }
    GDBusConnection* connected = nullptr;
    GError* raw = nullptr;
    const KeyringReply reply = callWithDeadline(
        context, nullptr, cancellable, [](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            g_bus_get(G_BUS_TYPE_SESSION, cancel, done, data);
        });
    if (reply.result())
        connected = g_bus_get_finish(reply.result(), &raw);
    ErrorHolder error(raw);
    if (!connected)
    {
        *reason = error ? error->message : "the session bus did not answer";
        return Outcome::Away;
    }
    // A session bus that goes is no reason for the application to end.
    g_dbus_connection_set_exit_on_close(connected, FALSE);
    bus = connected;
    // Told in this context, where the worker looks between calls.
    nameWatch = g_bus_watch_name_on_connection(bus, kServiceBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, onNameAppeared,
                                               nullptr, this, nullptr);
    return Outcome::Done;
}

Outcome CredentialStoreLinux::Backend::reach(std::string* reason)
{
    Outcome outcome = connectBus(reason);
    std::string owner = outcome == Outcome::Done ? ownerNow() : std::string();
    if (outcome == Outcome::Done && owner.empty() && startService())
        owner = ownerNow();
    if (outcome == Outcome::Done && owner.empty())
    {
        *reason = std::string("nobody owns ") + kServiceBusName;
        outcome = Outcome::Away;
    }
    else if (outcome == Outcome::Done && owner == failedOwner)
    {
        *reason = failedReason;
        outcome = Outcome::Away;
    }
    else if (outcome == Outcome::Done && (!secretService || owner != serviceOwner))
        outcome = openServiceAt(owner, reason);
    reachable = outcome == Outcome::Done;
    return outcome;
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

void CredentialStoreLinux::Backend::forgetTheBus()
{
    closeService();
    g_main_context_push_thread_default(context);
    if (nameWatch)
        g_bus_unwatch_name(nameWatch);
    nameWatch = 0;
    if (bus)
        g_object_unref(bus);
    bus = nullptr;
    finishPendingWork(context);
    g_main_context_pop_thread_default(context);
}

Outcome CredentialStoreLinux::Backend::openServiceAt(const std::string& owner, std::string* reason)
{
    closeService();
    serviceOwner = owner;
    SecretService* opened = nullptr;
    Outcome outcome = ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_open(promptingSecretServiceType(), owner.c_str(), SECRET_SERVICE_OPEN_SESSION, call,
                                done, data);
        },
        [&](GAsyncResult* result, GError** error) {
            opened = secret_service_open_finish(result, error);
            return opened != nullptr;
        },
        reason);
    if (outcome == Outcome::Done)
    {
        secretService = opened;
        return outcome;
    }
    serviceOwner.clear();
    // A service that will not even open a session will not keep items.
    if (outcome == Outcome::Refused)
    {
        failedOwner = owner;
        failedReason = "the Secret Service at " + owner + " failed: " + *reason;
        outcome = Outcome::Away;
    }
    return outcome;
}

Outcome CredentialStoreLinux::Backend::store(const ItemKey& key, const std::string& secret, std::string* reason)
{
    const std::string label = key.first + " " + key.second;
    const AttributesHolder attributes = attributesOf(key.first, key.second);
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

Outcome CredentialStoreLinux::Backend::find(const ItemKey& key, std::string* secret, bool* found,
                                            std::string* reason)
{
    *found = false;
    const AttributesHolder attributes = attributesOf(key.first, key.second);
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

Outcome CredentialStoreLinux::Backend::clear(const ItemKey& key, std::string* reason)
{
    const AttributesHolder attributes = attributesOf(key.first, key.second);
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

void CredentialStoreLinux::Backend::give(const ItemKey& key, bool present, const std::string& secret)
{
    Given& given = waiting[key];
    wipe(given.secret);
    given.present = present;
    given.secret = present ? secret : std::string();
    given.answeredNotDone = false;
}

Outcome CredentialStoreLinux::Backend::write(const ItemKey& key, const Given& given, std::string* reason)
{
    if (given.present)
        return store(key, given.secret, reason);
    // Found first, so that a locked item is unlocked rather than left in
    // place unseen.
    std::string secret;
    bool found = false;
    Outcome outcome = find(key, &secret, &found, reason);
    wipe(secret);
    if (outcome == Outcome::Done && found)
        outcome = clear(key, reason);
    return outcome;
}

Outcome CredentialStoreLinux::Backend::writeWaiting(std::string* reason)
{
    if (declined || waiting.empty())
        return Outcome::Done;
    Outcome first = reach(reason);
    if (first != Outcome::Done)
        return first;
    for (auto entry = waiting.begin(); entry != waiting.end();)
    {
        std::string why;
        const Outcome outcome = write(entry->first, entry->second, &why);
        if (outcome == Outcome::Done)
        {
            if (entry->second.answeredNotDone)
                log("CredentialStore: item \"%s\" of \"%s\" is %s the keyring now", entry->first.second.c_str(),
                    entry->first.first.c_str(), entry->second.present ? "in" : "gone from");
            wipe(entry->second.secret);
            entry = waiting.erase(entry);
            continue;
        }
        if (first == Outcome::Done)
        {
            first = outcome;
            *reason = why;
        }
        if (outcome == Outcome::Refused && entry->second.present)
        {
            decline(entry->first, why);
            break;
        }
        // A removal turned down (its unlock dismissed) waits for the next
        // call; the others wait for the next service.
        if (outcome != Outcome::Refused)
            break;
        ++entry;
    }
    return first;
}

void CredentialStoreLinux::Backend::decline(const ItemKey& key, const std::string& reason)
{
    declined = true;
    declinedByPerson = refusedByPerson;
    declinedItem = key;
    log("CredentialStore: the Secret Service did not store item \"%s\" of \"%s\" (%s); credentials are kept in "
        "memory for this session only",
        key.second.c_str(), key.first.c_str(), reason.c_str());
}

CredentialStoreLinux::Reply CredentialStoreLinux::Backend::set(const ItemKey& key, const std::string& secret)
{
    give(key, true, secret);
    std::string reason;
    const bool wasDeclined = declined;
    writeWaiting(&reason);
    const auto entry = waiting.find(key);
    if (entry == waiting.end())
        return Reply{true, std::string()};
    entry->second.answeredNotDone = true;
    if (!declined)
        log("CredentialStore: item \"%s\" of \"%s\" not stored (%s); it is kept in memory until a keyring takes it",
            key.second.c_str(), key.first.c_str(), reason.c_str());
    else if (wasDeclined || declinedItem != key)
        log("CredentialStore: item \"%s\" of \"%s\" not kept in the keyring, only until the process ends",
            key.second.c_str(), key.first.c_str());
    return Reply{false, std::string()};
}

CredentialStoreLinux::Reply CredentialStoreLinux::Backend::get(const ItemKey& key)
{
    // What this run gave answers, whatever a keyring holds.
    const auto given = waiting.find(key);
    if (given != waiting.end())
    {
        Reply reply{given->second.present, given->second.secret};
        std::string reason;
        writeWaiting(&reason);
        return reply;
    }
    // A keyring that was turned down is not asked again this run.
    if (declined)
        return Reply{};
    std::string reason;
    Outcome outcome = writeWaiting(&reason);
    if (outcome == Outcome::Done)
        outcome = reach(&reason);
    Reply reply;
    if (outcome == Outcome::Done)
        outcome = find(key, &reply.secret, &reply.ok, &reason);
    if (outcome != Outcome::Done)
        log("CredentialStore: the Secret Service did not give item \"%s\" of \"%s\" (%s)", key.second.c_str(),
            key.first.c_str(), reason.c_str());
    return reply;
}

CredentialStoreLinux::Reply CredentialStoreLinux::Backend::remove(const ItemKey& key)
{
    if (declined)
    {
        const auto given = waiting.find(key);
        if (given != waiting.end())
        {
            wipe(given->second.secret);
            waiting.erase(given);
        }
        return Reply{true, std::string()};
    }
    give(key, false, std::string());
    std::string reason;
    writeWaiting(&reason);
    const auto entry = waiting.find(key);
    if (entry == waiting.end())
        return Reply{true, std::string()};
    entry->second.answeredNotDone = true;
    log("CredentialStore: the Secret Service did not remove item \"%s\" of \"%s\" (%s)", key.second.c_str(),
        key.first.c_str(), reason.c_str());
    return Reply{};
}

void CredentialStoreLinux::Backend::run()
{
    g_main_context_push_thread_default(context);
    for (;;)
    {
        Call call;
        bool called = false;
        {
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
            perform(call);
            continue;
        }
        if (nameTaken)
        {
            // A keyring came: what waits goes there, under its own prompt
            // if it shows one.
            nameTaken = false;
            std::string reason;
            writeWaiting(&reason);
            continue;
        }
        // Woken by a call queued, the store going, or the bus telling of
        // the service's name.
        g_main_context_iteration(context, TRUE);
    }
    forgetTheBus();
    g_main_context_pop_thread_default(context);
    std::lock_guard<std::mutex> lock(queueMutex);
    workerDone = true;
    finished.notify_all();
}

void CredentialStoreLinux::Backend::perform(Call& call)
{
    const ItemKey key(call.service, call.item);
    switch (call.kind)
    {
    case Call::Kind::Set:
        call.reply(set(key, call.secret));
        break;
    case Call::Kind::Get:
        call.reply(get(key));
        break;
    case Call::Kind::Remove:
        call.reply(remove(key));
        break;
    }
    wipe(call.secret);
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
    g_cancellable_cancel(_backend->cancellable);
    g_main_context_wakeup(_backend->context);
    for (Call& call : unanswered)
        call.reply(Reply{});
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
    return !_backend->declined && _backend->reachable;
}

bool CredentialStoreLinux::isDeclinedByPerson() const
{
    return _backend->declinedByPerson;
}

void CredentialStoreLinux::setItemAsync(const std::string& service, const std::string& item,
                                        const std::string& secret, Answer answer)
{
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
    std::call_once(_workerStarted, [this] {
        std::shared_ptr<Backend> backend = _backend;
        _worker = std::thread([backend] { backend->run(); });
    });
    {
        std::lock_guard<std::mutex> lock(_backend->queueMutex);
        _backend->calls.push_back(std::move(call));
    }
    g_main_context_wakeup(_backend->context);
}

} // namespace kiln
