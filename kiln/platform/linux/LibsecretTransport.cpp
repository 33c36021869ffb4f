#include "platform/linux/LibsecretTransportInternal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/PromptingSecretServiceInternal.h"

namespace kiln {

namespace {

const char* const kSchemaName = "org.kiln.Credential";
// The well-known name of the desktop's Secret Service.
const char* const kServiceBusName = "org.freedesktop.secrets";
constexpr gint64 kMicrosecondsPerSecond = 1000000;
// Less than this left of a call's time is no fair trial of the bus.
constexpr gint64 kFairBusWait = 500000;
const char* const kBusSilent = "the session bus did not answer";
const char* const kServiceLeft = "the Secret Service left the bus";

// Whether an item's collection is locked, from the item's cached state.
// That state goes when the item's keyring leaves the bus (it may, between
// the search that found the item and the next call), and libsecret's own
// getter then fails an assertion: false here means the item went with its
// keyring.
bool lockedState(SecretItem* item, bool* locked)
{
    GVariant* value = g_dbus_proxy_get_cached_property(G_DBUS_PROXY(item), "Locked");
    if (!value)
        return false;
    *locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return true;
}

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

AttributesHolder attributesOf(const SecretTransport::ItemKey& key)
{
    return AttributesHolder(secret_attributes_build(credentialSchema(), "service", key.first.c_str(), "item",
                                                    key.second.c_str(), nullptr));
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

// What one call to the service came to: its result, null when it was
// abandoned, and whether the service let it pass its deadline.
struct KeyringReply
{
    std::shared_ptr<ResultSlot> slot = std::make_shared<ResultSlot>();
    bool timedOut = false;

    GAsyncResult* result() const { return slot->result; }
};

// The service's deadline: `deadline` from the start of the call or from the
// close of its last prompt, whichever came later; none while a prompt is
// open.
bool deadlinePassed(SecretService* service, gint64 deadline, gint64 callStarted, gint64* due)
{
    const PromptTime prompts = promptTimeOf(service);
    if (prompts.open)
        return false;
    *due = std::max(callStarted, prompts.lastClosed) + deadline;
    return g_get_monotonic_time() >= *due;
}

// Runs the call in `context` until it completes. When the service lets it
// pass its deadline (`deadline` from `since`, or from the close of the
// service's last prompt), or when `stop` is cancelled, the call is cancelled;
// one that still has not completed after the grace period is abandoned.
// `service` is the one the call goes to, null while it is being opened.
KeyringReply callWithDeadline(GMainContext* context, SecretService* service, GCancellable* stop, gint64 since,
                              gint64 deadline, gint64 grace,
                              const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start)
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
    GSource* graceAlarm = nullptr;

    const gint64 started = since;
    start(call, onCallFinished, new std::shared_ptr<ResultSlot>(reply.slot));
    while (!reply.result() && !graceOver)
    {
        gint64 due = 0;
        if (!g_cancellable_is_cancelled(call) && deadlinePassed(service, deadline, started, &due))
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
        if (!graceAlarm && g_cancellable_is_cancelled(call))
            graceAlarm = attachTimeout(context, grace, raiseFlag, &graceOver);
        g_main_context_iteration(context, TRUE);
    }

    // The store's going no longer reaches this call: from here on no other
    // thread cancels it while its cancellation's source goes (a source
    // cancelled from one thread while let go of on another is not always
    // freed).
    g_cancellable_disconnect(stop, stopLink);
    for (GSource* source : {alarm, cancellation, graceAlarm})
        dropSource(source);
    // What the call left to do is done before the next one.
    finishPendingWork(context);
    g_object_unref(call);
    g_main_context_pop_thread_default(context);
    return reply;
}

using Outcome = SecretTransport::Outcome;
using Result = SecretTransport::Result;

} // namespace

// The items of one search, each held until the search goes.
class LibsecretTransport::Matches
{
public:
    Matches() = default;
    Matches(const Matches&) = delete;
    Matches& operator=(const Matches&) = delete;
    ~Matches() { clear(); }

    void clear()
    {
        for (SecretItem* item : items)
            g_object_unref(item);
        items.clear();
    }

    std::vector<SecretItem*> items;
};

LibsecretTransport::LibsecretTransport(int deadlineSeconds, int graceSeconds, int settleSeconds)
    : _deadline(deadlineSeconds * kMicrosecondsPerSecond)
    , _grace(graceSeconds * kMicrosecondsPerSecond)
    , _settle(settleSeconds * kMicrosecondsPerSecond)
    , _context(g_main_context_new())
    , _stop(g_cancellable_new())
{
}

LibsecretTransport::~LibsecretTransport()
{
    // A question still open to a silent bus ends here, its answer taken in
    // below, so that nothing of it is left behind.
    if (_busWatch)
    {
        g_cancellable_cancel(_busWatch);
        g_object_unref(_busWatch);
    }
    forgetTheBus();
    g_object_unref(_stop);
    g_main_context_unref(_context);
}

SecretTransport::Owner LibsecretTransport::ownerNow()
{
    _whyNoOwner = "no keyring owns the Secret Service's name";
    if (g_cancellable_is_cancelled(_stop))
        return Owner();
    const Result connected = connectBus();
    if (connected.outcome != Outcome::Done)
    {
        _whyNoOwner = connected.reason;
        return Owner();
    }
    std::string name = currentOwner();
    if (name.empty() && !busIsSilent() && startService())
    {
        name = currentOwner();
        // Just started: it may still be loading its files.
        _newcomer = Owner{name, _busNumber};
        _newcomerSince = g_get_monotonic_time();
    }
    if (busIsSilent())
    {
        _whyNoOwner = kBusSilent;
        return Owner();
    }
    if (_ownerOfBusIsNew && !name.empty())
    {
        // The first owner seen on a bus that restarted took the name no
        // sooner than now, unless the bus has already told of it.
        if (!(_newcomer.bus == _busNumber))
        {
            _newcomer = Owner{name, _busNumber};
            _newcomerSince = g_get_monotonic_time();
        }
        _ownerOfBusIsNew = false;
    }
    return name.empty() ? Owner() : Owner{name, _busNumber};
}

std::string LibsecretTransport::whyNoOwner() const
{
    return _whyNoOwner;
}

Result LibsecretTransport::store(const Owner& owner, const ItemKey& key, const std::string& secret)
{
    Result reached = serviceAt(owner);
    if (reached.outcome != Outcome::Done)
        return reached;
    const std::string label = key.first + " " + key.second;
    const AttributesHolder attributes = attributesOf(key);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const Result result = ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_store(_service, credentialSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value, call, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
            return secret_service_store_finish(_service, result, error) == TRUE;
        });
    secret_value_unref(value);
    if (result.outcome != Outcome::Done)
        return result;
    return keeps(key, secret);
}

Result LibsecretTransport::find(const Owner& owner, const ItemKey& key, bool mayPrompt, bool* found,
                                std::string* secret)
{
    *found = false;
    Result result = serviceAt(owner);
    Matches matches;
    if (result.outcome == Outcome::Done)
        result = search(key, &matches);
    SecretItem* copy = nullptr;
    if (result.outcome == Outcome::Done)
        result = preferredCopy(matches, &copy);
    if (result.outcome != Outcome::Done || !copy)
        return result;
    bool locked = false;
    if (!lockedState(copy, &locked))
        return Result{Outcome::Away, kServiceLeft};
    if (locked)
    {
        if (!mayPrompt)
            return Result{Outcome::NeedsPrompt, "its keyring is locked, and no prompt may show"};
        result = unlock({copy});
    }
    if (result.outcome == Outcome::Done)
        result = loadSecret(copy, found, secret);
    return result;
}

Result LibsecretTransport::clear(const Owner& owner, const ItemKey& key, bool mayPrompt)
{
    Result result = serviceAt(owner);
    Matches matches;
    if (result.outcome == Outcome::Done)
        result = search(key, &matches);
    if (result.outcome != Outcome::Done || matches.items.empty())
        return result;
    // Every copy goes, those in locked collections too: one left there is
    // read by a later run once its collection is unlocked.
    std::vector<SecretItem*> locked;
    for (SecretItem* item : matches.items)
    {
        bool itemLocked = false;
        if (!lockedState(item, &itemLocked))
            return Result{Outcome::Away, kServiceLeft};
        if (itemLocked)
            locked.push_back(item);
    }
    if (!locked.empty() && !mayPrompt)
        return Result{Outcome::NeedsPrompt, "a keyring holding it is locked, and no prompt may show"};
    if (!locked.empty())
        result = unlock(locked);
    for (SecretItem* item : matches.items)
    {
        if (result.outcome != Outcome::Done)
            return result;
        result = ask(
            [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
                secret_item_delete(item, call, done, data);
            },
            [&](GAsyncResult* answer, GError** error) { return secret_item_delete_finish(item, answer, error) == TRUE; });
    }
    if (result.outcome != Outcome::Done)
        return result;
    matches.clear();
    result = search(key, &matches);
    if (result.outcome == Outcome::Done && !matches.items.empty())
        return Result{Outcome::RefusedByService, "it still keeps the item after removing it"};
    return result;
}

Result LibsecretTransport::search(const ItemKey& key, Matches* matches)
{
    const AttributesHolder attributes = attributesOf(key);
    // The secrets are loaded by calls of their own: loading them within the
    // search, libsecret reads the items' cached state, which is gone once
    // their service has left the bus (under the unlock prompt, say).
    return ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_search(_service, findingSchema(), attributes.get(), SECRET_SEARCH_ALL, call, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
            GList* items = secret_service_search_finish(_service, result, error);
            if (!items && *error)
                return false;
            bool served = true;
            for (GList* at = items; at; at = at->next)
            {
                SecretItem* item = SECRET_ITEM(at->data);
                gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(item));
                served = served && owner;
                g_free(owner);
                matches->items.push_back(SECRET_ITEM(g_object_ref(item)));
            }
            g_list_free_full(items, g_object_unref);
            if (!served)
                g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, "its keyring left the bus");
            return served;
        });
}

Result LibsecretTransport::preferredCopy(const Matches& matches, SecretItem** copy)
{
    *copy = nullptr;
    if (matches.items.empty())
        return Result{};
    SecretCollection* collection = nullptr;
    const Result result = ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_collection_for_alias(_service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, call, done, data);
        },
        [&](GAsyncResult* answer, GError** error) {
            // Null without an error: the keyring has no default collection.
            collection = secret_collection_for_alias_finish(answer, error);
            return *error == nullptr;
        });
    const std::string prefix =
        std::string(collection ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)) : "") + "/";
    if (collection)
        g_object_unref(collection);
    if (result.outcome != Outcome::Done)
        return result;
    for (SecretItem* item : matches.items)
    {
        const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        if (prefix.size() > 1 && path.compare(0, prefix.size(), prefix) == 0)
        {
            *copy = item;
            return result;
        }
    }
    for (SecretItem* item : matches.items)
    {
        bool locked = true;
        if (lockedState(item, &locked) && !locked)
        {
            *copy = item;
            return result;
        }
    }
    *copy = matches.items.front();
    return result;
}

Result LibsecretTransport::unlock(const std::vector<SecretItem*>& items)
{
    GList* objects = nullptr;
    for (SecretItem* item : items)
        objects = g_list_append(objects, item);
    const Result result = ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_unlock(_service, objects, call, done, data);
        },
        [&](GAsyncResult* answer, GError** error) {
            GList* unlocked = nullptr;
            const gint count = secret_service_unlock_finish(_service, answer, &unlocked, error);
            g_list_free_full(unlocked, g_object_unref);
            if (!*error && count < static_cast<gint>(items.size()))
                g_set_error(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "its keyring stayed locked");
            return *error == nullptr;
        });
    g_list_free(objects);
    return result;
}

Result LibsecretTransport::loadSecret(SecretItem* match, bool* found, std::string* secret)
{
    return ask(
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
        });
}

// A daemon that took the name while it was still loading its files may
// register the file's copy of the item over what it was just given: only
// what it gives back when asked again is in the keyring.
Result LibsecretTransport::keeps(const ItemKey& key, const std::string& secret)
{
    Matches matches;
    Result result = search(key, &matches);
    SecretItem* copy = nullptr;
    if (result.outcome == Outcome::Done)
        result = preferredCopy(matches, &copy);
    if (result.outcome != Outcome::Done)
        return result;
    if (!copy)
        return Result{Outcome::RefusedByService, "it did not keep the item: asked again, it has none"};
    // Locked again at once (by the desktop): it is there, and reading it
    // back would take a prompt.
    bool locked = false;
    if (!lockedState(copy, &locked))
        return Result{Outcome::Away, kServiceLeft};
    if (locked)
        return result;
    bool found = false;
    std::string held;
    result = loadSecret(copy, &found, &held);
    const bool same = found && held == secret;
    std::fill(held.begin(), held.end(), '\0');
    if (result.outcome == Outcome::Done && !same)
        return Result{Outcome::RefusedByService, "it did not keep the item: asked again, it gives another value"};
    return result;
}

Result LibsecretTransport::ask(const StartCall& start, const FinishCall& finish)
{
    const PromptTime before = promptTimeOf(_service);
    const KeyringReply reply = callWithDeadline(_context, _service, _stop, deadlineFrom(), _deadline, _grace, start);
    _lastPromptClosed = std::max(_lastPromptClosed, promptTimeOf(_service).lastClosed);
    GError* raw = nullptr;
    const bool done = reply.result() && finish(reply.result(), &raw);
    ErrorHolder error(raw);
    if (done)
        return Result{};
    if (g_cancellable_is_cancelled(_stop))
        return Result{Outcome::Stopped, "the store is going"};
    // A prompt the call showed came to what its keyring says of it, also
    // when that keyring has handed over the name since: the person's no,
    // or the keyring's own.
    const PromptTime after = promptTimeOf(_service);
    if (after.dismissed > before.dismissed)
        return Result{Outcome::DismissedByPerson, "its prompt was dismissed"};
    if (after.endedByKeyring > before.endedByKeyring)
        return Result{Outcome::DismissedByDaemon,
                      std::string("its prompt ended before anyone could see it: ") + after.lastUnseenReason};
    // Whatever else the failure looked like (no reply, an unknown session),
    // a service that is gone is no verdict of its own.
    if (!_serviceOwner.empty() && currentOwner() != _serviceOwner.name)
    {
        closeService();
        if (busIsSilent())
            return Result{Outcome::Away, kBusSilent};
        return Result{Outcome::Away, kServiceLeft};
    }
    if (reply.timedOut || !reply.result())
    {
        closeService();
        return Result{Outcome::PastDeadline,
                      "no answer within " + std::to_string(_deadline / kMicrosecondsPerSecond) + " s"};
    }
    return Result{Outcome::RefusedByService, error ? error->message : "it gave no reason"};
}

GVariant* LibsecretTransport::askTheBus(const char* method, GVariant* parameters, const GVariantType* replyType)
{
    if (busIsSilent())
    {
        g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    const StartCall call = [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                               parameters, replyType, G_DBUS_CALL_FLAGS_NONE, -1, cancel, done, data);
    };
    // The bus ends a cancelled call of its own at once, so that it may have
    // the call's grace too: a question after the daemon let the call pass
    // its deadline (did it leave?) is still answered within the call's time.
    const gint64 from = deadlineFrom();
    const gint64 asked = g_get_monotonic_time();
    const KeyringReply reply = callWithDeadline(_context, nullptr, _stop, from, _deadline + _grace, 0, call);
    // A bus given a fair time that did not answer is silent; one whose time
    // was all but gone when asked is not judged by it.
    if (reply.timedOut && from + _deadline + _grace - asked >= kFairBusWait)
        watchTheSilentBus();
    return reply.result() ? g_dbus_connection_call_finish(_bus, reply.result(), nullptr) : nullptr;
}

gint64 LibsecretTransport::deadlineFrom() const
{
    return std::max(_callStarted ? _callStarted : g_get_monotonic_time(), _lastPromptClosed);
}

void LibsecretTransport::beginCall()
{
    _callStarted = g_get_monotonic_time();
}

namespace {

void onBusAnswered(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<bool>> answered(static_cast<std::shared_ptr<bool>*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply)
        g_variant_unref(reply);
    **answered = true;
}

void onBusConnected(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<bool>> answered(static_cast<std::shared_ptr<bool>*>(data));
    GDBusConnection* connection = g_bus_get_finish(result, nullptr);
    if (connection)
    {
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        g_object_unref(connection);
    }
    **answered = true;
}

} // namespace

void LibsecretTransport::watchTheSilentBus()
{
    if (_busAnswered)
        return;
    _busAnswered = std::make_shared<bool>(false);
    _busWasSilent = true;
    if (!_busWatch)
        _busWatch = g_cancellable_new();
    // Asked in the worker's context, where its answer is taken in; left
    // open (no deadline) until the bus answers, or goes, or the transport
    // does.
    g_main_context_push_thread_default(_context);
    if (_bus && !g_dbus_connection_is_closed(_bus))
        g_dbus_connection_call(_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
                               "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, G_MAXINT, _busWatch, onBusAnswered,
                               new std::shared_ptr<bool>(_busAnswered));
    else
        g_bus_get(G_BUS_TYPE_SESSION, _busWatch, onBusConnected, new std::shared_ptr<bool>(_busAnswered));
    g_main_context_pop_thread_default(_context);
}

bool LibsecretTransport::busIsSilent()
{
    if (!_busAnswered)
        return false;
    g_main_context_push_thread_default(_context);
    finishPendingWork(_context);
    g_main_context_pop_thread_default(_context);
    if (!*_busAnswered)
        return true;
    _busAnswered.reset();
    return false;
}

std::string LibsecretTransport::currentOwner()
{
    if (!_bus)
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

bool LibsecretTransport::startService()
{
    // Answered at once by a bus that cannot start the service; one that
    // can answers once the service owns its name, with 1 when it started it.
    GVariant* answer =
        askTheBus("StartServiceByName", g_variant_new("(su)", kServiceBusName, 0u), G_VARIANT_TYPE("(u)"));
    guint32 reply = 0;
    if (answer)
    {
        g_variant_get(answer, "(u)", &reply);
        g_variant_unref(answer);
    }
    return reply == 1;
}

void LibsecretTransport::onNameAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self)
{
    auto* transport = static_cast<LibsecretTransport*>(self);
    transport->_nameTaken = true;
    const Owner appeared{owner ? owner : "", transport->_busNumber};
    // On a bus that restarted, also the first report tells of a keyring that
    // took the name since; once seen, it is new from when it was first seen.
    const bool restarted = transport->_busNumber > 1 && !transport->_watchReported;
    if (transport->_watchReported || (restarted && !(transport->_newcomer == appeared)))
    {
        transport->_newcomer = Owner{owner ? owner : "", transport->_busNumber};
        transport->_newcomerSince = g_get_monotonic_time();
    }
    transport->_watchReported = true;
}

// Also told when the bus itself goes; the worker then looks for it again.
void LibsecretTransport::onNameVanished(GDBusConnection*, const gchar*, gpointer self)
{
    static_cast<LibsecretTransport*>(self)->_watchReported = true;
}

Result LibsecretTransport::connectBus()
{
    if (_bus && !g_dbus_connection_is_closed(_bus))
        return Result{};
    forgetTheBus();
    if (!sessionBusConfigured())
        return Result{Outcome::Away, "no D-Bus session bus"};
    GDBusConnection* connected = nullptr;
    GError* raw = nullptr;
    if (busIsSilent())
        return Result{Outcome::Away, kBusSilent};
    const KeyringReply reply =
        callWithDeadline(_context, nullptr, _stop, deadlineFrom(), _deadline, _grace,
                         [](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                             g_bus_get(G_BUS_TYPE_SESSION, cancel, done, data);
                         });
    if (reply.result())
        connected = g_bus_get_finish(reply.result(), &raw);
    ErrorHolder error(raw);
    if (!connected && reply.timedOut)
        watchTheSilentBus();
    if (!connected)
        return Result{Outcome::Away, error && !reply.timedOut ? error->message : kBusSilent};
    // A session bus that goes is no reason for the application to end. The
    // connection is the process's shared one, which libsecret opens its
    // services on too; once closed it is made anew only when nobody holds
    // it any more, so that the store lets go of it as soon as it sees it
    // closed.
    g_dbus_connection_set_exit_on_close(connected, FALSE);
    _bus = connected;
    ++_busNumber;
    // A bus connected to again has restarted: whoever owns the name there
    // took it since, and is as new as one seen taking it.
    _ownerOfBusIsNew = _hadBus;
    _hadBus = true;
    _watchReported = false;
    // Told in this context, where the worker looks between calls.
    g_main_context_push_thread_default(_context);
    _nameWatch = g_bus_watch_name_on_connection(_bus, kServiceBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, onNameAppeared,
                                                onNameVanished, this, nullptr);
    g_main_context_pop_thread_default(_context);
    return Result{};
}

Result LibsecretTransport::serviceAt(const Owner& owner)
{
    if (_service && owner == _serviceOwner && !busIsGone())
        return Result{};
    const Result away{Outcome::Away, "the Secret Service left the bus"};
    const Result silent{Outcome::Away, kBusSilent};
    const Result connected = connectBus();
    if (connected.outcome != Outcome::Done)
        return connected;
    if (owner.empty() || owner.bus != _busNumber || currentOwner() != owner.name)
        return busIsSilent() ? silent : away;
    const Result settled = waitUntilSettled(owner);
    if (settled.outcome != Outcome::Done)
        return settled;
    if (currentOwner() != owner.name)
        return busIsSilent() ? silent : away;
    return openServiceAt(owner);
}

Result LibsecretTransport::waitUntilSettled(const Owner& owner)
{
    g_main_context_push_thread_default(_context);
    // What the bus has told of the name by now counts.
    finishPendingWork(_context);
    bool settled = false;
    const gint64 waitFrom = g_get_monotonic_time();
    while (!settled && !g_cancellable_is_cancelled(_stop))
    {
        const gint64 left = _newcomer == owner ? _newcomerSince + _settle - g_get_monotonic_time() : 0;
        settled = left <= 0;
        if (settled)
            break;
        bool woke = false;
        GSource* alarm = attachTimeout(_context, left, raiseFlag, &woke);
        g_main_context_iteration(_context, TRUE);
        dropSource(alarm);
    }
    g_main_context_pop_thread_default(_context);
    // The wait is the store's own, not the keyring's time.
    if (_callStarted)
        _callStarted += g_get_monotonic_time() - waitFrom;
    if (!settled)
        return Result{Outcome::Stopped, "the store is going"};
    return Result{};
}

Result LibsecretTransport::openServiceAt(const Owner& owner)
{
    closeService();
    _serviceOwner = owner;
    SecretService* opened = nullptr;
    Result result = ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_open(promptingSecretServiceType(), owner.name.c_str(), SECRET_SERVICE_OPEN_SESSION,
                                call, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
            opened = secret_service_open_finish(result, error);
            return opened != nullptr;
        });
    if (result.outcome == Outcome::Done)
        _service = opened;
    else
        _serviceOwner = Owner();
    return result;
}

void LibsecretTransport::closeService()
{
    // The service lets go of its signal subscriptions in its context, which
    // finishes that work when it next runs: it runs here, once more, so that
    // nothing of it is left behind.
    g_main_context_push_thread_default(_context);
    if (_service)
        g_object_unref(_service);
    _service = nullptr;
    _serviceOwner = Owner();
    finishPendingWork(_context);
    g_main_context_pop_thread_default(_context);
}

void LibsecretTransport::forgetTheBus()
{
    closeService();
    g_main_context_push_thread_default(_context);
    if (_nameWatch)
        g_bus_unwatch_name(_nameWatch);
    _nameWatch = 0;
    if (_bus)
        g_object_unref(_bus);
    _bus = nullptr;
    finishPendingWork(_context);
    g_main_context_pop_thread_default(_context);
}

bool LibsecretTransport::busIsGone() const
{
    return _hadBus && (!_bus || g_dbus_connection_is_closed(_bus));
}

bool LibsecretTransport::waitForWork()
{
    g_main_context_push_thread_default(_context);
    // A bus that restarts tells nothing to a connection of the one before:
    // while it is gone, the worker looks again every second.
    bool lookAgain = false;
    GSource* alarm = busIsGone() && !_busAnswered ? attachTimeout(_context, kMicrosecondsPerSecond, raiseFlag, &lookAgain) : nullptr;
    if (!_nameTaken)
        g_main_context_iteration(_context, TRUE);
    dropSource(alarm);
    g_main_context_pop_thread_default(_context);
    // A bus that answers again after it fell silent: what waits is looked at.
    const bool answeredAgain = _busWasSilent && !busIsSilent();
    if (answeredAgain)
        _busWasSilent = false;
    const bool taken = _nameTaken || lookAgain || busIsGone() || answeredAgain;
    _nameTaken = false;
    return taken;
}

void LibsecretTransport::wake()
{
    g_main_context_wakeup(_context);
}

void LibsecretTransport::stop()
{
    g_cancellable_cancel(_stop);
    g_main_context_wakeup(_context);
}

} // namespace kiln
