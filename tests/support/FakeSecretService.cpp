/*
 * Answers the Secret Service D-Bus protocol from memory, so that client code can be tested against
 * a keyring that is locked, missing, slow to load, silent or refusing. A filter on the service's
 * own connection counts each incoming method call and hands it to answer(), which routes it by
 * interface and object path and builds the reply under _mutex. Test threads set up and inspect the
 * same state through the public methods, while a clock thread dismisses prompts and loads the
 * delayed file when they fall due. The condition variable _changed connects the three, so a change
 * somebody waits for must notify it.
 */
#include "support/FakeSecretService.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace kiln {
namespace testing {

namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
// An item's path is this stem, its keyring's name, a slash and a number, as in
// /org/freedesktop/secrets/collection/login/3. keyringOf() reads the name back from there, so
// items carry no separate keyring field.
constexpr const char* kCollectionStem = "/org/freedesktop/secrets/collection/";
// The collection under its alias, as clients that store "to the default
// collection" address it.
constexpr const char* kAliasPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kSessionPathStem = "/org/freedesktop/secrets/session/s";
constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kPromptPathStem = "/org/freedesktop/secrets/prompt/p";
// The path D-Bus uses for "no object": no prompt needed, no collection.
constexpr const char* kNoObject = "/";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// The keys a client uses in CreateItem's properties carry the interface name; propertiesOf()
// answers with the short names, "Label" and "Attributes".
constexpr const char* kLabelProperty = "org.freedesktop.Secret.Item.Label";
constexpr const char* kAttributesProperty = "org.freedesktop.Secret.Item.Attributes";
constexpr const char* kSchemaAttribute = "xdg:schema";

// Bounds the waits below, so that a test whose event does not come gets false back instead of
// hanging.
constexpr std::chrono::seconds kWaitLimit(60);

// Takes over a floating body, so callers pass freshly built variants without releasing them; a
// null body makes an empty reply. The caller owns the returned message, which filter() releases
// after sending.
GDBusMessage* replyWith(GDBusMessage* call, GVariant* body)
{
    GDBusMessage* reply = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(reply, body);
    return reply;
}

// The text goes through "%s" because the GLib call takes a printf format, and a percent sign in a
// path or method name would otherwise be read as a directive.
GDBusMessage* errorReply(GDBusMessage* call, const char* name, const std::string& message)
{
    return g_dbus_message_new_method_error(call, name, "%s", message.c_str());
}

// The type is spelled out so that an empty list still makes a valid array. The result is floating:
// the g_variant_new() or builder call it is passed to takes it over.
GVariant* objectPaths(const std::vector<std::string>& paths)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const std::string& path : paths)
        g_variant_builder_add(&builder, "o", path.c_str());
    return g_variant_builder_end(&builder);
}

// "&o" lends pointers into the array, and the strings are copied here, so the result stays usable
// after the caller releases the array.
std::vector<std::string> pathsIn(GVariant* array)
{
    std::vector<std::string> paths;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iter, "&o", &path))
        paths.push_back(path);
    return paths;
}

// Copies the borrowed strings as pathsIn() does. If a key occurs twice, the last value wins.
std::map<std::string, std::string> attributesIn(GVariant* dictionary)
{
    std::map<std::string, std::string> attributes;
    GVariantIter iter;
    g_variant_iter_init(&iter, dictionary);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
        attributes[key] = value;
    return attributes;
}

GVariant* attributesVariant(const std::map<std::string, std::string>& attributes)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto& attribute : attributes)
        g_variant_builder_add(&builder, "{ss}", attribute.first.c_str(), attribute.second.c_str());
    return g_variant_builder_end(&builder);
}

// Must hold before a body is unpacked: a message without arguments has a null body, and GLib's
// getters need a format that fits the value's type.
bool bodyIs(GVariant* body, const char* type)
{
    return body && g_variant_is_of_type(body, G_VARIANT_TYPE(type));
}

GDBusMessage* unknownMethod(GDBusMessage* call, const std::string& method)
{
    return errorReply(call, "org.freedesktop.DBus.Error.UnknownMethod", "No method " + method);
}

GDBusMessage* noSuchObject(GDBusMessage* call, const std::string& path)
{
    return errorReply(call, "org.freedesktop.Secret.Error.NoSuchObject", "No object at " + path);
}

GDBusMessage* lockedError(GDBusMessage* call)
{
    return errorReply(call, "org.freedesktop.Secret.Error.IsLocked", "The collection is locked");
}

GDBusMessage* noSession(GDBusMessage* call, const std::string& session)
{
    return errorReply(call, "org.freedesktop.Secret.Error.NoSession", "No session " + session);
}

// The bus fills in the sender's unique name, which is what sessions are bound to; a message
// without one yields an empty string instead of a null pointer.
std::string senderOf(GDBusMessage* message)
{
    const char* sender = g_dbus_message_get_sender(message);
    return sender ? sender : "";
}

} // namespace

// Opens a connection of its own instead of the shared one from g_bus_get_sync(), which a client in
// the same process may be using: service and client need separate unique names, and closing one
// must not close the other. The caller owns the result; on null, *failure says why.
GDBusConnection* FakeSecretService::connectToTheSessionBus(std::string* failure)
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* connection =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    g_free(address);
    if (!connection)
        *failure = error ? error->message : "no connection";
    g_clear_error(&error);
    return connection;
}

// Alone takes the name or fails, Successor may also wait in the bus's queue for it, and Later
// leaves it to takeName(). Without a connection the constructor stops early, and no clock thread
// is started.
FakeSecretService::FakeSecretService(Behaviour behaviour, NameRequest request)
    : _behaviour(behaviour)
    , _locked(behaviour == Behaviour::LockedForGood)
{
    _connection = connectToTheSessionBus(&_failure);
    if (!_connection)
        return;
    GError* error = nullptr;
    // Installed before the name is requested, so that the first call sent to the name already
    // finds the filter, and so does the signal that grants it.
    g_dbus_connection_add_filter(_connection, &FakeSecretService::filter, this, nullptr);
    if (request == NameRequest::Later)
    {
        _clock = std::thread([this] { runClock(); });
        return;
    }
    // Flag 4: do not queue. The reply says 1 when the name is ours, 2 when
    // this service is in its queue.
    const guint32 flags = request == NameRequest::Alone ? 4u : 0u;
    GVariant* reply = g_dbus_connection_call_sync(
        _connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kBusName, flags), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (reply)
    {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    // A queued Successor is no failure: it owns nothing yet, and noteNameChange() records the
    // moment the name passes to it.
    if (result != 1 && !(result == 2 && request == NameRequest::Successor))
        _failure = error ? error->message : "the bus name was not granted";
    g_clear_error(&error);
    if (result == 1)
    {
        // Nobody needs notifying here: the clock thread starts below and reads the time then.
        std::lock_guard<std::mutex> lock(_mutex);
        _ownsName = true;
        _nameTakenAt = Clock::now();
    }
    _clock = std::thread([this] { runClock(); });
}

// The clock thread goes first, because completing a prompt emits a signal on _connection; only
// when it has ended are the connections closed and released.
FakeSecretService::~FakeSecretService()
{
    {
        // The lock ends with this block, before the join: runClock() needs the mutex to wake up,
        // see _stopping and return.
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        _changed.notify_all();
    }
    if (_clock.joinable())
        _clock.join();
    if (_prompter)
    {
        g_dbus_connection_close_sync(_prompter, nullptr, nullptr);
        g_object_unref(_prompter);
    }
    if (!_connection)
        return;
    g_dbus_connection_close_sync(_connection, nullptr, nullptr);
    g_object_unref(_connection);
}

// Succeeds only when the name is newly granted. Asking again for a name the connection already
// owns brings another reply code and so counts as a failure, with the reason left in _failure.
bool FakeSecretService::requestName(GDBusConnection* connection, const char* name)
{
    GError* error = nullptr;
    // Flag 4: do not queue; 1 answers that the name is the caller's.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (reply)
    {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    if (result != 1)
        _failure = std::string(name) + ": " + (error ? error->message : "the bus name was not granted");
    g_clear_error(&error);
    return result == 1;
}

bool FakeSecretService::takeName()
{
    if (!_connection || !requestName(_connection, kBusName))
        return false;
    // Locked only after the bus has replied. The filter takes the same mutex on the thread that
    // also receives the reply, so a signal or call arriving first would block that thread, and the
    // synchronous call would wait for a reply nobody could read.
    std::lock_guard<std::mutex> lock(_mutex);
    _ownsName = true;
    _nameTakenAt = Clock::now();
    // Wakes waitForName(), and the clock thread, whose file delay can only be reckoned once the
    // name is taken.
    _changed.notify_all();
    return true;
}

// With prompterRuns false only the first name is taken and _prompter stays null, which makes
// answerPromptCall() end prompts at once as dismissed. The mode is switched on last, so a name
// that was refused leaves prompts as they were.
bool FakeSecretService::showPromptsThroughPrompter(bool prompterRuns)
{
    if (!_connection || !requestName(_connection, "org.gnome.keyring"))
        return false;
    if (prompterRuns)
    {
        // The prompter gets its own connection so that stopPrompter() can take it off the bus
        // while the service stays.
        _prompter = connectToTheSessionBus(&_failure);
        if (!_prompter || !requestName(_prompter, "org.gnome.keyring.SystemPrompter"))
            return false;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _throughPrompter = true;
    return true;
}

void FakeSecretService::lockKeyring()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _locked = true;
}

// Takes the login keyring's items along with it; items of other keyrings stay. From then on
// ReadAlias answers "/" until a completed CreateCollection prompt brings the collection back.
void FakeSecretService::removeKeyring()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _hasCollection = false;
    _items.erase(std::remove_if(_items.begin(), _items.end(),
                                [this](const StoredItem& item) { return keyringOf(item.path) == "login"; }),
                 _items.end());
}

// One counter numbers the items of all keyrings, so a deleted item's path is not handed out again.
// A keyring not named in addKeyring() counts as unlocked, and its items can be found, but it is
// not listed among the collections.
void FakeSecretService::addItem(const Item& item, const std::string& keyring)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _items.push_back({kCollectionStem + keyring + "/" + std::to_string(_nextItem++), "", item});
}

std::vector<FakeSecretService::Item> FakeSecretService::items(const std::string& keyring)
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Item> items;
    for (const StoredItem& stored : _items)
    {
        if (keyringOf(stored.path) == keyring)
            items.push_back(stored.item);
    }
    return items;
}

// Adding a name again only replaces its lock state. "login" does not belong here: its state is
// kept in _locked and _hasCollection.
void FakeSecretService::addKeyring(const std::string& name, bool locked)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _otherKeyrings[name] = locked;
}

// The delay runs from the moment the name was taken, not from this call: with a delay of 500 ms
// and a name taken 800 ms ago, the clock thread loads the file at once. Before the name is taken
// the file just waits.
void FakeSecretService::loadFileAfterTakingName(const std::vector<Item>& file, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _file = file;
    _fileDelay = delay;
    _fileWaits = true;
    _changed.notify_all();
}

bool FakeSecretService::waitForFileLoaded()
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, kWaitLimit, [this] { return !_fileWaits; });
}

// CreateItem goes on reporting success with a fresh path, but stores nothing, so a client finds
// out only by reading back.
void FakeSecretService::forgetWrites()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _forgetsWrites = true;
}

// For ".../collection/login/3" the stem is 36 characters long and the next slash is at 41, so 5
// characters, "login", are cut out. A collection's own path has no further slash; the count is
// then huge and substr() stops at the end. Paths outside the stem, the alias among them, count as
// "login".
std::string FakeSecretService::keyringOf(const std::string& path) const
{
    const std::string stem = kCollectionStem;
    if (path.compare(0, stem.size(), stem) != 0)
        return "login";
    return path.substr(stem.size(), path.find('/', stem.size()) - stem.size());
}

// A keyring that was never added counts as unlocked.
bool FakeSecretService::isLockedKeyring(const std::string& keyring) const
{
    if (keyring == "login")
        return _locked;
    const auto found = _otherKeyrings.find(keyring);
    return found != _otherKeyrings.end() && found->second;
}

bool FakeSecretService::isLockedItem(const StoredItem& item) const
{
    return isLockedKeyring(keyringOf(item.path));
}

// Sleeps until the earliest deadline among the open prompts and the waiting file. The mutex is
// held except while waiting, so the work below can use the state directly and must call only
// functions that do not lock.
void FakeSecretService::runClock()
{
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_stopping)
    {
        Clock::time_point next = Clock::time_point::max();
        for (const Prompt& prompt : _prompts)
            next = std::min(next, prompt.dismissedAt);
        // The largest time point stands for "no deadline". It is tested before the delay is added,
        // because adding to it would overflow.
        const Clock::time_point fileDue =
            _fileWaits && _nameTakenAt != Clock::time_point::max() ? _nameTakenAt + _fileDelay : Clock::time_point::max();
        next = std::min(next, fileDue);
        if (Clock::now() < next)
        {
            // Without a deadline the thread waits for a notification alone, instead of passing the
            // largest time point to wait_until().
            if (next == Clock::time_point::max())
                _changed.wait(lock);
            else
                _changed.wait_until(lock, next);
            // Starts over after waking, since the state may have changed meanwhile: a prompt
            // answered, a nearer deadline added, or the service stopping.
            continue;
        }
        // Handles one prompt a round, because completeLocked() erases from _prompts and so
        // invalidates the iterator. If two are due, the second is still in the list, and the next
        // round finds its deadline passed without sleeping.
        auto due = std::find_if(_prompts.begin(), _prompts.end(),
                                [](const Prompt& prompt) { return prompt.dismissedAt <= Clock::now(); });
        if (due != _prompts.end())
            completeLocked(*due, true);
        if (fileDue <= Clock::now())
        {
            for (const Item& fromFile : _file)
            {
                // The file wins over what a client stored before it was loaded: if a login item
                // has the same attributes, its secret is overwritten while its path and label
                // stay. Entries without such a match are added as new items.
                auto same = std::find_if(_items.begin(), _items.end(), [&](const StoredItem& item) {
                    return keyringOf(item.path) == "login" && item.item.attributes == fromFile.attributes;
                });
                if (same != _items.end())
                    same->item.secret = fromFile.secret;
                else
                    _items.push_back({std::string(kCollectionPath) + "/" + std::to_string(_nextItem++), "", fromFile});
            }
            _fileWaits = false;
            _changed.notify_all();
        }
    }
}

bool FakeSecretService::isLocked()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _locked;
}

// Read when a client calls Prompt, so it does not change the course of a prompt already shown.
void FakeSecretService::setPromptAnswer(PromptAnswer answer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _promptAnswer = answer;
}

// Sees only prompts that are still open. With Accept or DismissAtOnce a prompt is shown and erased
// under one lock, so a waiter does not catch it; calls("Prompt") tells of those.
bool FakeSecretService::waitForPrompt()
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, kWaitLimit, [this] {
        return std::any_of(_prompts.begin(), _prompts.end(), [](const Prompt& prompt) { return prompt.shown; });
    });
}

std::chrono::steady_clock::time_point FakeSecretService::nameTakenAt()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _nameTakenAt;
}

bool FakeSecretService::answerPrompt()
{
    return completeHeld(false);
}

bool FakeSecretService::dismissPrompt()
{
    return completeHeld(true);
}

// Takes the first prompt that has been shown. One that was opened, but whose Prompt method the
// client has not called yet, does not count, and the result is then false.
bool FakeSecretService::completeHeld(bool dismissed)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto held = std::find_if(_prompts.begin(), _prompts.end(), [](const Prompt& prompt) { return prompt.shown; });
    if (held == _prompts.end())
        return false;
    completeLocked(*held, dismissed);
    return true;
}

int FakeSecretService::calls()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _allCalls;
}

int FakeSecretService::calls(const std::string& method)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _calls.find(method);
    return found == _calls.end() ? 0 : found->second;
}

// Satisfied by the constructor, by takeName() or by the bus's NameAcquired signal; the last is how
// a queued Successor gets here.
bool FakeSecretService::waitForName()
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, kWaitLimit, [this] { return _ownsName; });
}

// The closed connection stays in _connection, and the destructor releases it.
void FakeSecretService::leaveBus()
{
    if (_connection)
        closeAndWait(_connection);
}

// _prompter stays set, so later prompts still count as shown and are not ended at once as they are
// when no prompter was ever started.
void FakeSecretService::stopPrompter()
{
    if (_prompter)
        closeAndWait(_prompter);
}

void FakeSecretService::closeAndWait(GDBusConnection* connection)
{
    // Copied before closing, since the string belongs to the connection and the loop below still
    // asks the bus for it.
    const char* name = g_dbus_connection_get_unique_name(connection);
    const std::string unique = name ? name : "";
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    // The bus daemon sees the socket close in its own time; until it has,
    // it still names the connection as an owner, and a call made then would
    // still be sent there. Once this returns, the bus says it has left.
    std::string failure;
    // The closed connection can no longer ask the bus anything, so a short-lived second one does.
    GDBusConnection* watcher = connectToTheSessionBus(&failure);
    if (!watcher)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // While a connection is on the bus, its unique name is its own owner and the call
        // succeeds; once it has left, the bus answers with an error, the reply is null and the
        // loop ends.
        GVariant* reply = g_dbus_connection_call_sync(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetNameOwner",
                                                      g_variant_new("(s)", unique.c_str()), G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!reply)
            break;
        g_variant_unref(reply);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    g_dbus_connection_close_sync(watcher, nullptr, nullptr);
    g_object_unref(watcher);
}

// The mutex is taken only after the bus call, for the reason given in takeName(). _nameTakenAt is
// kept, so a file still waiting stays due at its old time.
void FakeSecretService::releaseName()
{
    GVariant* reply = g_dbus_connection_call_sync(_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", kBusName),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
    std::lock_guard<std::mutex> lock(_mutex);
    _ownsName = false;
}

// Calls of this method are still counted but get no reply, so a test can wait until the client is
// blocked in one with waitForCalls().
void FakeSecretService::holdCalls(const std::string& method)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _heldMethods.push_back(method);
}

// Counts from the start of the service, not from this call, so calls that have already arrived
// satisfy it. An empty method name means calls of any method.
bool FakeSecretService::waitForCalls(const std::string& method, int count)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, kWaitLimit, [&] {
        if (method.empty())
            return _allCalls >= count;
        auto found = _calls.find(method);
        return found != _calls.end() && found->second >= count;
    });
}

// Runs before the answer is worked out, so calls that are held or silently dropped count too. For
// the same reason a test woken by it cannot assume that the reply has been sent.
void FakeSecretService::countCall(const std::string& method)
{
    std::lock_guard<std::mutex> lock(_mutex);
    ++_allCalls;
    ++_calls[method];
    _changed.notify_all();
}

// Runs on GDBus's worker thread for every message of the connection; the
// calls are answered here and go no further.
GDBusMessage* FakeSecretService::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self)
{
    auto* service = static_cast<FakeSecretService*>(self);
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL)
        service->noteNameChange(message);
    // Outgoing messages, signals and replies must pass on unchanged: the synchronous calls this
    // connection makes to the bus wait for their replies by this way.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    const char* member = g_dbus_message_get_member(message);
    service->countCall(member ? member : "");
    // Null means that nothing is left to send: the call is held or ignored, or, for Prompt, its
    // reply has already gone out.
    if (GDBusMessage* reply = service->answer(message))
    {
        g_dbus_connection_send_message(service->_connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                       nullptr);
        g_object_unref(reply);
    }
    // A filter owns the message it is given. Returning null drops it, so it has to be released
    // here, and GDBus does not add an error reply of its own for an unknown object.
    g_object_unref(message);
    return nullptr;
}

// The bus tells the service when the name becomes its own, or stops being.
void FakeSecretService::noteNameChange(GDBusMessage* signal)
{
    const char* member = g_dbus_message_get_member(signal);
    GVariant* body = g_dbus_message_get_body(signal);
    // Name changes are announced by the bus itself, so the same signal from another sender is
    // ignored, as is one with a different body.
    if (senderOf(signal) != "org.freedesktop.DBus" || !member || !bodyIs(body, "(s)"))
        return;
    const gchar* name = nullptr;
    g_variant_get(body, "(&s)", &name);
    const std::string signalName = member;
    if (std::string(name) != kBusName || (signalName != "NameAcquired" && signalName != "NameLost"))
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    _ownsName = signalName == "NameAcquired";
    // Fills in the time only if none is recorded yet, so getting the name back by way of the queue
    // does not restart the file's delay.
    if (_ownsName && _nameTakenAt == Clock::time_point::max())
        _nameTakenAt = Clock::now();
    _changed.notify_all();
}

// Only sessions without encryption: a client asking for another kind is
// told so and asks for this one.
GDBusMessage* FakeSecretService::openSession(GDBusMessage* call, GVariant* body)
{
    // Stays empty when the body has another shape, and the call is then refused like an unknown
    // algorithm.
    const gchar* algorithm = "";
    if (bodyIs(body, "(sv)"))
        g_variant_get_child(body, 0, "&s", &algorithm);
    if (std::string(algorithm) != "plain")
        return errorReply(call, "org.freedesktop.DBus.Error.NotSupported", "Only plain sessions");
    const std::string path = kSessionPathStem + std::to_string(_nextSession++);
    // The session belongs to the connection that opened it; sessionIsOpen() compares the sender on
    // later calls, so another client cannot use the path.
    _sessions[path] = senderOf(call);
    return replyWith(call, g_variant_new("(vo)", g_variant_new_string(""), path.c_str()));
}

bool FakeSecretService::sessionIsOpen(GDBusMessage* call, const std::string& session) const
{
    auto found = _sessions.find(session);
    return found != _sessions.end() && found->second == senderOf(call);
}

// Runs on the worker thread and returns a reply for filter() to send, or null for none. The order
// counts: property calls come first because they apply to the service, collections and items
// alike, and items come last because they are looked up by their exact path.
GDBusMessage* FakeSecretService::answer(GDBusMessage* call)
{
    if (_behaviour == Behaviour::Silent)
        return nullptr;
    const char* member = g_dbus_message_get_member(call);
    const char* interface = g_dbus_message_get_interface(call);
    const char* objectPath = g_dbus_message_get_path(call);
    const std::string method = member ? member : "";
    const std::string path = objectPath ? objectPath : "";
    GVariant* body = g_dbus_message_get_body(call);

    // Held until the reply is built, so a call sees one consistent state. The functions called
    // from here rely on it and must not lock again, since std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(_mutex);
    if (std::find(_heldMethods.begin(), _heldMethods.end(), method) != _heldMethods.end())
        return nullptr;
    if (_behaviour == Behaviour::Refusing)
        return answerRefusing(call, method, body, path);
    // The interface is optional in a D-Bus method call, hence the null check.
    if (interface && std::string(interface) == kPropertiesInterface)
        return answerProperties(call, method, body, path);
    if (path == kServicePath)
        return answerService(call, method, body);
    // Only the login collection takes collection methods. When it is gone, and for other keyrings'
    // collection paths, the call falls through to the NoSuchObject error.
    if ((path == kCollectionPath || path == kAliasPath) && _hasCollection)
        return answerCollection(call, method, body);
    if (path.compare(0, std::string(kPromptPathStem).size(), kPromptPathStem) == 0)
        return answerPromptCall(call, method, path);
    if (StoredItem* item = findItem(path))
        return answerItem(call, method, body, *item);
    return noSuchObject(call, path);
}

// Lets a client open a session, read the alias and search, all without an error, and then refuses
// whatever it tries next. The error names the login collection whichever path was called.
GDBusMessage* FakeSecretService::answerRefusing(GDBusMessage* call, const std::string& method, GVariant* body,
                                                const std::string& path)
{
    if (method == "OpenSession")
        return openSession(call, body);
    if (path == kServicePath && method == "GetAll")
        return replyWith(call, g_variant_new_parsed("({'Collections': <@ao []>},)"));
    if (method == "ReadAlias")
        return replyWith(call, g_variant_new("(o)", kCollectionPath));
    if (method == "SearchItems")
        return replyWith(call, g_variant_new_parsed("(@ao [], @ao [])"));
    return errorReply(call, "org.freedesktop.DBus.Error.UnknownMethod",
                      std::string("Object does not exist at path \u201c") + kCollectionPath + "\u201d");
}

GDBusMessage* FakeSecretService::answerService(GDBusMessage* call, const std::string& method, GVariant* body)
{
    if (method == "OpenSession")
        return openSession(call, body);
    // The alias name is not looked at: each one leads to the login collection, or to "/" while
    // there is none.
    if (method == "ReadAlias")
        return replyWith(call, g_variant_new("(o)", _hasCollection ? kCollectionPath : kNoObject));
    if (method == "SetAlias")
        return replyWith(call, nullptr);
    // Covers all keyrings and sorts the hits by the lock state of the keyring each item is in; the
    // reply lists the unlocked ones first.
    if (method == "SearchItems" && bodyIs(body, "(a{ss})"))
    {
        GVariant* query = g_variant_get_child_value(body, 0);
        std::vector<std::string> unlocked;
        std::vector<std::string> locked;
        for (const StoredItem& item : _items)
        {
            if (!matches(item, query))
                continue;
            (isLockedItem(item) ? locked : unlocked).push_back(item.path);
        }
        g_variant_unref(query);
        return replyWith(call, g_variant_new("(@ao@ao)", objectPaths(unlocked), objectPaths(locked)));
    }
    if ((method == "Unlock" || method == "Lock") && bodyIs(body, "(ao)"))
    {
        GVariant* array = g_variant_get_child_value(body, 0);
        std::vector<std::string> objects = pathsIn(array);
        g_variant_unref(array);
        if (method == "Lock")
            _locked = true;
        // Objects may be collections or items, since keyringOf() reads the keyring from either.
        // One locked object holds back the whole list: given one locked and one unlocked path, the
        // reply names neither, and both come in the prompt's result once it is accepted.
        const bool anyLocked = std::any_of(objects.begin(), objects.end(),
                                           [this](const std::string& object) { return isLockedKeyring(keyringOf(object)); });
        if (method == "Lock" || !anyLocked)
        {
            GVariant* unlocked = objectPaths(objects);
            return replyWith(call, g_variant_new("(@ao@o)", unlocked, g_variant_new_object_path(kNoObject)));
        }
        // Nothing unlocked at once; the person decides, if there is a prompt.
        const std::string prompt = _behaviour == Behaviour::LockedForGood
                                       ? kNoObject
                                       : openPrompt(Prompt::Effect::Unlock, std::move(objects));
        // The "/" sent under LockedForGood leaves the client with nothing unlocked and no prompt
        // to call, so it has no way forward.
        return replyWith(call, g_variant_new("(@ao@o)", objectPaths({}), g_variant_new_object_path(prompt.c_str())));
    }
    if (method == "GetSecrets" && bodyIs(body, "(aoo)"))
    {
        const gchar* session = nullptr;
        g_variant_get_child(body, 1, "&o", &session);
        // Checked before any item is looked up, so a wrong session is an error even for an empty
        // list.
        if (!sessionIsOpen(call, session))
            return noSession(call, session);
        GVariant* array = g_variant_get_child_value(body, 0);
        GVariantBuilder secrets;
        g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
        for (const std::string& path : pathsIn(array))
        {
            StoredItem* item = findItem(path);
            // Unknown and locked items are left out instead of failing the call, so a client must
            // check which paths came back.
            if (item && !isLockedItem(*item))
                g_variant_builder_add(&secrets, "{o@(oayays)}", path.c_str(), secretOf(*item, session));
        }
        g_variant_unref(array);
        return replyWith(call, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&secrets)));
    }
    // Nothing is created yet: "/" in place of the collection tells the client to call the prompt,
    // and completeLocked() makes the collection when that is accepted. The properties and alias in
    // the body are not read.
    if (method == "CreateCollection")
    {
        const std::string prompt = openPrompt(Prompt::Effect::Create, {});
        return replyWith(call, g_variant_new("(oo)", kNoObject, prompt.c_str()));
    }
    return unknownMethod(call, method);
}

// Serves the login collection under both its own path and its alias, which is why the keyring's
// name is fixed in here.
GDBusMessage* FakeSecretService::answerCollection(GDBusMessage* call, const std::string& method, GVariant* body)
{
    if (method == "CreateItem" && bodyIs(body, "(a{sv}(oayays)b)"))
    {
        if (_locked)
            return lockedError(call);
        GVariant* properties = g_variant_get_child_value(body, 0);
        GVariant* secret = g_variant_get_child_value(body, 1);
        const gchar* session = nullptr;
        g_variant_get_child(secret, 0, "&o", &session);
        // The error is built before the variants are released, because session points into secret.
        if (!sessionIsOpen(call, session))
        {
            GDBusMessage* refused = noSession(call, session);
            g_variant_unref(secret);
            g_variant_unref(properties);
            return refused;
        }
        gboolean replace = FALSE;
        g_variant_get_child(body, 2, "b", &replace);
        StoredItem made;
        const gchar* label = nullptr;
        if (g_variant_lookup(properties, kLabelProperty, "&s", &label))
            made.label = label;
        if (GVariant* attributes = g_variant_lookup_value(properties, kAttributesProperty, G_VARIANT_TYPE("a{ss}")))
        {
            made.item.attributes = attributesIn(attributes);
            g_variant_unref(attributes);
        }
        // The secret is a struct of session, parameters, value and content type, so index 2 is the
        // value.
        GVariant* value = g_variant_get_child_value(secret, 2);
        gsize length = 0;
        // Copied by length, because a secret may contain zero bytes, and before value is released,
        // because the bytes belong to it.
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &length, 1));
        made.item.secret.assign(bytes, length);
        g_variant_unref(value);
        g_variant_unref(secret);
        g_variant_unref(properties);

        // Sameness means equal attribute sets, unlike matches(), where an item may have more than
        // was asked for. Only login items are compared.
        auto same = std::find_if(_items.begin(), _items.end(), [&](const StoredItem& item) {
            return keyringOf(item.path) == "login" && item.item.attributes == made.item.attributes;
        });
        // Three outcomes. Forgotten writes get a path that leads to no item. With replace set, a
        // match keeps its path and takes the new label and secret. Otherwise a new item is added
        // even beside an equal one: storing the same attributes twice without replace leaves two
        // items, with replace one.
        if (_forgetsWrites)
            made.path = std::string(kCollectionPath) + "/" + std::to_string(_nextItem++);
        else if (replace && same != _items.end())
        {
            made.path = same->path;
            *same = made;
        }
        else
        {
            made.path = std::string(kCollectionPath) + "/" + std::to_string(_nextItem++);
            _items.push_back(made);
        }
        return replyWith(call, g_variant_new("(oo)", made.path.c_str(), kNoObject));
    }
    // Returns a single list with no division into locked and unlocked, as the reply here has one
    // array where the service's search has two.
    if (method == "SearchItems" && bodyIs(body, "(a{ss})"))
    {
        GVariant* query = g_variant_get_child_value(body, 0);
        std::vector<std::string> found;
        for (const StoredItem& item : _items)
        {
            if (keyringOf(item.path) == "login" && matches(item, query))
                found.push_back(item.path);
        }
        g_variant_unref(query);
        return replyWith(call, g_variant_new("(@ao)", objectPaths(found)));
    }
    if (method == "Delete")
    {
        _hasCollection = false;
        _items.erase(std::remove_if(_items.begin(), _items.end(),
                                    [this](const StoredItem& item) { return keyringOf(item.path) == "login"; }),
                     _items.end());
        return replyWith(call, g_variant_new("(o)", kNoObject));
    }
    return unknownMethod(call, method);
}

// The item is a reference into _items and is valid only until that vector changes.
GDBusMessage* FakeSecretService::answerItem(GDBusMessage* call, const std::string& method, GVariant* body,
                                            StoredItem& item)
{
    if (method == "GetSecret" && bodyIs(body, "(o)"))
    {
        const gchar* session = nullptr;
        g_variant_get(body, "(&o)", &session);
        if (!sessionIsOpen(call, session))
            return noSession(call, session);
        if (isLockedItem(item))
            return lockedError(call);
        return replyWith(call, g_variant_new("(@(oayays))", secretOf(item, session)));
    }
    if (method == "Delete")
    {
        if (isLockedItem(item))
            return lockedError(call);
        // Copied because item refers to an element that remove_if() may overwrite while it moves
        // the others up; comparing with item.path would then compare with another item's path.
        const std::string path = item.path;
        _items.erase(std::remove_if(_items.begin(), _items.end(),
                                    [&](const StoredItem& stored) { return stored.path == path; }),
                     _items.end());
        return replyWith(call, g_variant_new("(o)", kNoObject));
    }
    return unknownMethod(call, method);
}

GDBusMessage* FakeSecretService::answerPromptCall(GDBusMessage* call, const std::string& method,
                                                  const std::string& path)
{
    auto prompt = std::find_if(_prompts.begin(), _prompts.end(), [&](const Prompt& open) { return open.path == path; });
    if (prompt == _prompts.end())
        return noSuchObject(call, path);
    // Works for a prompt that was not shown yet as well. The Completed signal goes out before the
    // reply to this call.
    if (method == "Dismiss")
    {
        completeLocked(*prompt, true);
        return replyWith(call, nullptr);
    }
    if (method != "Prompt")
        return unknownMethod(call, method);
    // Answered before the prompt completes, as a service does: the person
    // is asked only after the call returns.
    GDBusMessage* reply = replyWith(call, nullptr);
    g_dbus_connection_send_message(_connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    // Nobody to show it to: ended at once, as dismissed.
    if (_throughPrompter && !_prompter)
    {
        // The prompt is erased here without having been marked as shown, so waitForPrompt() does
        // not report it.
        completeLocked(*prompt, true);
        return nullptr;
    }
    prompt->shown = true;
    // The mutex stays held until answer() returns, so the threads woken here also see the outcome
    // and the deadline set below.
    _changed.notify_all();
    // With any answer not named here the prompt stays open until the test calls answerPrompt() or
    // dismissPrompt(), or the client dismisses it.
    if (_promptAnswer == PromptAnswer::Accept || _promptAnswer == PromptAnswer::DismissAtOnce)
        completeLocked(*prompt, _promptAnswer == PromptAnswer::DismissAtOnce);
    else if (_promptAnswer == PromptAnswer::Dismiss)
        prompt->dismissedAt = Clock::now() + kPersonReads;
    // The reply was sent above, and null keeps filter() from sending a second one.
    return nullptr;
}

GDBusMessage* FakeSecretService::answerProperties(GDBusMessage* call, const std::string& method, GVariant* body,
                                                  const std::string& path)
{
    GVariant* properties = propertiesOf(path);
    if (!properties)
        return noSuchObject(call, path);
    // Takes a real reference to the floating dictionary, so that it outlives its use in a reply
    // and is released exactly once below, whichever branch runs.
    g_variant_ref_sink(properties);
    GDBusMessage* reply = nullptr;
    const gchar* name = nullptr;
    // The interface named in the call is not looked at. A method other than these two, Set among
    // them, gets an empty reply and changes nothing.
    if (method == "GetAll")
        reply = replyWith(call, g_variant_new("(@a{sv})", properties));
    else if (method == "Get" && bodyIs(body, "(ss)"))
    {
        g_variant_get_child(body, 1, "&s", &name);
        GVariant* value = g_variant_lookup_value(properties, name, nullptr);
        reply = value ? replyWith(call, g_variant_new("(v)", value))
                      : errorReply(call, "org.freedesktop.DBus.Error.InvalidArgs", std::string("No property ") + name);
        // The lookup returned a reference of its own, and the reply holds another, so this one has
        // to be given back.
        if (value)
            g_variant_unref(value);
    }
    else
        reply = replyWith(call, nullptr);
    g_variant_unref(properties);
    return reply;
}

// Builds the properties afresh from the current state. Returns a floating dictionary, or null when
// there is no object at the path; the caller must hold _mutex.
GVariant* FakeSecretService::propertiesOf(const std::string& path)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (path == kServicePath)
    {
        std::vector<std::string> collections;
        if (_hasCollection)
            collections.push_back(kCollectionPath);
        for (const auto& other : _otherKeyrings)
            collections.push_back(kCollectionStem + other.first);
        g_variant_builder_add(&builder, "{sv}", "Collections", objectPaths(collections));
        return g_variant_builder_end(&builder);
    }
    const StoredItem* item = findItem(path);
    const std::string keyring = path == kAliasPath ? "login" : keyringOf(path);
    // For other keyrings the path must be exactly the stem plus the name: ".../collection/work/4"
    // also yields the keyring "work", but names an item.
    const bool collection = (keyring == "login" && (path == kCollectionPath || path == kAliasPath) && _hasCollection) ||
                            (keyring != "login" && path == kCollectionStem + keyring && _otherKeyrings.count(keyring));
    if (collection)
    {
        std::vector<std::string> itemPaths;
        for (const StoredItem& stored : _items)
        {
            if (keyringOf(stored.path) == keyring)
                itemPaths.push_back(stored.path);
        }
        g_variant_builder_add(&builder, "{sv}", "Items", objectPaths(itemPaths));
        g_variant_builder_add(&builder, "{sv}", "Label", g_variant_new_string(keyring.c_str()));
    }
    else if (item)
    {
        g_variant_builder_add(&builder, "{sv}", "Attributes", attributesVariant(item->item.attributes));
        g_variant_builder_add(&builder, "{sv}", "Label", g_variant_new_string(item->label.c_str()));
    }
    else
    {
        // A builder that is not ended has to be cleared, or what it has allocated leaks.
        g_variant_builder_clear(&builder);
        return nullptr;
    }
    // Shared by collections and items, since an item is locked exactly when its keyring is. The
    // times below are fixed.
    g_variant_builder_add(&builder, "{sv}", "Locked", g_variant_new_boolean(isLockedKeyring(keyring)));
    g_variant_builder_add(&builder, "{sv}", "Created", g_variant_new_uint64(0));
    g_variant_builder_add(&builder, "{sv}", "Modified", g_variant_new_uint64(0));
    return g_variant_builder_end(&builder);
}

// Builds the struct a client unpacks: the session it named, empty parameters because plain
// sessions encrypt nothing, the bytes as stored and a content type. The bytes are copied into the
// variant, so it does not depend on the item afterwards.
GVariant* FakeSecretService::secretOf(const StoredItem& item, const std::string& session) const
{
    const std::string& secret = item.item.secret;
    GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1);
    GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
    return g_variant_new("(o@ay@ays)", session.c_str(), parameters, value, "text/plain");
}

// The pointer leads into _items, so it must not be kept across an insertion or removal.
FakeSecretService::StoredItem* FakeSecretService::findItem(const std::string& path)
{
    auto found = std::find_if(_items.begin(), _items.end(), [&](const StoredItem& item) { return item.path == path; });
    return found == _items.end() ? nullptr : &*found;
}

// As gnome-keyring searches: a locked item's schema is not known until it
// is unlocked, so a search by schema does not find it.
bool FakeSecretService::matches(const StoredItem& item, GVariant* query) const
{
    // Each wanted attribute must be there with an equal value, and more on the item do no harm: a
    // query for user=a finds an item with user=a and server=b, but not the reverse. An empty query
    // matches every item.
    for (const auto& wanted : attributesIn(query))
    {
        if (isLockedItem(item) && wanted.first == kSchemaAttribute)
            return false;
        auto found = item.item.attributes.find(wanted.first);
        if (found == item.item.attributes.end() || found->second != wanted.second)
            return false;
    }
    return true;
}

// Only records the prompt. Nothing is shown and no effect applied until the client calls Prompt on
// the returned path. The objects are kept because an accepted unlock returns them as its result.
std::string FakeSecretService::openPrompt(Prompt::Effect effect, std::vector<std::string> objects)
{
    Prompt prompt;
    prompt.path = kPromptPathStem + std::to_string(_nextPrompt++);
    prompt.effect = effect;
    prompt.objects = std::move(objects);
    _prompts.push_back(prompt);
    return prompt.path;
}

// Applies the prompt's effect unless it was dismissed, tells the client,
// and forgets the prompt. A dismissed prompt's result is the empty string,
// the "possibly empty" result of the standard as several services send it
// (gnome-keyring sends an empty value of the answer's type instead).
void FakeSecretService::completeLocked(Prompt& prompt, bool dismissed)
{
    // The caller must hold _mutex and must not use the prompt afterwards, since it is erased
    // below.
    GVariant* result = nullptr;
    if (dismissed)
        result = g_variant_new_string("");
    else if (prompt.effect == Prompt::Effect::Unlock)
        result = objectPaths(prompt.objects);
    else
        result = g_variant_new_object_path(kCollectionPath);
    if (!dismissed && prompt.effect == Prompt::Effect::Create)
    {
        _locked = false;
        _hasCollection = true;
    }
    // An item's path unlocks the whole keyring it is in, because lock state is kept for keyrings
    // and not for single items.
    for (const std::string& object : prompt.objects)
    {
        const std::string keyring = keyringOf(object);
        if (dismissed)
            continue;
        if (keyring == "login")
            _locked = false;
        else
            _otherKeyrings[keyring] = false;
    }
    // The state is changed before this signal, and a client that reacts with a call waits for the
    // mutex, so it finds the keyring unlocked and the prompt gone. The signal has no destination
    // and goes to whoever listens on this path.
    g_dbus_connection_emit_signal(_connection, nullptr, prompt.path.c_str(), kPromptInterface, "Completed",
                                  g_variant_new("(bv)", dismissed, result), nullptr);
    // Copied because prompt refers into _prompts, whose elements remove_if() moves while it
    // compares.
    const std::string path = prompt.path;
    _prompts.erase(std::remove_if(_prompts.begin(), _prompts.end(),
                                  [&](const Prompt& open) { return open.path == path; }),
                   _prompts.end());
    // Wakes the clock thread too, which then works out its next deadline without this prompt.
    _changed.notify_all();
}

} // namespace testing
} // namespace kiln
