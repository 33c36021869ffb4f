#include "platform/linux/PromptingSecretServiceInternal.h"

#include <string>

namespace kiln {

namespace {

const char* const kPromptInterfaceName = "org.freedesktop.Secret.Prompt";
const char* const kBusDaemonName = "org.freedesktop.DBus";
// gnome-keyring owns this name beside the Secret Service's, and shows its
// prompts through gcr's system prompter, a program of its own on the bus
// under the second name (or the desktop's shell, which takes that name).
// When no prompter can be had (it cannot be started, or cannot open its
// window), the daemon completes the prompt as dismissed at once: nobody saw
// it, and no prompter owned its name while it was open.
const char* const kGnomeKeyringName = "org.gnome.keyring";
const char* const kSystemPrompterName = "org.gnome.keyring.SystemPrompter";

// Where a desktop tells whether its session is locked: the screen savers
// on the session bus (GNOME's shell, and the freedesktop one of KDE and
// others) answer GetActive, and logind on the system bus keeps LockedHint
// for the session. Asked only when the answer decides something, and never
// started for it.
struct ScreenSaver
{
    const char* name;
    const char* path;
    const char* interface;
};
const ScreenSaver kScreenSavers[] = {
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
};
const char* const kLogindName = "org.freedesktop.login1";
const char* const kOwnSessionPath = "/org/freedesktop/login1/session/auto";

const char* const kNoPrompter = "no prompter could be shown";
const char* const kPrompterLeft = "its prompter left the bus";
const char* const kTooSoon = "it ended sooner than a person can answer";
const char* const kSessionLocked = "the session was locked";

struct PromptingService
{
    SecretService parent;
    // Prompts open now, and those the person dismissed; zeroed with the
    // instance, as GObject makes it.
    int promptsOpen;
    int promptsDismissed;
    int promptsEndedByKeyring;
    gint64 lastPromptClosed;
    const char* lastUnseenReason;
};

struct PromptingServiceClass
{
    SecretServiceClass parent;
};

// One prompt, from its Prompt call to its end. The task's data; the task
// is held by every callback still to come.
struct PromptRun
{
    ~PromptRun()
    {
        if (cancellable)
            g_object_unref(cancellable);
        if (context)
            g_main_context_unref(context);
        if (expected)
            g_variant_type_free(expected);
        if (connection)
            g_object_unref(connection);
    }

    GDBusConnection* connection = nullptr;
    // The unique bus name of the service that showed the prompt: only it
    // ends the prompt, and the prompt ends when it leaves the bus. Another
    // service that takes the well-known name after it numbers its prompts
    // afresh, and one of the same path is not this one.
    std::string owner;
    std::string path;
    // The type of result the caller expects; null for any.
    GVariantType* expected = nullptr;
    guint completedSubscription = 0;
    guint ownerSubscription = 0;
    guint prompterSubscription = 0;
    // The call's cancellation, watched by a handler that hands it to the
    // prompt's context: a cancellable's source let go of while another
    // thread cancels it is not always freed.
    GCancellable* cancellable = nullptr;
    gulong cancelHandler = 0;
    GMainContext* context = nullptr;
    // Bounds the questions about the session's lock once dismissed.
    GSource* lockTimeout = nullptr;
    // When the service was asked to show the prompt (monotonic clock).
    gint64 asked = 0;
    int lockQuestions = 0;
    bool sessionLocked = false;
    bool decided = false;
    bool open = false;
    bool ended = false;
    // The service shows its prompts through a prompter of its own on the
    // bus, and whether one owned its name while this prompt was open.
    bool throughPrompter = false;
    bool prompterSeen = false;
    // The prompter left the bus while the prompt was open, and none took
    // its name since: a dismissal then is the keyring ending it.
    bool prompterLeft = false;
};

PromptingService* serviceOf(GTask* task)
{
    return reinterpret_cast<PromptingService*>(g_task_get_source_object(task));
}

PromptRun* runOf(GTask* task)
{
    return static_cast<PromptRun*>(g_task_get_task_data(task));
}

// Ends the prompt once, whichever of its answer, its signal or its
// cancellation comes first; the others then find it ended.
void endPrompt(GTask* task, GVariant* result, GError* error)
{
    PromptRun* run = runOf(task);
    if (run->ended)
    {
        if (result)
            g_variant_unref(result);
        if (error)
            g_error_free(error);
        return;
    }
    g_object_ref(task);
    run->ended = true;
    if (run->open)
    {
        PromptingService* service = serviceOf(task);
        --service->promptsOpen;
        service->lastPromptClosed = g_get_monotonic_time();
    }
    for (guint* subscription : {&run->completedSubscription, &run->ownerSubscription, &run->prompterSubscription})
    {
        if (*subscription)
            g_dbus_connection_signal_unsubscribe(run->connection, *subscription);
        *subscription = 0;
    }
    // Waits for a cancellation under way on another thread to be done.
    if (run->cancelHandler)
        g_cancellable_disconnect(run->cancellable, run->cancelHandler);
    run->cancelHandler = 0;
    if (run->lockTimeout)
    {
        g_source_destroy(run->lockTimeout);
        g_source_unref(run->lockTimeout);
        run->lockTimeout = nullptr;
    }
    if (result)
        g_task_return_pointer(task, result, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    else
        g_task_return_error(task, error);
    g_object_unref(task);
}

void onPromptShown(GObject* connection, GAsyncResult* result, gpointer data)
{
    GTask* task = static_cast<GTask*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    PromptRun* run = runOf(task);
    if (!reply)
        endPrompt(task, nullptr, error);
    else if (!run->ended)
    {
        // From here on the person has it.
        run->open = true;
        ++serviceOf(task)->promptsOpen;
    }
    if (reply)
        g_variant_unref(reply);
    g_object_unref(task);
}

// The prompt was completed as dismissed, and nobody could have seen it.
void endUnseen(GTask* task, const char* why)
{
    PromptRun* run = runOf(task);
    if (!run->ended)
    {
        PromptingService* service = serviceOf(task);
        ++service->promptsEndedByKeyring;
        service->lastUnseenReason = why;
    }
    endPrompt(task, nullptr, g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "the keyring's prompt ended unseen: %s", why));
}

// What the session's lock state came to decides, once every question is
// answered or their time is up, whichever comes first.
void decideDismissal(GTask* task)
{
    PromptRun* run = runOf(task);
    if (run->ended || run->decided)
        return;
    run->decided = true;
    if (run->sessionLocked)
    {
        endUnseen(task, kSessionLocked);
        return;
    }
    ++serviceOf(task)->promptsDismissed;
    endPrompt(task, nullptr, g_error_new(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the keyring's prompt was dismissed"));
}

void lockAnswered(GTask* task, bool locked)
{
    PromptRun* run = runOf(task);
    run->sessionLocked = run->sessionLocked || locked;
    if (--run->lockQuestions == 0)
        decideDismissal(task);
}

// Whether the answer to a lock question says locked: a boolean, alone or
// in a variant (a property's value).
bool answersLocked(GObject* connection, GAsyncResult* result)
{
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    if (!reply)
        return false;
    GVariant* value = g_variant_get_child_value(reply, 0);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT))
    {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    const bool locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

void onScreenSaverAnswer(GObject* connection, GAsyncResult* result, gpointer data)
{
    GTask* task = static_cast<GTask*>(data);
    lockAnswered(task, answersLocked(connection, result));
    g_object_unref(task);
}

void onLockedHint(GObject* connection, GAsyncResult* result, gpointer data)
{
    GTask* task = static_cast<GTask*>(data);
    const bool locked = answersLocked(connection, result);
    // The connection was made for this one question.
    g_dbus_connection_close(G_DBUS_CONNECTION(connection), nullptr, nullptr, nullptr);
    g_object_unref(connection);
    lockAnswered(task, locked);
    g_object_unref(task);
}

void onSystemBus(GObject*, GAsyncResult* result, gpointer data)
{
    GTask* task = static_cast<GTask*>(data);
    GDBusConnection* system = g_dbus_connection_new_for_address_finish(result, nullptr);
    if (!system)
    {
        lockAnswered(task, false);
        g_object_unref(task);
        return;
    }
    g_dbus_connection_call(system, kLogindName, kOwnSessionPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kLockQueryMilliseconds, nullptr, onLockedHint, task);
}

gboolean onLockQuestionsTimedOut(gpointer data)
{
    decideDismissal(static_cast<GTask*>(data));
    return G_SOURCE_REMOVE;
}

// Asks the desktop whether its session is locked; decides the dismissal
// once it knows, or once kLockQueryMilliseconds (and a little) have passed.
void askWhetherTheSessionIsLocked(GTask* task)
{
    PromptRun* run = runOf(task);
    run->lockTimeout = g_timeout_source_new(kLockQueryMilliseconds + 200);
    g_source_set_callback(run->lockTimeout, onLockQuestionsTimedOut, g_object_ref(task), g_object_unref);
    g_source_attach(run->lockTimeout, g_main_context_get_thread_default());
    for (const ScreenSaver& saver : kScreenSavers)
    {
        ++run->lockQuestions;
        g_dbus_connection_call(run->connection, saver.name, saver.path, saver.interface, "GetActive", nullptr,
                               G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kLockQueryMilliseconds, nullptr,
                               onScreenSaverAnswer, g_object_ref(task));
    }
    gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (system)
    {
        ++run->lockQuestions;
        g_dbus_connection_new_for_address(system,
                                          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                          nullptr, nullptr, onSystemBus, g_object_ref(task));
        g_free(system);
    }
}

// A dismissal is the person's only when a person could have seen the
// prompt: a prompter showed it and was still there, it stayed up long
// enough for a person to answer, and the session was not locked.
void judgeDismissal(GTask* task)
{
    PromptRun* run = runOf(task);
    if (run->ended || run->decided || run->lockTimeout)
        return;
    if (run->throughPrompter && !run->prompterSeen)
        endUnseen(task, kNoPrompter);
    else if (run->throughPrompter && run->prompterLeft)
        endUnseen(task, kPrompterLeft);
    else if (g_get_monotonic_time() - run->asked < kLeastAnswerMicroseconds)
        endUnseen(task, kTooSoon);
    else
        askWhetherTheSessionIsLocked(task);
}

void onPromptCompleted(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data)
{
    GTask* task = static_cast<GTask*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
    {
        endPrompt(task, nullptr,
                  g_error_new(SECRET_ERROR, SECRET_ERROR_PROTOCOL, "the keyring's prompt ended with a bad signal"));
        return;
    }
    gboolean dismissed = FALSE;
    GVariant* result = nullptr;
    g_variant_get(parameters, "(bv)", &dismissed, &result);
    const GVariantType* expected = runOf(task)->expected;
    if (dismissed)
    {
        g_variant_unref(result);
        judgeDismissal(task);
    }
    else if (expected && !g_variant_is_of_type(result, expected))
    {
        g_variant_unref(result);
        endPrompt(task, nullptr,
                  g_error_new(SECRET_ERROR, SECRET_ERROR_PROTOCOL, "the keyring's prompt answered with a result of "
                                                                   "the wrong type"));
    }
    else
        endPrompt(task, result, nullptr);
}

GError* serviceLeftError()
{
    return g_error_new(G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER,
                       "the keyring's service left the bus while its prompt was open");
}

// The bus says the prompt's service has left it (its daemon died, say):
// nobody is left to complete the prompt.
void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer data)
{
    const gchar* newOwner = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
        g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
    if (newOwner && !*newOwner)
        endPrompt(static_cast<GTask*>(data), nullptr, serviceLeftError());
}

// A prompter took its name while the prompt was open, or left it.
void onPrompterOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data)
{
    const gchar* newOwner = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
        g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
    if (!newOwner)
        return;
    PromptRun* run = runOf(static_cast<GTask*>(data));
    run->prompterSeen = run->prompterSeen || *newOwner;
    run->prompterLeft = !*newOwner;
}

// The owner of a well-known name, from the bus's answer to GetNameOwner;
// empty when it has none.
std::string ownerIn(GObject* connection, GAsyncResult* result)
{
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    if (!reply)
        return std::string();
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    const std::string unique = owner ? owner : "";
    g_variant_unref(reply);
    return unique;
}

void askNameOwner(GTask* task, const char* name, GAsyncReadyCallback done)
{
    g_dbus_connection_call(runOf(task)->connection, kBusDaemonName, "/org/freedesktop/DBus", kBusDaemonName,
                           "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                           -1, nullptr, done, g_object_ref(task));
}

// Asks the service to show the prompt. Not cancelled with the call: a
// cancellation leaves the prompt to the service and its person, whether or
// not the service has shown it yet.
void showPrompt(GTask* task)
{
    PromptRun* run = runOf(task);
    if (run->ended)
        return;
    run->asked = g_get_monotonic_time();
    g_dbus_connection_call(run->connection, run->owner.c_str(), run->path.c_str(), kPromptInterfaceName, "Prompt",
                           g_variant_new("(s)", ""), G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           nullptr, onPromptShown, g_object_ref(task));
}

void onPrompterOwner(GObject* connection, GAsyncResult* result, gpointer data)
{
    GTask* task = static_cast<GTask*>(data);
    if (!ownerIn(connection, result).empty())
        runOf(task)->prompterSeen = true;
    showPrompt(task);
    g_object_unref(task);
}

void onKeyringNameOwner(GObject* connection, GAsyncResult* result, gpointer data)
{
    GTask* task = static_cast<GTask*>(data);
    PromptRun* run = runOf(task);
    run->throughPrompter = ownerIn(connection, result) == run->owner;
    if (run->throughPrompter && !run->ended)
        askNameOwner(task, kSystemPrompterName, onPrompterOwner);
    else
        showPrompt(task);
    g_object_unref(task);
}

// The call was cancelled (the store is going): the call ends at once, and
// the prompt is left to its person, who may still answer it at the keyring.
// It is not dismissed: gnome-keyring aborts when a caller dismisses its open
// unlock prompt, and every program on the desktop loses its keyring with it.
gboolean onPromptCancelled(gpointer data)
{
    GTask* task = static_cast<GTask*>(data);
    if (!runOf(task)->ended)
        endPrompt(task, nullptr,
                  g_error_new(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the keyring's prompt was left to its person"));
    return G_SOURCE_REMOVE;
}

// Told on whichever thread cancels the call: the prompt ends in its own
// context.
void onCallCancelled(GCancellable*, gpointer data)
{
    GTask* task = static_cast<GTask*>(data);
    GSource* idle = g_idle_source_new();
    g_source_set_callback(idle, onPromptCancelled, g_object_ref(task), g_object_unref);
    g_source_attach(idle, runOf(task)->context);
    g_source_unref(idle);
}

void startPrompt(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType,
                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data)
{
    GTask* task = g_task_new(self, cancellable, callback, data);
    auto* run = new PromptRun;
    g_task_set_task_data(task, run, [](gpointer run) { delete static_cast<PromptRun*>(run); });
    GDBusProxy* proxy = G_DBUS_PROXY(prompt);
    run->connection = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy)));
    run->path = g_dbus_proxy_get_object_path(proxy);
    run->expected = returnType ? g_variant_type_copy(returnType) : nullptr;
    // The service that answered the call that gave the prompt's path: a
    // service opened at a unique bus name gives its objects that name. One
    // opened at the well-known name is known only by whoever owns it now.
    const gchar* name = g_dbus_proxy_get_name(proxy);
    gchar* owner = name && name[0] == ':' ? g_strdup(name) : g_dbus_proxy_get_name_owner(G_DBUS_PROXY(self));
    if (!owner)
    {
        endPrompt(task, nullptr, serviceLeftError());
        g_object_unref(task);
        return;
    }
    run->owner = owner;
    g_free(owner);

    // Both in place before the Prompt call: the bus then tells of a service
    // that leaves once the call has reached it, and answers the call with
    // an error when it has left already.
    run->ownerSubscription = g_dbus_connection_signal_subscribe(
        run->connection, kBusDaemonName, kBusDaemonName, "NameOwnerChanged", "/org/freedesktop/DBus",
        run->owner.c_str(), G_DBUS_SIGNAL_FLAGS_NONE, onOwnerChanged, g_object_ref(task), g_object_unref);
    run->completedSubscription = g_dbus_connection_signal_subscribe(
        run->connection, run->owner.c_str(), kPromptInterfaceName, "Completed", run->path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onPromptCompleted, g_object_ref(task), g_object_unref);
    if (cancellable)
    {
        run->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
        run->context = g_main_context_ref_thread_default();
        run->cancelHandler = g_cancellable_connect(cancellable, G_CALLBACK(onCallCancelled), g_object_ref(task),
                                                   g_object_unref);
    }
    // Whether the service shows its prompts through a prompter, and whether
    // one is there, before the prompt is shown; the watch above, in place
    // first, tells of one that comes after.
    run->prompterSubscription = g_dbus_connection_signal_subscribe(
        run->connection, kBusDaemonName, kBusDaemonName, "NameOwnerChanged", "/org/freedesktop/DBus",
        kSystemPrompterName, G_DBUS_SIGNAL_FLAGS_NONE, onPrompterOwnerChanged, g_object_ref(task), g_object_unref);
    askNameOwner(task, kGnomeKeyringName, onKeyringNameOwner);
    g_object_unref(task);
}

GVariant* finishPrompt(SecretService*, GAsyncResult* result, GError** error)
{
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void initPromptingServiceClass(gpointer klass, gpointer)
{
    SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
    service->prompt_async = startPrompt;
    service->prompt_finish = finishPrompt;
}

} // namespace

GType promptingSecretServiceType()
{
    static const GType type = g_type_register_static_simple(
        SECRET_TYPE_SERVICE, "KilnPromptingSecretService", sizeof(PromptingServiceClass), initPromptingServiceClass,
        sizeof(PromptingService), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

PromptTime promptTimeOf(SecretService* service)
{
    if (!service || !G_TYPE_CHECK_INSTANCE_TYPE(service, promptingSecretServiceType()))
        return PromptTime{false, 0, 0, 0, ""};
    const auto* prompting = reinterpret_cast<const PromptingService*>(service);
    return PromptTime{prompting->promptsOpen > 0, prompting->lastPromptClosed, prompting->promptsDismissed,
                      prompting->promptsEndedByKeyring,
                      prompting->lastUnseenReason ? prompting->lastUnseenReason : ""};
}

} // namespace kiln
