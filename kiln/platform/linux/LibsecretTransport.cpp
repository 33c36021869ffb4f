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
// pass its deadline, or when `stop` is cancelled, the call is cancelled;
// one that still has not completed after the grace period is abandoned.
// `service` is the one the call goes to, null while it is being opened.
KeyringReply callWithDeadline(GMainContext* context, SecretService* service, GCancellable* stop, gint64 deadline,
                              gint64 grace, const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start)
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

    const gint64 started = g_get_monotonic_time();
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

    for (GSource* source : {alarm, cancellation, graceAlarm})
        dropSource(source);
    // What the call left to do is done before the next one.
    finishPendingWork(context);
    g_cancellable_disconnect(stop, stopLink);
    g_object_unref(call);
    g_main_context_pop_thread_default(context);
    return reply;
}

using Outcome = SecretTransport::Outcome;
using Result = SecretTransport::Result;

} // namespace

LibsecretTransport::LibsecretTransport(int deadlineSeconds, int graceSeconds)
    : _deadline(deadlineSeconds * kMicrosecondsPerSecond)
    , _grace(graceSeconds * kMicrosecondsPerSecond)
    , _context(g_main_context_new())
    , _stop(g_cancellable_new())
{
}

LibsecretTransport::~LibsecretTransport()
{
    forgetTheBus();
    g_object_unref(_stop);
    g_main_context_unref(_context);
}

std::string LibsecretTransport::ownerNow()
{
    if (g_cancellable_is_cancelled(_stop) || connectBus().outcome != Outcome::Done)
        return std::string();
    std::string owner = currentOwner();
    if (owner.empty())
    {
        startService();
        owner = currentOwner();
    }
    return owner;
}

Result LibsecretTransport::store(const std::string& owner, const ItemKey& key, const std::string& secret)
{
    Result reached = serviceAt(owner);
    if (reached.outcome != Outcome::Done)
        return reached;
    const PromptTime before = promptTimeOf(_service);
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
    return judgedByPrompts(before, result);
}

Result LibsecretTransport::find(const std::string& owner, const ItemKey& key, bool mayPrompt, bool* found,
                                std::string* secret)
{
    *found = false;
    Result result = serviceAt(owner);
    const PromptTime before = promptTimeOf(_service);
    SecretItem* match = nullptr;
    if (result.outcome == Outcome::Done)
        result = search(key, mayPrompt, &match);
    if (result.outcome == Outcome::Done && match)
        result = loadSecret(match, found, secret);
    if (match)
        g_object_unref(match);
    return judgedByPrompts(before, result);
}

Result LibsecretTransport::clear(const std::string& owner, const ItemKey& key, bool mayPrompt)
{
    Result result = serviceAt(owner);
    const PromptTime before = promptTimeOf(_service);
    SecretItem* match = nullptr;
    if (result.outcome == Outcome::Done)
        result = search(key, mayPrompt, &match);
    if (!match)
        return judgedByPrompts(before, result);
    bool found = false;
    std::string secret;
    // Loaded, so that a locked item is unlocked rather than left in place
    // unseen.
    if (result.outcome == Outcome::Done)
        result = loadSecret(match, &found, &secret);
    std::fill(secret.begin(), secret.end(), '\0');
    g_object_unref(match);
    if (result.outcome != Outcome::Done)
        return judgedByPrompts(before, result);
    const AttributesHolder attributes = attributesOf(key);
    return ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_clear(_service, findingSchema(), attributes.get(), call, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
            // False without an error: there was nothing to remove.
            secret_service_clear_finish(_service, result, error);
            return *error == nullptr;
        });
}

// Found first, unlocked where the call allows a prompt, so that a locked
// item is reached rather than left in place unseen.
Result LibsecretTransport::search(const ItemKey& key, bool mayPrompt, SecretItem** match)
{
    const AttributesHolder attributes = attributesOf(key);
    // The secret is loaded by a call of its own: loading it within the
    // search, libsecret reads the items' cached state, which is gone once
    // their service has left the bus (under the unlock prompt, say).
    const SecretSearchFlags flags = mayPrompt ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE;
    Result result = ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_search(_service, findingSchema(), attributes.get(), flags, call, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
            GList* items = secret_service_search_finish(_service, result, error);
            if (!items && *error)
                return false;
            if (items)
                *match = SECRET_ITEM(g_object_ref(items->data));
            g_list_free_full(items, g_object_unref);
            gchar* owner = *match ? g_dbus_proxy_get_name_owner(G_DBUS_PROXY(*match)) : nullptr;
            const bool served = !*match || owner;
            g_free(owner);
            if (!served)
                g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, "its keyring left the bus");
            return served;
        });
    if (result.outcome == Outcome::Done && *match && !mayPrompt && secret_item_get_locked(*match))
        result = Result{Outcome::NeedsPrompt, "its keyring is locked, and no prompt may show"};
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

Result LibsecretTransport::ask(const StartCall& start, const FinishCall& finish)
{
    const KeyringReply reply = callWithDeadline(_context, _service, _stop, _deadline, _grace, start);
    GError* raw = nullptr;
    const bool done = reply.result() && finish(reply.result(), &raw);
    ErrorHolder error(raw);
    if (done)
        return Result{};
    if (g_cancellable_is_cancelled(_stop))
        return Result{Outcome::Stopped, "the store is going"};
    // Whatever the failure looked like (no reply, an unknown session, a
    // dismissed prompt), a service that is gone is no verdict of its own.
    if (!_serviceOwner.empty() && currentOwner() != _serviceOwner)
    {
        closeService();
        return Result{Outcome::Away, "the Secret Service left the bus"};
    }
    if (reply.timedOut || !reply.result())
    {
        closeService();
        return Result{Outcome::PastDeadline,
                      "no answer within " + std::to_string(_deadline / kMicrosecondsPerSecond) + " s"};
    }
    return Result{Outcome::RefusedByService, error ? error->message : "it gave no reason"};
}

// A call that failed after one of its prompts closed came to what the
// prompt came to: the person's no, or the keyring's own.
Result LibsecretTransport::judgedByPrompts(const PromptTime& before, const Result& result) const
{
    if (result.outcome != Outcome::RefusedByService && result.outcome != Outcome::PastDeadline)
        return result;
    const PromptTime after = promptTimeOf(_service);
    if (after.dismissed > before.dismissed)
        return Result{Outcome::DismissedByPerson, "its prompt was dismissed"};
    if (after.endedByKeyring > before.endedByKeyring)
        return Result{Outcome::DismissedByDaemon, "it ended its prompt itself: no prompter could be shown"};
    return result;
}

GVariant* LibsecretTransport::askTheBus(const char* method, GVariant* parameters, const GVariantType* replyType)
{
    const StartCall call = [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                               parameters, replyType, G_DBUS_CALL_FLAGS_NONE, -1, cancel, done, data);
    };
    const KeyringReply reply = callWithDeadline(_context, nullptr, _stop, _deadline, _grace, call);
    return reply.result() ? g_dbus_connection_call_finish(_bus, reply.result(), nullptr) : nullptr;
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

void LibsecretTransport::startService()
{
    // Answered at once by a bus that cannot start the service; one that
    // can answers once the service owns its name.
    GVariant* answer =
        askTheBus("StartServiceByName", g_variant_new("(su)", kServiceBusName, 0u), G_VARIANT_TYPE("(u)"));
    if (answer)
        g_variant_unref(answer);
}

void LibsecretTransport::onNameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
{
    static_cast<LibsecretTransport*>(self)->_nameTaken = true;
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
    const KeyringReply reply = callWithDeadline(
        _context, nullptr, _stop, _deadline, _grace, [](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            g_bus_get(G_BUS_TYPE_SESSION, cancel, done, data);
        });
    if (reply.result())
        connected = g_bus_get_finish(reply.result(), &raw);
    ErrorHolder error(raw);
    if (!connected)
        return Result{Outcome::Away, error ? error->message : "the session bus did not answer"};
    // A session bus that goes is no reason for the application to end.
    g_dbus_connection_set_exit_on_close(connected, FALSE);
    _bus = connected;
    // Told in this context, where the worker looks between calls.
    g_main_context_push_thread_default(_context);
    _nameWatch = g_bus_watch_name_on_connection(_bus, kServiceBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, onNameAppeared,
                                                nullptr, this, nullptr);
    g_main_context_pop_thread_default(_context);
    return Result{};
}

Result LibsecretTransport::serviceAt(const std::string& owner)
{
    if (_service && owner == _serviceOwner)
        return Result{};
    if (connectBus().outcome != Outcome::Done || owner.empty() || currentOwner() != owner)
        return Result{Outcome::Away, "the Secret Service left the bus"};
    return openServiceAt(owner);
}

Result LibsecretTransport::openServiceAt(const std::string& owner)
{
    closeService();
    _serviceOwner = owner;
    SecretService* opened = nullptr;
    Result result = ask(
        [&](GCancellable* call, GAsyncReadyCallback done, gpointer data) {
            secret_service_open(promptingSecretServiceType(), owner.c_str(), SECRET_SERVICE_OPEN_SESSION, call,
                                done, data);
        },
        [&](GAsyncResult* result, GError** error) {
            opened = secret_service_open_finish(result, error);
            return opened != nullptr;
        });
    if (result.outcome == Outcome::Done)
        _service = opened;
    else
        _serviceOwner.clear();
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
    _serviceOwner.clear();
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

bool LibsecretTransport::waitForWork()
{
    g_main_context_push_thread_default(_context);
    if (!_nameTaken)
        g_main_context_iteration(_context, TRUE);
    g_main_context_pop_thread_default(_context);
    const bool taken = _nameTaken;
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
