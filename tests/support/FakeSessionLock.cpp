/*
 * Puts a lock-state service on the test's bus and answers the questions sent to it from a message
 * filter rather than from registered D-Bus objects. The constructor connects, installs the filter
 * and then requests the name that placeOf pairs with the chosen desktop; the filter passes each
 * incoming method call to answer and sends back what it returns. The test's thread and GDBus's
 * worker share the lock flag, the silent flag and the question count, which are atomics for that
 * reason.
 */
#include "support/FakeSessionLock.h"

#include "support/FakeSecretService.h"

namespace kiln {
namespace testing {

namespace {

struct Place
{
    const char* name;
    const char* path;
};

Place placeOf(FakeSessionLock::Desktop desktop)
{
    switch (desktop)
    {
    case FakeSessionLock::Desktop::GnomeScreenSaver:
        return {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"};
    case FakeSessionLock::Desktop::FreedesktopScreenSaver:
        return {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"};
    case FakeSessionLock::Desktop::Logind:
        break;
    }
    return {"org.freedesktop.login1", "/org/freedesktop/login1/session/auto"};
}

} // namespace

FakeSessionLock::FakeSessionLock(Desktop desktop)
    : _desktop(desktop)
{
    _connection = FakeSecretService::connectToTheSessionBus(&_failure);
    if (!_connection)
        return;
    // The filter goes in before the name is requested, so a client that calls as soon as the name
    // appears is already answered.
    g_dbus_connection_add_filter(_connection, &FakeSessionLock::filter, this, nullptr);
    GError* error = nullptr;
    // Flag 4: do not queue; 1 answers that the name is the caller's.
    GVariant* reply = g_dbus_connection_call_sync(
        _connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", placeOf(desktop).name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &error);
    guint32 result = 0;
    if (reply)
    {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    // The result stays 0 when the call itself failed, and then error has the reason. A name that
    // is already owned gives 3 with no error, hence the fixed text.
    if (result != 1)
        _failure = error ? error->message : "the bus name was not granted";
    g_clear_error(&error);
}

FakeSessionLock::~FakeSessionLock()
{
    if (!_connection)
        return;
    g_dbus_connection_close_sync(_connection, nullptr, nullptr);
    g_object_unref(_connection);
}

// Runs on GDBus's worker thread for every message of the connection.
GDBusMessage* FakeSessionLock::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self)
{
    // Outgoing replies and the bus's answer to RequestName pass through here too, and must go on
    // untouched.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    auto* lock = static_cast<FakeSessionLock*>(self);
    if (GDBusMessage* reply = lock->answer(message))
    {
        g_dbus_connection_send_message(lock->_connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
    }
    // The filter owns the message; returning null after releasing it keeps GDBus from handling the
    // call and replying itself.
    g_object_unref(message);
    return nullptr;
}

GDBusMessage* FakeSessionLock::answer(GDBusMessage* call)
{
    const char* member = g_dbus_message_get_member(call);
    const char* path = g_dbus_message_get_path(call);
    const std::string method = member ? member : "";
    if (!path || std::string(path) != placeOf(_desktop).path)
        return g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.UnknownObject", "No such object");
    // Counted before the silent check, so unanswered questions count too, while calls to another
    // path do not.
    ++_questions;
    if (_silent)
        return nullptr;
    if (_desktop != Desktop::Logind && method == "GetActive")
    {
        GDBusMessage* reply = g_dbus_message_new_method_reply(call);
        g_dbus_message_set_body(reply, g_variant_new("(b)", static_cast<gboolean>(_locked.load())));
        return reply;
    }
    if (_desktop == Desktop::Logind && method == "Get")
    {
        GDBusMessage* reply = g_dbus_message_new_method_reply(call);
        // A property's Get reply wraps its value in a variant, unlike the bare boolean of
        // GetActive.
        g_dbus_message_set_body(reply, g_variant_new("(v)", g_variant_new_boolean(_locked.load())));
        return reply;
    }
    return g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.UnknownMethod", "No method %s",
                                           method.c_str());
}

} // namespace testing
} // namespace kiln
