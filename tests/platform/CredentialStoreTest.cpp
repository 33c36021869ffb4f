#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Director.h"
#include "base/Scheduler.h"
#include "platform/CredentialStore.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/linux/CredentialStoreLinux.h"
#include "support/ChildTestRun.h"
#include "support/FakeSecretService.h"
#include "support/FakeSessionLock.h"
#include "support/TestDirector.h"
#include "support/TestHome.h"

extern char** environ;

using kiln::CredentialStore;
using kiln::CredentialStoreLinux;
using kiln::MemoryCredentialStore;
using kiln::testing::ChildTestRun;
using kiln::testing::FakeSecretService;
using kiln::testing::FakeSessionLock;
using ChildRun = ChildTestRun::Result;

namespace {

// The scratch keyring's data directory, for the child to search.
constexpr const char* kKeyringDataVariable = "KILN_CREDENTIAL_KEYRING_DATA";
// How the child's fake Secret Service answers: "refusing" or "locked".
constexpr const char* kFakeServiceVariable = "KILN_FAKE_SECRET_SERVICE";

const std::string kCode = "code-7f3a&=secret";
const std::string kToken = "token-9c41b2e8d0";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files below `directory` whose bytes contain `needle`.
std::vector<std::string> filesContaining(const std::string& directory, const std::string& needle)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        if (it->is_regular_file(error) && readFile(it->path().string()).find(needle) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string randomHex()
{
    std::random_device device;
    std::ostringstream text;
    for (int i = 0; i < 4; ++i)
        text << std::hex << device();
    return text.str();
}

// The behaviour every store shares, run against the given one. `kept` is
// what its sets and removals answer: false where no keyring takes them and
// they wait in memory.
void expectItemRoundTrips(CredentialStore& store, bool kept = true)
{
    std::string secret = "untouched";
    EXPECT_FALSE(store.getItem("tolvarun", "code", &secret));
    EXPECT_EQ(secret, "untouched");

    ASSERT_EQ(store.setItem("tolvarun", "code", kCode), kept);
    ASSERT_EQ(store.setItem("tolvarun", "token", kToken), kept);
    ASSERT_EQ(store.setItem("other", "code", "someone else's"), kept);
    ASSERT_TRUE(store.getItem("tolvarun", "code", &secret));
    EXPECT_EQ(secret, kCode);
    ASSERT_TRUE(store.getItem("tolvarun", "token", &secret));
    EXPECT_EQ(secret, kToken);

    // A later set replaces; an empty secret is a secret like any other.
    ASSERT_EQ(store.setItem("tolvarun", "token", kToken + "-2"), kept);
    ASSERT_TRUE(store.getItem("tolvarun", "token", &secret));
    EXPECT_EQ(secret, kToken + "-2");
    ASSERT_EQ(store.setItem("tolvarun", "empty", ""), kept);
    secret = "untouched";
    ASSERT_TRUE(store.getItem("tolvarun", "empty", &secret));
    EXPECT_EQ(secret, "");

    // Removal takes that item only, and removing nothing succeeds.
    EXPECT_EQ(store.removeItem("tolvarun", "code"), kept);
    EXPECT_FALSE(store.getItem("tolvarun", "code", &secret));
    EXPECT_EQ(store.removeItem("tolvarun", "code"), kept);
    ASSERT_TRUE(store.getItem("other", "code", &secret));
    EXPECT_EQ(secret, "someone else's");

    // Unnamed items are refused.
    EXPECT_FALSE(store.setItem("", "code", kCode));
    EXPECT_FALSE(store.setItem("tolvarun", "", kCode));
    EXPECT_FALSE(store.getItem("", "token", &secret));
    EXPECT_FALSE(store.removeItem("tolvarun", ""));

    for (const char* item : {"token", "empty"})
        EXPECT_EQ(store.removeItem("tolvarun", item), kept);
    EXPECT_EQ(store.removeItem("other", "code"), kept);
}

// The child on a private session bus of its own, where it starts its fake
// Secret Service; `setup` tells it which case to set up. A GLib critical
// in the child fails it.
ChildRun runOnPrivateBus(const std::string& filter, const char* setup = nullptr)
{
    return ChildTestRun::runOnPrivateBus(filter, {{"DISPLAY", nullptr}, {kFakeServiceVariable, setup}});
}

// The child passes on a private bus, once for each setup; the test skips
// where no private bus can be had.
void expectPassesOnPrivateBus(const std::string& filter, std::initializer_list<const char*> setups = {nullptr})
{
    if (!ChildTestRun::privateBusAvailable())
        GTEST_SKIP() << ChildTestRun::kNoPrivateBus;
    for (const char* setup : setups)
    {
        SCOPED_TRACE(setup ? setup : "");
        ChildTestRun::expectPassed(runOnPrivateBus(filter, setup));
    }
}

std::string fakeCase()
{
    const char* value = std::getenv(kFakeServiceVariable);
    return value ? value : "";
}

// Whether the child's scratch keyring (or its display) did not start: the
// exit statuses its start leaves then.
bool scratchKeyringFailedToStart(const ChildRun& run)
{
    return run.status >= 90 && run.status <= 92;
}

// The first tool that a scratch keyring needs and is missing; null when all
// are there. With a display, gcr's prompter and what plays its person too.
const char* missingKeyringTool(bool withDisplay)
{
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/dbus-send"})
    {
        if (access(tool, X_OK) != 0)
            return tool;
    }
    if (!withDisplay)
        return nullptr;
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
    {
        if (access(tool, X_OK) != 0)
            return tool;
    }
    const char* prompter = "/usr/share/dbus-1/services/org.gnome.keyring.SystemPrompter.service";
    return access(prompter, R_OK) == 0 ? nullptr : "gcr's system prompter";
}

// What starts a child on an X server of its own, which stays up when its
// last client goes (-noreset): one that resets then refuses a client that
// connects in that moment (gcr's prompter, starting). The child finds the
// display in DISPLAY; its HOME holds the display's number.
std::vector<std::string> privateDisplay()
{
    const std::string display =
        "Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>\"$HOME/display\" 2>/dev/null & xvfb=$!; "
        "trap 'kill $xvfb' EXIT; for i in $(seq 1 100); do [ -s \"$HOME/display\" ] && break; sleep 0.1; done; "
        "[ -s \"$HOME/display\" ] || exit 92; DISPLAY=:$(cat \"$HOME/display\") \"$@\"";
    return {"/bin/sh", "-c", display, "sh"};
}

// The child on a private session bus with a scratch gnome-keyring, whose
// login keyring is made, unlocked, with a password made for this run. The
// child waits until the keyring owns its bus name, so that the bus never
// starts a second, locked one. With a display the child has an X server of
// its own, where gcr's prompter shows the keyring's prompts and nothing
// else takes the keyboard, and the password stays in its environment for
// answering them.
ChildRun runWithScratchKeyring(const std::string& filter, bool withDisplay, const char* setup)
{
    const std::string home = kiln::testing::TestHome::makeTempDir("keyring-home");
    const std::string data = home + "/data";
    const std::string runtime = home + "/runtime";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    const std::string password = randomHex();
    const std::string keyring =
        "printf %s \"$KILN_KEYRING_PASSWORD\" | gnome-keyring-daemon --daemonize --unlock --components=secrets "
        ">/dev/null || exit 90; " +
        std::string(withDisplay ? "" : "unset KILN_KEYRING_PASSWORD; ") +
        "for i in $(seq 1 100); do dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && "
        "exec \"$@\"; sleep 0.1; done; exit 91";
    std::vector<std::string> prefix = {"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", keyring, "sh"};
    if (withDisplay)
    {
        // The X server comes first, so that the bus starts gcr's prompter on it.
        const std::vector<std::string> display = privateDisplay();
        prefix.insert(prefix.begin(), display.begin(), display.end());
    }
    return ChildTestRun::run(prefix, filter,
                    {{"HOME", home.c_str()},
                     {"XDG_DATA_HOME", data.c_str()},
                     {"XDG_RUNTIME_DIR", runtime.c_str()},
                     {"DISPLAY", nullptr},
                     {"KILN_KEYRING_PASSWORD", password.c_str()},
                     {kKeyringDataVariable, data.c_str()},
                     {kFakeServiceVariable, setup}});
}

// The child passes with a scratch keyring, once for each setup; the test
// skips where none (or its display) can be started.
void expectPassesWithScratchKeyring(const std::string& filter, bool withDisplay,
                                    std::initializer_list<const char*> setups = {nullptr})
{
    if (const char* missing = missingKeyringTool(withDisplay))
        GTEST_SKIP() << missing << " is not installed: no scratch keyring" << (withDisplay ? " with a prompter" : "")
                     << " can be started";
    for (const char* setup : setups)
    {
        SCOPED_TRACE(setup ? setup : "");
        const ChildRun run = runWithScratchKeyring(filter, withDisplay, setup);
        if (scratchKeyringFailedToStart(run))
            GTEST_SKIP() << "the scratch gnome-keyring or its display did not start (" << run.status
                         << "): " << run.output;
        ChildTestRun::expectPassed(run);
    }
}

// What the asynchronous calls of a store answered, in order.
struct Answers
{
    struct One
    {
        bool ok;
        std::string secret;
        std::thread::id thread;
    };
    std::vector<One> received;

    CredentialStore::Answer collect()
    {
        return [this](bool ok, const std::string& secret) {
            received.push_back({ok, secret, std::this_thread::get_id()});
        };
    }

    // Runs the scheduler, as the frame loop does, until `count` answers have
    // come or a deadline generous for a loaded machine has passed.
    bool waitFor(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (received.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            kiln::Director::getInstance()->getScheduler()->update(1.0f / 60.0f);
            std::this_thread::yield();
        }
        return received.size() >= count;
    }

    // Runs the scheduler for as long as someone takes to answer a prompt.
    void runFor(std::chrono::seconds duration)
    {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until)
        {
            kiln::Director::getInstance()->getScheduler()->update(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

// Starts gnome-keyring on the bus the environment names, on its own data
// directory, its login keyring made and unlocked with `password`; true
// once it owns the Secret Service's name.
bool startKeyringAt(const std::string& data, const std::string& password)
{
    std::filesystem::create_directories(data);
    const std::string command = "printf %s '" + password + "' | XDG_DATA_HOME='" + data +
                                "' gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null && "
                                "for i in $(seq 1 100); do dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                "/ org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | "
                                "grep -q true && exit 0; sleep 0.1; done; exit 1";
    return std::system(command.c_str()) == 0;
}

// The process that owns the Secret Service's name; 0 when none does.
pid_t keyringDaemon()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* pid = bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                      g_variant_new("(s)", "org.freedesktop.secrets"),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                      nullptr)
                        : nullptr;
    guint32 number = 0;
    if (pid)
    {
        g_variant_get(pid, "(u)", &number);
        g_variant_unref(pid);
    }
    if (bus)
        g_object_unref(bus);
    return static_cast<pid_t>(number);
}

// The paths of the items the keyring finds for the item name, locked or
// not, as the keyring prints them.
std::string itemsFoundByTheKeyring(const char* item)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Asked for its collections, the keyring looks at its files again.
    GVariant* collections =
        bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                          "org.freedesktop.DBus.Properties", "Get",
                                          g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"),
                                          G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr)
            : nullptr;
    if (collections)
        g_variant_unref(collections);
    GVariant* found = bus ? g_dbus_connection_call_sync(
                                bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                "org.freedesktop.Secret.Service", "SearchItems",
                                g_variant_new_parsed("({'service': 'tolvarun', 'item': %s},)", item),
                                G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr)
                          : nullptr;
    std::string paths;
    if (found)
    {
        gchar* text = g_variant_print(found, FALSE);
        paths = text;
        g_free(text);
        g_variant_unref(found);
    }
    if (bus)
        g_object_unref(bus);
    return paths;
}

// Locks the login keyring, as the desktop does when the screen locks;
// true when it did.
bool lockLoginKeyring()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GVariant* reply = bus ? g_dbus_connection_call_sync(
                                bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                "org.freedesktop.Secret.Service", "Lock",
                                g_variant_new_parsed("(@ao ['/org/freedesktop/secrets/collection/login'],)"),
                                G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error)
                          : nullptr;
    g_clear_error(&error);
    if (bus)
        g_object_unref(bus);
    if (!reply)
        return false;
    GVariant* locked = g_variant_get_child_value(reply, 0);
    const bool done = g_variant_n_children(locked) == 1;
    g_variant_unref(locked);
    g_variant_unref(reply);
    return done;
}

// What the one at the keyring's prompt does with it.
enum class AtThePrompt
{
    // Takes longer than the keyring's service may, and types the keyring's
    // password.
    TypesThePassword,
    // Presses Escape once they have read it.
    DismissesIt,
};

// Plays the one at the keyring's prompt: waits for gcr's prompter to show
// its window, answers it, again while the window stays (it may have come up
// before it took keys), and ends once the window has gone.
pid_t startThePersonAtThePrompt(AtThePrompt does = AtThePrompt::TypesThePassword)
{
    const int thinking = does == AtThePrompt::DismissesIt ? 2
                                                          : CredentialStoreLinux::kCallDeadlineSeconds +
                                                                CredentialStoreLinux::kCancelGraceSeconds + 1;
    const std::string answer = does == AtThePrompt::TypesThePassword
                                   ? "key ctrl+a type --delay 10 \"$KILN_KEYRING_PASSWORD\"; xdotool key Return"
                                   : "key Escape";
    const std::string script =
        "typed=; for i in $(seq 1 600); do "
        "w=$(xdotool search --onlyvisible --class gcr-prompter 2>/dev/null | tail -n 1); "
        "if [ -n \"$w\" ]; then [ -n \"$typed\" ] || sleep " + std::to_string(thinking) + "; typed=1; "
        "xdotool windowfocus --sync \"$w\" " + answer + "; sleep 1; "
        "elif [ -n \"$typed\" ]; then exit 0; else sleep 0.1; fi; done; exit 1";
    char shell[] = "/bin/sh";
    char command[] = "-c";
    std::string text = script;
    char* argv[] = {shell, command, text.data(), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// Whether a message the store sent the service before now has reached it:
// a question on the process's shared connection (the store's, held by
// `shared`) reaches the service after anything sent on it earlier.
bool roundTripTo(GDBusConnection* shared, const char* service)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(shared, service, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
                                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    // Its answer, or an error of its own (no such object, say), not the
    // bus's word that it is gone or silent.
    bool gone = !reply && (!error || error->domain == G_IO_ERROR);
    for (const GDBusError code : {G_DBUS_ERROR_NO_REPLY, G_DBUS_ERROR_SERVICE_UNKNOWN, G_DBUS_ERROR_NAME_HAS_NO_OWNER,
                                  G_DBUS_ERROR_DISCONNECTED, G_DBUS_ERROR_TIMEOUT, G_DBUS_ERROR_TIMED_OUT})
        gone = gone || g_error_matches(error, G_DBUS_ERROR, code);
    const bool answered = !gone;
    if (reply)
        g_variant_unref(reply);
    g_clear_error(&error);
    return answered;
}

// Waits, up to a minute, until gcr's prompter shows its window.
bool thePromptersWindowShows()
{
    return std::system("for i in $(seq 1 600); do xdotool search --onlyvisible --class gcr-prompter >/dev/null "
                       "2>&1 && exit 0; sleep 0.1; done; exit 1") == 0;
}

// Another program on the bus asks the keyring to make a collection, and its
// person accepts the prompt that comes of it; returns the prompt's path,
// empty when the keyring did not answer.
std::string promptAsAnotherProgram()
{
    GError* error = nullptr;
    std::string failure;
    // A connection of its own: the store shares the process's.
    GDBusConnection* program = FakeSecretService::connectToTheSessionBus(&failure);
    std::string path;
    GVariant* made = program ? g_dbus_connection_call_sync(
                                   program, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                   "org.freedesktop.Secret.Service", "CreateCollection",
                                   g_variant_new_parsed("(@a{sv} {}, 'other')"), G_VARIANT_TYPE("(oo)"),
                                   G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error)
                             : nullptr;
    if (made)
    {
        const gchar* prompt = nullptr;
        g_variant_get(made, "(o&o)", nullptr, &prompt);
        path = prompt;
        g_variant_unref(made);
        GVariant* shown = g_dbus_connection_call_sync(program, "org.freedesktop.secrets", path.c_str(),
                                                      "org.freedesktop.Secret.Prompt", "Prompt",
                                                      g_variant_new("(s)", ""), G_VARIANT_TYPE("()"),
                                                      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (shown)
            g_variant_unref(shown);
        else
            path.clear();
    }
    g_clear_error(&error);
    if (program)
    {
        g_dbus_connection_close_sync(program, nullptr, nullptr);
        g_object_unref(program);
    }
    return path;
}

} // namespace

namespace {

// A session bus of the child's own at `address`, which it can kill and
// start again at the same address (once the one before has let go of it);
// its daemon's pid, 0 when none started.
long startBusAt(const std::string& address)
{
    const std::string command = "/usr/bin/dbus-daemon --config-file=" + ChildTestRun::quietBusConfig() +
                                " --address=" + address + " --fork --print-pid=1 2>/dev/null";
    long pid = 0;
    for (int attempt = 0; attempt < 100 && pid <= 0; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        FILE* daemon = popen(command.c_str(), "r");
        if (!daemon)
            return 0;
        if (fscanf(daemon, "%ld", &pid) != 1)
            pid = 0;
        pclose(daemon);
    }
    return pid;
}

// The unique bus name that owns the Secret Service's name now.
std::string ownerOfTheServiceName()
{
    std::string failure;
    GDBusConnection* bus = FakeSecretService::connectToTheSessionBus(&failure);
    GVariant* owner = bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "GetNameOwner",
                                                        g_variant_new("(s)", "org.freedesktop.secrets"),
                                                        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                        nullptr)
                          : nullptr;
    std::string name;
    if (owner)
    {
        const gchar* text = nullptr;
        g_variant_get(owner, "(&s)", &text);
        name = text;
        g_variant_unref(owner);
    }
    if (bus)
    {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    return name;
}

} // namespace

namespace {

FakeSecretService::Item credential(const char* item, const std::string& secret)
{
    return {{{"xdg:schema", "org.kiln.Credential"}, {"service", "tolvarun"}, {"item", item}}, secret};
}

using Secrets = std::map<std::string, std::string>;

Secrets secretsByItem(FakeSecretService& keyring)
{
    Secrets secrets;
    for (const FakeSecretService::Item& item : keyring.items())
        secrets[item.attributes.at("item")] = item.secret;
    return secrets;
}

// Runs the scheduler until the keyring holds just `expected`, for at most
// a minute.
bool waitForSecrets(FakeSecretService& keyring, const Secrets& expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (secretsByItem(keyring) != expected && std::chrono::steady_clock::now() < deadline)
    {
        kiln::Director::getInstance()->getScheduler()->update(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return secretsByItem(keyring) == expected;
}

} // namespace

TEST(CredentialStore, theMemoryStoreKeepsItemsApartByServiceAndName)
{
    MemoryCredentialStore store;
    ChildTestRun::captureOutput();
    expectItemRoundTrips(store);
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_FALSE(store.isPersistent());
    EXPECT_EQ(countOf(logged, "CredentialStore: "), 4u) << logged;
    EXPECT_EQ(logged.find(kCode), std::string::npos) << logged;
}

TEST(CredentialStore, anInstalledStoreServesUntilDestroyedThenThePlatformsReturns)
{
    auto installed = std::make_unique<MemoryCredentialStore>();
    MemoryCredentialStore* memory = installed.get();
    CredentialStore::setInstance(std::move(installed));
    EXPECT_EQ(CredentialStore::getInstance(), memory);
    ASSERT_TRUE(CredentialStore::getInstance()->setItem("tolvarun", "token", kToken));

    // Made without contacting anything: no item was asked for yet.
    CredentialStore::destroyInstance();
    CredentialStore* platform = CredentialStore::getInstance();
    EXPECT_NE(dynamic_cast<CredentialStoreLinux*>(platform), nullptr);

    // Tests go on with a store of their own.
    CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
    std::string secret;
    EXPECT_FALSE(CredentialStore::getInstance()->getItem("tolvarun", "token", &secret));
}

// Each case runs in a child process, so that the session bus this process
// may use is never touched.
TEST(CredentialStoreLinux, withoutASecretServiceItemsLastForTheSession)
{
    const std::string scratch = kiln::testing::TestHome::makeTempDir("no-bus");
    const std::string noBus = "unix:path=" + scratch + "/no-bus-here";
    // No bus at all, and a bus address where nothing listens.
    const std::vector<std::vector<std::pair<std::string, const char*>>> environments = {
        {{"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"XDG_RUNTIME_DIR", scratch.c_str()}, {"DISPLAY", nullptr}},
        {{"DBUS_SESSION_BUS_ADDRESS", noBus.c_str()}, {"DISPLAY", nullptr}},
    };
    for (const auto& environment : environments)
        ChildTestRun::expectPassed(ChildTestRun::run({}, "CredentialStoreLinuxChild.sessionMemoryWhenNoServiceAnswers", environment));
}

TEST(CredentialStoreLinux, asynchronousCallsAnswerInOrderOnTheMainThread)
{
    const std::string scratch = kiln::testing::TestHome::makeTempDir("no-bus-async");
    ChildTestRun::expectPassed(ChildTestRun::run({}, "CredentialStoreLinuxChild.asynchronousAnswersComeFromTheScheduler",
                               {{"DBUS_SESSION_BUS_ADDRESS", nullptr},
                                {"XDG_RUNTIME_DIR", scratch.c_str()},
                                {"DISPLAY", nullptr}}));
}

// A keyring that never answers, or a prompt its person leaves open, must
// not keep the store, and with it the quitting app, from going; the prompt
// is left open for its person, never dismissed.
TEST(CredentialStoreLinux, deletingTheStoreEndsTheCallUnderWay)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.deletionEndsTheCallUnderWay", {"silent", "prompt"});
}

// A keyring that takes calls and never answers them costs one deadline; the
// calls after it are kept in memory without asking it again.
TEST(CredentialStoreLinux, aServiceThatNeverAnswersCostsOneDeadlineThenItemsLastForTheSession)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.aSilentServiceCostsOneDeadline");
}

// A keyring that will not store on its own (no collection, locked with no
// prompt possible) is not asked again while it owns the name, and what it
// did not take waits; a prompt its person dismissed ends writing for the
// run. Either way the items are kept in memory, and a read gives them back.
TEST(CredentialStoreLinux, aServiceThatRefusesToStoreLeavesItemsInMemoryForTheSession)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.refusedItemsAreKeptForTheSession",
                             {"refusing", "locked", "unlock dismissed", "new keyring dismissed"});
}

// A keyring that refused on its own (locked for good, no collection) ends
// nothing: once a working one takes the name, what the run gave goes there
// by itself, and the next set is stored.
TEST(CredentialStoreLinux, aRefusalNobodyMadeEndsNoKeyringUse)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.aRefusalNobodyMadeWaitsForTheNextKeyring",
                             {"locked", "refusing"});
}

// gnome-keyring, with no prompter that can be started, completes its prompt
// as dismissed at once: that is the keyring failing, not its person saying
// no. With a prompter on the bus, a dismissal is the person's.
TEST(CredentialStoreLinux, aPromptNobodySawIsNotThePersonsNo)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.aPromptWithoutAPrompterIsTheKeyringFailing",
                             {"no prompter", "prompter"});
}

// The keyring's own prompt (the password of a new keyring at the first
// login, or its unlock) waits for its person however long they take, and
// the calls behind it wait their turn.
TEST(CredentialStoreLinux, aKeyringPromptWaitsForItsPersonPastTheDeadline)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.aPromptWaitsForItsPerson", {"new keyring", "locked keyring"});
}

// Items stored before the keyring was locked are found, and their keyring
// asked to unlock, by a read and by a removal alike.
TEST(CredentialStoreLinux, aLockedKeyringGivesBackItsItemsOnceUnlocked)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.lockedItemsAreReachedThroughTheUnlockPrompt");
}

// The person who dismissed an unlock prompt (for a removal, or a read) is
// not asked again in the run: no read, no set and no moment of rest shows
// another prompt.
TEST(CredentialStoreLinux, aDismissedUnlockIsNotAskedAgain)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.aDismissedUnlockShowsNoMorePrompts", {"removal", "read"});
}

// A removal answers true only when the keyring was reached and keeps no
// such item: one whose locked keyring its person would not open answers
// false, and the keyring keeps the item.
TEST(CredentialStoreLinux, aRemovalAnswersTrueOnlyWhenNoKeyringKeepsTheItem)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.aRemovalTheKeyringDidNotMakeAnswersFalse");
}

// The run's newest value wins over every later keyring's, also once it
// reached a keyring: a daemon on older files, or one with nothing, is given
// it by itself, and a removal holds over a later keyring that holds the
// item.
TEST(CredentialStoreLinux, theNewestValueWinsAfterItReachedAKeyring)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.eachNewKeyringIsGivenTheRunsNewestValues");
}

// A keyring daemon that dies (or is restarted) while its prompt is open or
// while it holds a call is not its person saying no: the call ends at once,
// a set answering false and a read not found. The next call, then or after
// a daemon that died between calls, goes to whichever service owns the
// name, whose own prompt waits for its person as any prompt does.
TEST(CredentialStoreLinux, aKeyringThatLeavesTheBusEndsItsCallAtOnceAndItsSuccessorServesTheNext)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.aVanishedKeyringIsNotARefusal",
                             {"set under the new keyring's prompt", "set held", "read under the unlock prompt",
                              "read held", "read answered before it left"});
}

// Within a run the newest value given wins: a keyring that comes after one
// died, holding an older token (a daemon restarted on its old files) or
// coming only after nobody owned the name for a while, is not read for
// what the run gave; everything that waits is written there by itself,
// and a removal cancels the set that waited.
TEST(CredentialStoreLinux, theNewestValueGivenWinsAndWhatWaitsGoesToTheNextKeyring)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.whatWaitsGoesToTheNextKeyring",
                             {"successor holds an older token", "nobody owns the name for a while"});
}

// A session bus that goes away (its daemon killed) ends no process that
// used the store: its calls then fail, and what was given waits in memory.
TEST(CredentialStoreLinux, aSessionBusThatGoesEndsNoProcess)
{
    if (access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "dbus-daemon is not installed: no session bus of the test's own can be started";
    ChildTestRun::expectPassed(ChildTestRun::run({}, "CredentialStoreLinuxChild.theBusGoingEndsNothing",
                                                 {{"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"DISPLAY", nullptr}}));
}

// Only the service that showed a prompt ends it: another that took the
// name since, showing a prompt of the same path to another program, does
// not, and the store's going dismisses neither.
TEST(CredentialStoreLinux, aPromptIsEndedOnlyByTheServiceThatShowedIt)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.anotherServicesPromptOfTheSamePathIsNotOurs");
}

// A dismissal is the person's only when a person could have seen the
// prompt: one its prompter ended the moment it showed, and one ended while
// the desktop's session was locked (whichever of the screen savers or
// logind says so), and one ended after its prompter left the bus (also
// the moment its person said no: the store cannot tell that from a
// prompter that crashed), are the keyring failing; what was given waits,
// and the next keyring is given it. A prompt
// dismissed after a person's time in an unlocked session is their no, also
// when the screen saver asked about the lock never answers. Each
// for the first login's set (no keyring yet) and the start's read (a locked
// keyring).
TEST(CredentialStoreLinux, onlyAPromptSomeoneCouldSeeIsThePersonsNo)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.aPromptNobodyCouldSeeEndsNothing",
                             {"ended at once, set", "ended at once, read", "gnome screen saver locked, set",
                              "freedesktop screen saver locked, read", "logind locked, set",
                              "prompter left, then ended, set", "person dismisses, read",
                              "person dismisses, screen saver hangs, set"});
}

// Items may sit in several collections of one keyring (an older default,
// locked): a removal answers true only once none of them keeps the item,
// through the older one's unlock prompt; a read of an item the run never
// gave takes the default collection's copy, with no prompt.
TEST(CredentialStoreLinux, aRemovalReachesEveryCollectionOfTheKeyring)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.removalsReachEveryCollection",
                             {"unlock accepted", "unlock dismissed"});
}

// A keyring that hands over the name with its prompt open, and whose
// person dismisses that prompt: that is the person's no, and nothing is
// written to the next keyring, nor prompted there.
TEST(CredentialStoreLinux, aDismissalAtAKeyringThatHandedOverItsNameIsThePersonsNo)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.aNoAtTheFormerOwnerHolds");
}

// The session bus restarts, and a keyring on the new one holds the unique
// name the keyring on the old one held: it is a new keyring all the same,
// and is given what the run gave, by itself, once it has held the name for
// the settling time.
TEST(CredentialStoreLinux, aKeyringOnARestartedBusIsGivenWhatTheRunGave)
{
    if (access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "dbus-daemon is not installed: no session bus of the test's own can be started";
    ChildTestRun::expectPassed(ChildTestRun::run({}, "CredentialStoreLinuxChild.aRestartedBusBringsANewKeyring",
                                                 {{"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"DISPLAY", nullptr}}));
}

// A keyring that has just taken the name is written to once it has loaded
// its files, so that what it registers from them does not replace what it
// was given; and a set is true only when the keyring, asked again, gives
// back its value.
TEST(CredentialStoreLinux, aNewKeyringIsWrittenToOnceReadyAndAsSetIsCheckedAgainstIt)
{
    expectPassesOnPrivateBus("CredentialStoreLinuxChild.whatANewKeyringHoldsIsWhatItWasGiven",
                             {"loads its file after taking the name", "forgets what it is given"});
}

// The private display of the keyring tests keeps running, unreset, when
// its last client goes: a server that resets then would refuse gcr's
// prompter if it started in that moment, and the keyring would end its
// prompt unseen.
TEST(CredentialStoreLinux, theKeyringTestsDisplayOutlivesItsClients)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xprop"})
    {
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is not installed: no private display can be looked at";
    }
    const std::string home = kiln::testing::TestHome::makeTempDir("display-home");
    ChildTestRun::expectPassed(ChildTestRun::run(privateDisplay(), "CredentialStoreLinuxChild.aDisplayKeepsWhatItsLastClientLeft",
                                                 {{"HOME", home.c_str()}}));
}

// A session bus that stops answering (its daemon stopped) costs the call
// under way no more than the deadline and its grace, and says so; while it
// stays silent later calls fail at once, and once it answers again what
// waits goes to the keyring by itself.
TEST(CredentialStoreLinux, aSilentSessionBusCostsOneBoundedCallAndIsWatched)
{
    if (access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "dbus-daemon is not installed: no session bus of the test's own can be started";
    ChildTestRun::expectPassed(ChildTestRun::run({}, "CredentialStoreLinuxChild.aStoppedBusIsToldAndWatched",
                                                 {{"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"DISPLAY", nullptr}}));
}

// A real gnome-keyring's unlock prompt open when the store goes (the app
// closed during its start's read): the call ends at once, the prompt stays
// for its person, and the daemon keeps serving every program.
TEST(CredentialStoreLinux, deletingTheStoreLeavesARealUnlockPromptToItsPerson)
{
    expectPassesWithScratchKeyring("CredentialStoreLinuxChild.aRealUnlockPromptOutlivesTheStore", true);
}

TEST(CredentialStoreLinux, itemsRoundTripThroughASecretService)
{
    expectPassesWithScratchKeyring("CredentialStoreLinuxChild.itemsLiveInTheSecretService", false);
}

// A real gnome-keyring, its login keyring locked after the code was stored:
// the code comes back once its person has typed the keyring's password into
// the keyring's own prompt, however long they took.
TEST(CredentialStoreLinux, aLockedLoginKeyringGivesBackItsItemsThroughItsOwnPrompt)
{
    expectPassesWithScratchKeyring("CredentialStoreLinuxChild.aLockedLoginKeyringOpensToItsPassword", true);
}

// A real gnome-keyring on a bus where its prompter cannot start (no
// display) ends the unlock prompt of its locked login keyring itself: the
// store takes that as the keyring failing, not as its person's no.
TEST(CredentialStoreLinux, aRealKeyringWithoutAPrompterSaysNoOnNobodysBehalf)
{
    expectPassesWithScratchKeyring("CredentialStoreLinuxChild.aLockedKeyringWithNoPrompterFails", false);
}

// A real gnome-keyring whose prompter is there, and whose prompt is
// dismissed while the desktop's session is locked (as a shell closes it
// when the screen locks): the start's read of a locked keyring fails, and
// that is nobody's no; the same prompt dismissed in an unlocked session is
// the person's no.
TEST(CredentialStoreLinux, aRealKeyringsPromptEndedWhileTheSessionIsLockedIsNobodysNo)
{
    expectPassesWithScratchKeyring("CredentialStoreLinuxChild.aRealPromptDismissedUnderALockedSession", true,
                                   {"session locked", "session unlocked"});
}

// A real gnome-keyring holding the run's code when the session bus
// restarts; the daemon on the new bus, on fresh files, is given the code
// by itself.
TEST(CredentialStoreLinux, aRealKeyringOnARestartedBusIsGivenWhatTheRunGave)
{
    if (const char* missing = missingKeyringTool(false))
        GTEST_SKIP() << missing << " is not installed: no scratch keyring can be started";
    if (access("/usr/bin/secret-tool", X_OK) != 0)
        GTEST_SKIP() << "secret-tool is not installed: nothing outside the store can read the keyring";
    const std::string home = kiln::testing::TestHome::makeTempDir("restart-home");
    const std::string runtime = home + "/runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    ChildTestRun::expectPassed(ChildTestRun::run({}, "CredentialStoreLinuxChild.aRealKeyringAfterTheBusRestarted",
                                                 {{"DBUS_SESSION_BUS_ADDRESS", nullptr},
                                                  {"DISPLAY", nullptr},
                                                  {"HOME", home.c_str()},
                                                  {"XDG_RUNTIME_DIR", runtime.c_str()}}));
}

// A real gnome-keyring with a second, locked keyring that holds the code
// from when it was the default: a removal takes the code from both, through
// the locked one's prompt, and a later run finds it in neither.
TEST(CredentialStoreLinux, aRealKeyringsRemovalReachesItsLockedKeyringToo)
{
    expectPassesWithScratchKeyring("CredentialStoreLinuxChild.aRealRemovalReachesEveryKeyring", true);
}

TEST(CredentialStoreLinuxChild, aStoppedBusIsToldAndWatched)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aSilentSessionBusCostsOneBoundedCallAndIsWatched";
    kiln::testing::TestDirector::install();
    const std::string address = "unix:path=" + kiln::testing::TestHome::makeTempDir("stopped-bus") + "/bus";
    const long pid = startBusAt(address);
    ASSERT_GT(pid, 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    const auto bound = std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds +
                                            CredentialStoreLinux::kCancelGraceSeconds);
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        ASSERT_TRUE(store.setItem("tolvarun", "code", kCode));
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        auto asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(store.setItem("tolvarun", "token", kToken));
        // The whole call, all its questions to the bus together; a little
        // more for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, bound + std::chrono::milliseconds(700));
        // Silent still: the next calls do not wait for it.
        asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(store.setItem("tolvarun", "code", kCode + "-2"));
        std::string secret;
        EXPECT_TRUE(store.getItem("tolvarun", "token", &secret));
        EXPECT_EQ(secret, kToken);
        EXPECT_FALSE(store.getItem("tolvarun", "other", &secret));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        EXPECT_FALSE(store.isPersistent());
        // It answers again: what waits reaches the keyring by itself.
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGCONT), 0);
        EXPECT_TRUE(waitForSecrets(keyring, {{"code", kCode + "-2"}, {"token", kToken}}));
        EXPECT_TRUE(store.setItem("tolvarun", "token", kToken + "-2"));
        EXPECT_TRUE(store.isPersistent());
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_NE(logged.find("the session bus did not answer"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("no keyring owns"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
    kill(static_cast<pid_t>(pid), SIGKILL);
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, aRealUnlockPromptOutlivesTheStore)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.deletingTheStoreLeavesARealUnlockPromptToItsPerson";
    kiln::testing::TestDirector::install();
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        ASSERT_TRUE(store.setItem("tolvarun", "code", kCode));
    }
    ASSERT_TRUE(lockLoginKeyring());
    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);
    const std::string unique = ownerOfTheServiceName();
    // The connection the store shares, held past the store.
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    Answers answers;
    {
        // As at the start: the read waits on the unlock prompt.
        auto store = std::make_unique<CredentialStoreLinux>();
        store->getItemAsync("tolvarun", "code", answers.collect());
        ASSERT_TRUE(thePromptersWindowShows());
        const auto start = std::chrono::steady_clock::now();
        store.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds));
    }
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_FALSE(answers.received[0].ok);
    // Asked after whatever the store sent it, the daemon answers, and it is
    // the same daemon; its prompt is still on the screen.
    EXPECT_TRUE(roundTripTo(shared, unique.c_str()));
    EXPECT_EQ(keyringDaemon(), daemon);
    EXPECT_NE(itemsFoundByTheKeyring("code"), "");
    EXPECT_TRUE(thePromptersWindowShows());
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find("leaving it behind"), std::string::npos) << logged;
    g_object_unref(shared);
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, aLockedKeyringWithNoPrompterFails)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aRealKeyringWithoutAPrompterSaysNoOnNobodysBehalf";
    ASSERT_TRUE(lockLoginKeyring());
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        EXPECT_FALSE(store.setItem("tolvarun", "code", kCode));
        EXPECT_FALSE(store.isDeclinedByPerson());
        EXPECT_FALSE(store.isPersistent());
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_NE(logged.find("no prompter could be shown"), std::string::npos) << logged;
    EXPECT_NE(logged.find("kept in memory until a keyring takes it"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("session only"), std::string::npos) << logged;
}

TEST(CredentialStoreLinuxChild, sessionMemoryWhenNoServiceAnswers)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.withoutASecretServiceItemsLastForTheSession";
    CredentialStoreLinux store;
    ChildTestRun::captureOutput();
    // Every set is told that its item is not in the keyring, and the run
    // reads back what it gave.
    expectItemRoundTrips(store, false);
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_FALSE(store.isPersistent());
    EXPECT_FALSE(store.isDeclinedByPerson());
    EXPECT_EQ(countOf(logged, "kept in memory until a keyring takes it"), 5u) << logged;
    EXPECT_EQ(logged.find("session only"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kCode), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;

    ASSERT_FALSE(store.setItem("tolvarun", "token", kToken));
    EXPECT_TRUE(filesContaining(kiln::testing::TestHome::path(), kToken).empty());
}

TEST(CredentialStoreLinuxChild, itemsLiveInTheSecretService)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.itemsRoundTripThroughASecretService";
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        expectItemRoundTrips(store);
        EXPECT_TRUE(store.isPersistent());
        ASSERT_TRUE(store.setItem("tolvarun", "code", kCode));
        ASSERT_TRUE(store.setItem("tolvarun", "token", kToken));
    }
    // Another store (as after a restart) finds them in the keyring.
    CredentialStoreLinux again;
    std::string secret;
    EXPECT_TRUE(again.getItem("tolvarun", "code", &secret));
    EXPECT_EQ(secret, kCode);
    EXPECT_TRUE(again.getItem("tolvarun", "token", &secret));
    EXPECT_EQ(secret, kToken);
    EXPECT_TRUE(again.isPersistent());
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find("session only"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;

    // The keyring keeps them, encrypted: no file holds them in clear.
    const char* data = std::getenv(kKeyringDataVariable);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::string(data) + "/keyrings"));
    for (const std::string& directory : {std::string(data), kiln::testing::TestHome::path()})
    {
        EXPECT_TRUE(filesContaining(directory, kToken).empty()) << directory;
        EXPECT_TRUE(filesContaining(directory, kCode).empty()) << directory;
    }
    EXPECT_TRUE(again.removeItem("tolvarun", "code"));
    EXPECT_TRUE(again.removeItem("tolvarun", "token"));
}

TEST(CredentialStoreLinuxChild, asynchronousAnswersComeFromTheScheduler)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.asynchronousCallsAnswerInOrderOnTheMainThread";
    kiln::testing::TestDirector::install();
    Answers answers;
    {
        CredentialStoreLinux store;
        ChildTestRun::captureOutput();
        store.setItemAsync("tolvarun", "code", kCode, answers.collect());
        store.getItemAsync("tolvarun", "code", answers.collect());
        store.getItemAsync("tolvarun", "token", answers.collect());
        // Never inside the call, whatever the worker has done by now.
        EXPECT_TRUE(answers.received.empty());
        ASSERT_TRUE(answers.waitFor(3));
        store.setItemAsync("", "code", kCode, answers.collect());
        ASSERT_TRUE(answers.waitFor(4));
        const std::string logged = ChildTestRun::capturedOutput();
        EXPECT_EQ(logged.find(kCode), std::string::npos) << logged;
        std::string secret;
        EXPECT_TRUE(store.getItem("tolvarun", "code", &secret));
        EXPECT_EQ(secret, kCode);
    }
    ASSERT_EQ(answers.received.size(), 4u);
    // Kept, but in memory only.
    EXPECT_FALSE(answers.received[0].ok);
    EXPECT_TRUE(answers.received[1].ok);
    EXPECT_EQ(answers.received[1].secret, kCode);
    EXPECT_FALSE(answers.received[2].ok);
    EXPECT_EQ(answers.received[2].secret, "");
    EXPECT_FALSE(answers.received[3].ok);
    for (const auto& answer : answers.received)
        EXPECT_EQ(answer.thread, std::this_thread::get_id());
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, deletionEndsTheCallUnderWay)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.deletingTheStoreEndsTheCallUnderWay";
    kiln::testing::TestDirector::install();
    const bool prompt = fakeCase() == "prompt";
    FakeSecretService keyring(prompt ? FakeSecretService::Behaviour::Keyring : FakeSecretService::Behaviour::Silent);
    ASSERT_EQ(keyring.failure(), "");
    if (prompt)
        keyring.lockKeyring();
    // The connection the store shares, held past the store.
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    Answers answers;
    ChildTestRun::captureOutput();
    auto store = std::make_unique<CredentialStoreLinux>();
    store->setItemAsync("tolvarun", "code", kCode, answers.collect());
    store->getItemAsync("tolvarun", "token", answers.collect());
    ASSERT_TRUE(prompt ? keyring.waitForPrompt() : keyring.waitForCalls("", 1));

    // The deletion must not wait for the call's deadline, nor leave the call
    // behind.
    const auto start = std::chrono::steady_clock::now();
    store.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds));
    ASSERT_TRUE(answers.waitFor(2));
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find("leaving it behind"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("in memory for this session only"), std::string::npos) << logged;
    EXPECT_FALSE(answers.received[0].ok);
    EXPECT_FALSE(answers.received[1].ok);
    // The prompt stays with its person, undismissed (gnome-keyring aborts
    // when its open unlock prompt is dismissed): they may still answer it.
    if (prompt)
    {
        EXPECT_TRUE(roundTripTo(shared, "org.freedesktop.secrets"));
        EXPECT_EQ(keyring.calls("Dismiss"), 0);
        EXPECT_TRUE(keyring.answerPrompt());
        EXPECT_FALSE(keyring.isLocked());
    }
    EXPECT_TRUE(keyring.items().empty());
    g_object_unref(shared);
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, aSilentServiceCostsOneDeadline)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aServiceThatNeverAnswersCostsOneDeadlineThenItemsLastForTheSession";
    kiln::testing::TestDirector::install();
    FakeSecretService silent(FakeSecretService::Behaviour::Silent);
    ASSERT_EQ(silent.failure(), "");
    Answers answers;
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        // The start reads the code; meanwhile the user logs in with one.
        const auto start = std::chrono::steady_clock::now();
        store.getItemAsync("tolvarun", "code", answers.collect());
        store.setItemAsync("tolvarun", "code", kCode, answers.collect());
        store.getItemAsync("tolvarun", "code", answers.collect());
        ASSERT_TRUE(answers.waitFor(1));
        const auto first = std::chrono::steady_clock::now();
        const int callsSeen = silent.calls();
        ASSERT_TRUE(answers.waitFor(3));
        const auto last = std::chrono::steady_clock::now();

        // A bus gives up on a call after 25 s; the store, at its deadline.
        EXPECT_LT(first - start, std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds +
                                                      CredentialStoreLinux::kCancelGraceSeconds + 3));
        EXPECT_LT(last - first, std::chrono::seconds(2));
        EXPECT_EQ(silent.calls(), callsSeen);
        EXPECT_FALSE(store.isPersistent());
        EXPECT_FALSE(store.isDeclinedByPerson());
        std::string secret;
        EXPECT_FALSE(store.setItem("tolvarun", "token", kToken));
        EXPECT_TRUE(store.getItem("tolvarun", "token", &secret));
        EXPECT_EQ(secret, kToken);
        EXPECT_EQ(silent.calls(), callsSeen);
    }
    const std::string logged = ChildTestRun::capturedOutput();
    ASSERT_EQ(answers.received.size(), 3u);
    EXPECT_FALSE(answers.received[0].ok);
    // Not in the keyring, and told so; kept for the session all the same.
    EXPECT_FALSE(answers.received[1].ok);
    EXPECT_TRUE(answers.received[2].ok);
    EXPECT_EQ(answers.received[2].secret, kCode);
    EXPECT_EQ(logged.find("session only"), std::string::npos) << logged;
    EXPECT_NE(logged.find("no answer within"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kCode), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, refusedItemsAreKeptForTheSession)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aServiceThatRefusesToStoreLeavesItemsInMemoryForTheSession";
    const std::string behaviour = fakeCase();
    const bool dismissed = behaviour == "unlock dismissed" || behaviour == "new keyring dismissed";
    FakeSecretService refusing(dismissed               ? FakeSecretService::Behaviour::Keyring
                               : behaviour == "locked" ? FakeSecretService::Behaviour::LockedForGood
                                                       : FakeSecretService::Behaviour::Refusing);
    ASSERT_EQ(refusing.failure(), "");
    refusing.setPromptAnswer(FakeSecretService::PromptAnswer::Dismiss);
    if (behaviour == "unlock dismissed")
        refusing.lockKeyring();
    if (behaviour == "new keyring dismissed")
        refusing.removeKeyring();
    CredentialStoreLinux store;
    ChildTestRun::captureOutput();
    // A read that finds nothing changes nothing.
    std::string secret = "untouched";
    EXPECT_FALSE(store.getItem("tolvarun", "code", &secret));
    EXPECT_EQ(secret, "untouched");
    EXPECT_TRUE(store.isPersistent());

    EXPECT_FALSE(store.setItem("tolvarun", "code", kCode));
    const int callsSeen = refusing.calls();
    const int promptsSeen = refusing.calls("Prompt");
    EXPECT_FALSE(store.isPersistent());
    // Only a dismissed prompt is the person's own no.
    EXPECT_EQ(store.isDeclinedByPerson(), dismissed);
    EXPECT_FALSE(store.setItem("tolvarun", "token", kToken));
    ASSERT_TRUE(store.getItem("tolvarun", "code", &secret));
    EXPECT_EQ(secret, kCode);
    ASSERT_TRUE(store.getItem("tolvarun", "token", &secret));
    EXPECT_EQ(secret, kToken);
    // The keyring that refused is not asked again.
    EXPECT_EQ(refusing.calls(), callsSeen);
    // After the person's no a removal is still made where it takes no
    // prompt (that keyring holds no token); the refusing one is not asked.
    EXPECT_EQ(store.removeItem("tolvarun", "token"), dismissed);
    EXPECT_FALSE(store.getItem("tolvarun", "token", &secret));
    EXPECT_EQ(refusing.calls("Prompt"), promptsSeen);
    if (!dismissed)
    {
        EXPECT_EQ(refusing.calls(), callsSeen);
    }

    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(countOf(logged, "in memory for this session only"), dismissed ? 1u : 0u) << logged;
    EXPECT_EQ(countOf(logged, "only until the process ends"), dismissed ? 2u : 0u) << logged;
    EXPECT_EQ(countOf(logged, "kept in memory until a keyring takes it"), dismissed ? 0u : 2u) << logged;
    EXPECT_EQ(logged.find(kCode), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
}

TEST(CredentialStoreLinuxChild, aRefusalNobodyMadeWaitsForTheNextKeyring)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.aRefusalNobodyMadeEndsNoKeyringUse";
    kiln::testing::TestDirector::install();
    auto refusing = std::make_unique<FakeSecretService>(fakeCase() == "locked"
                                                            ? FakeSecretService::Behaviour::LockedForGood
                                                            : FakeSecretService::Behaviour::Refusing);
    ASSERT_EQ(refusing->failure(), "");
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        EXPECT_FALSE(store.setItem("tolvarun", "code", kCode));
        EXPECT_EQ(refusing->calls("Prompt"), 0);
        EXPECT_FALSE(store.isDeclinedByPerson());
        refusing->leaveBus();
        refusing.reset();
        // A working keyring takes the name: the code goes there by itself.
        FakeSecretService working;
        ASSERT_EQ(working.failure(), "");
        EXPECT_TRUE(waitForSecrets(working, {{"code", kCode}}));
        EXPECT_TRUE(store.setItem("tolvarun", "token", kToken));
        EXPECT_EQ(secretsByItem(working), (Secrets{{"code", kCode}, {"token", kToken}}));
        EXPECT_TRUE(store.isPersistent());
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(countOf(logged, "kept in memory until a keyring takes it"), 1u) << logged;
    EXPECT_EQ(countOf(logged, "is in the keyring now"), 1u) << logged;
    EXPECT_EQ(logged.find("session only"), std::string::npos) << logged;
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, aPromptWithoutAPrompterIsTheKeyringFailing)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.aPromptNobodySawIsNotThePersonsNo";
    const bool prompter = fakeCase() == "prompter";
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    ASSERT_TRUE(keyring.showPromptsThroughPrompter(prompter)) << keyring.failure();
    keyring.removeKeyring();
    keyring.setPromptAnswer(FakeSecretService::PromptAnswer::Dismiss);
    CredentialStoreLinux store;
    ChildTestRun::captureOutput();
    EXPECT_FALSE(store.setItem("tolvarun", "code", kCode));
    EXPECT_EQ(keyring.calls("Prompt"), 1);
    EXPECT_EQ(store.isDeclinedByPerson(), prompter);
    EXPECT_FALSE(store.isPersistent());
    // Neither is asked again in the run; the code waits, or is kept for the
    // session, and the log says which.
    EXPECT_FALSE(store.setItem("tolvarun", "token", kToken));
    EXPECT_EQ(keyring.calls("Prompt"), 1);
    std::string secret;
    EXPECT_TRUE(store.getItem("tolvarun", "code", &secret));
    EXPECT_EQ(secret, kCode);
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(countOf(logged, "in memory for this session only"), prompter ? 1u : 0u) << logged;
    EXPECT_EQ(countOf(logged, "kept in memory until a keyring takes it"), prompter ? 0u : 2u) << logged;
    if (!prompter)
    {
        EXPECT_NE(logged.find("no prompter could be shown"), std::string::npos) << logged;
    }
}

TEST(CredentialStoreLinuxChild, aPromptWaitsForItsPerson)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aKeyringPromptWaitsForItsPersonPastTheDeadline";
    kiln::testing::TestDirector::install();
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    if (fakeCase() == "new keyring")
        keyring.removeKeyring();
    else
        keyring.lockKeyring();
    Answers answers;
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        store.setItemAsync("tolvarun", "code", kCode, answers.collect());
        store.getItemAsync("tolvarun", "code", answers.collect());
        ASSERT_TRUE(keyring.waitForPrompt());
        // The person takes longer than the service may.
        answers.runFor(std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds +
                                            CredentialStoreLinux::kCancelGraceSeconds + 1));
        EXPECT_TRUE(answers.received.empty());
        EXPECT_EQ(keyring.calls("Dismiss"), 0);
        // The read waits its turn.
        EXPECT_EQ(keyring.calls("SearchItems"), 0);

        ASSERT_TRUE(keyring.answerPrompt());
        ASSERT_TRUE(answers.waitFor(2));
        EXPECT_TRUE(store.isPersistent());
    }
    const std::string logged = ChildTestRun::capturedOutput();
    ASSERT_EQ(answers.received.size(), 2u);
    EXPECT_TRUE(answers.received[0].ok);
    EXPECT_TRUE(answers.received[1].ok);
    EXPECT_EQ(answers.received[1].secret, kCode);
    // Stored as every build stores it, so that older ones find it too.
    const std::vector<FakeSecretService::Item> items = keyring.items();
    ASSERT_EQ(items.size(), 1u);
    const std::map<std::string, std::string> attributes = {
        {"xdg:schema", "org.kiln.Credential"}, {"service", "tolvarun"}, {"item", "code"}};
    EXPECT_EQ(items[0].attributes, attributes);
    EXPECT_EQ(items[0].secret, kCode);
    EXPECT_EQ(logged.find("CredentialStore: "), std::string::npos) << logged;
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, lockedItemsAreReachedThroughTheUnlockPrompt)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aLockedKeyringGivesBackItsItemsOnceUnlocked";
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    // As the builds before this one stored it.
    keyring.addItem(credential("code", kCode));
    keyring.lockKeyring();
    keyring.setPromptAnswer(FakeSecretService::PromptAnswer::Accept);
    CredentialStoreLinux store;
    ChildTestRun::captureOutput();
    std::string secret;
    ASSERT_TRUE(store.getItem("tolvarun", "code", &secret));
    EXPECT_EQ(secret, kCode);
    EXPECT_EQ(keyring.calls("Prompt"), 1);

    // A removal unlocks the item before it goes.
    keyring.lockKeyring();
    EXPECT_TRUE(store.removeItem("tolvarun", "code"));
    EXPECT_TRUE(keyring.items().empty());
    EXPECT_EQ(keyring.calls("Prompt"), 2);
    EXPECT_TRUE(store.isPersistent());
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find("CredentialStore: "), std::string::npos) << logged;
}

TEST(CredentialStoreLinuxChild, aDismissedUnlockShowsNoMorePrompts)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.aDismissedUnlockIsNotAskedAgain";
    const bool removal = fakeCase() == "removal";
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    keyring.addItem(credential("code", kCode));
    keyring.lockKeyring();
    keyring.setPromptAnswer(FakeSecretService::PromptAnswer::Dismiss);
    CredentialStoreLinux store;
    ChildTestRun::captureOutput();
    std::string secret;
    if (removal)
        EXPECT_FALSE(store.removeItem("tolvarun", "code"));
    else
        EXPECT_FALSE(store.getItem("tolvarun", "code", &secret));
    EXPECT_EQ(keyring.calls("Prompt"), 1);
    EXPECT_TRUE(store.isDeclinedByPerson());

    // Any prompt from here on would open the keyring: none shows.
    keyring.setPromptAnswer(FakeSecretService::PromptAnswer::Accept);
    for (int read = 0; read < 3; ++read)
    {
        EXPECT_FALSE(store.getItem("tolvarun", "token", &secret));
        EXPECT_FALSE(store.getItem("tolvarun", "code", &secret));
    }
    // A while with no call, as the name watch reports what it sees.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(store.setItem("tolvarun", "token", kToken));
    EXPECT_EQ(keyring.calls("Prompt"), 1);
    EXPECT_EQ(keyring.items().size(), 1u);
    EXPECT_TRUE(keyring.isLocked());
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find("The collection is locked"), std::string::npos) << logged;
    EXPECT_EQ(countOf(logged, "in memory for this session only"), 1u) << logged;
}

TEST(CredentialStoreLinuxChild, aRemovalTheKeyringDidNotMakeAnswersFalse)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aRemovalAnswersTrueOnlyWhenNoKeyringKeepsTheItem";
    const std::string older = kCode + "-older";
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    keyring.addItem(credential("code", older));
    keyring.lockKeyring();
    keyring.setPromptAnswer(FakeSecretService::PromptAnswer::Dismiss);
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        EXPECT_FALSE(store.setItem("tolvarun", "code", kCode));
        EXPECT_FALSE(store.removeItem("tolvarun", "code"));
        std::string secret;
        EXPECT_FALSE(store.getItem("tolvarun", "code", &secret));
    }
    EXPECT_EQ(secretsByItem(keyring), (Secrets{{"code", older}}));
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(countOf(logged, "did not remove item \"code\" of \"tolvarun\""), 1u) << logged;
}

TEST(CredentialStoreLinuxChild, eachNewKeyringIsGivenTheRunsNewestValues)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.theNewestValueWinsAfterItReachedAKeyring";
    kiln::testing::TestDirector::install();
    const std::string olderToken = kToken + "-older";
    auto first = std::make_unique<FakeSecretService>();
    ASSERT_EQ(first->failure(), "");
    // A daemon on the same files, as they were before the run's last set.
    auto successor =
        std::make_unique<FakeSecretService>(FakeSecretService::Behaviour::Keyring, FakeSecretService::NameRequest::Successor);
    ASSERT_EQ(successor->failure(), "");
    successor->addItem(credential("token", olderToken));
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        EXPECT_TRUE(store.setItem("tolvarun", "token", olderToken));
        EXPECT_TRUE(store.setItem("tolvarun", "token", kToken));
        EXPECT_EQ(secretsByItem(*first), (Secrets{{"token", kToken}}));
        first->leaveBus();
        ASSERT_TRUE(successor->waitForName());
        std::string token;
        EXPECT_TRUE(store.getItem("tolvarun", "token", &token));
        EXPECT_EQ(token, kToken);
        EXPECT_TRUE(waitForSecrets(*successor, {{"token", kToken}}));

        // Its successor comes after a gap, with nothing: it is given the
        // token by itself.
        successor->leaveBus();
        successor.reset();
        token.clear();
        EXPECT_TRUE(store.getItem("tolvarun", "token", &token));
        EXPECT_EQ(token, kToken);
        auto empty = std::make_unique<FakeSecretService>();
        ASSERT_EQ(empty->failure(), "");
        EXPECT_TRUE(waitForSecrets(*empty, {{"token", kToken}}));
        EXPECT_TRUE(store.getItem("tolvarun", "token", &token));
        EXPECT_EQ(token, kToken);

        // A removal holds over a later keyring that holds the item.
        EXPECT_TRUE(store.removeItem("tolvarun", "token"));
        EXPECT_TRUE(empty->items().empty());
        empty->leaveBus();
        empty.reset();
        FakeSecretService holding(FakeSecretService::Behaviour::Keyring, FakeSecretService::NameRequest::Later);
        ASSERT_EQ(holding.failure(), "");
        holding.addItem(credential("token", olderToken));
        ASSERT_TRUE(holding.takeName()) << holding.failure();
        EXPECT_TRUE(waitForSecrets(holding, {}));
        EXPECT_FALSE(store.getItem("tolvarun", "token", &token));
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, aLockedLoginKeyringOpensToItsPassword)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aLockedLoginKeyringGivesBackItsItemsThroughItsOwnPrompt";
    kiln::testing::TestDirector::install();
    Answers answers;
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        ASSERT_TRUE(store.setItem("tolvarun", "code", kCode));
    }
    ASSERT_TRUE(lockLoginKeyring());
    const pid_t person = startThePersonAtThePrompt();
    ASSERT_NE(person, -1);
    {
        // As at the next start.
        CredentialStoreLinux store;
        store.getItemAsync("tolvarun", "code", answers.collect());
        EXPECT_TRUE(answers.waitFor(1));
    }
    int status = -1;
    waitpid(person, &status, 0);
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(answers.received.size(), 1u) << logged;
    EXPECT_TRUE(answers.received[0].ok);
    EXPECT_EQ(answers.received[0].secret, kCode);
    EXPECT_EQ(logged.find("CredentialStore: "), std::string::npos) << logged;
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, aRealRemovalReachesEveryKeyring)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.aRealKeyringsRemovalReachesItsLockedKeyringToo";
    const std::string olderCode = kCode + "-when-it-was-the-default";
    const char* data = std::getenv(kKeyringDataVariable);
    ASSERT_NE(data, nullptr);
    const std::string keyrings = std::string(data) + "/keyrings";
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        ASSERT_TRUE(store.setItem("tolvarun", "code", olderCode));
    }
    // The keyring daemon stops; a second keyring beside the login one holds
    // that code, and a daemon started again on the files unlocks the login
    // one only.
    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(kill(daemon, SIGTERM), 0);
    for (int wait = 0; wait < 100 && keyringDaemon() > 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(keyringDaemon(), 0);
    std::filesystem::copy_file(keyrings + "/login.keyring", keyrings + "/older.keyring");
    ASSERT_TRUE(startKeyringAt(data, std::getenv("KILN_KEYRING_PASSWORD")));
    ASSERT_EQ(countOf(itemsFoundByTheKeyring("code"), "/collection/older/"), 1u) << itemsFoundByTheKeyring("code");
    const pid_t person = startThePersonAtThePrompt();
    ASSERT_NE(person, -1);
    {
        CredentialStoreLinux store;
        EXPECT_TRUE(store.setItem("tolvarun", "code", kCode));
        EXPECT_TRUE(store.removeItem("tolvarun", "code"));
        EXPECT_FALSE(store.isDeclinedByPerson());
    }
    int status = -1;
    waitpid(person, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nobody was asked to unlock the older keyring";
    {
        // As at the next start: neither keyring holds the code.
        CredentialStoreLinux store;
        std::string secret;
        EXPECT_FALSE(store.getItem("tolvarun", "code", &secret));
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find("CredentialStore: "), std::string::npos) << logged;
}

TEST(CredentialStoreLinuxChild, aRealPromptDismissedUnderALockedSession)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aRealKeyringsPromptEndedWhileTheSessionIsLockedIsNobodysNo";
    kiln::testing::TestDirector::install();
    const bool locked = fakeCase() == "session locked";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"), 1);
    FakeSessionLock session(FakeSessionLock::Desktop::GnomeScreenSaver);
    ASSERT_EQ(session.failure(), "");
    session.setLocked(locked);
    Answers answers;
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        ASSERT_TRUE(store.setItem("tolvarun", "code", kCode));
    }
    ASSERT_TRUE(lockLoginKeyring());
    // Someone reads it and presses Escape, or the shell closes it as the
    // screen locks: the lock state alone tells them apart.
    const pid_t person = startThePersonAtThePrompt(AtThePrompt::DismissesIt);
    ASSERT_NE(person, -1);
    {
        // As at the next start.
        CredentialStoreLinux store;
        store.getItemAsync("tolvarun", "code", answers.collect());
        EXPECT_TRUE(answers.waitFor(1));
        EXPECT_EQ(store.isDeclinedByPerson(), !locked);
    }
    int status = -1;
    waitpid(person, &status, 0);
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(answers.received.size(), 1u) << logged;
    EXPECT_FALSE(answers.received[0].ok);
    EXPECT_EQ(countOf(logged, "the session was locked"), locked ? 1u : 0u) << logged;
    EXPECT_EQ(countOf(logged, "dismissed the keyring's prompt"), locked ? 0u : 1u) << logged;
    kiln::Director::destroyInstance();
}


TEST(CredentialStoreLinuxChild, aRealKeyringAfterTheBusRestarted)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aRealKeyringOnARestartedBusIsGivenWhatTheRunGave";
    const std::string home = std::getenv("HOME");
    const std::string address = "unix:path=" + home + "/bus";
    long pid = startBusAt(address);
    ASSERT_GT(pid, 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    const std::string password = randomHex();
    ASSERT_TRUE(startKeyringAt(home + "/before", password));
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        ASSERT_TRUE(store.setItem("tolvarun", "code", kCode));
        // The keyring daemon ends with its bus.
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
        pid = startBusAt(address);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(startKeyringAt(home + "/after", password));
        // Another program reads what the new keyring holds (another store
        // in this process would share its connection to the bus).
        bool given = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!given && std::chrono::steady_clock::now() < deadline)
        {
            FILE* lookup = popen("secret-tool lookup service tolvarun item code 2>/dev/null", "r");
            char secret[256] = {};
            given = lookup && fgets(secret, sizeof(secret), lookup) && std::string(secret) == kCode;
            if (lookup)
                pclose(lookup);
            if (!given)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_TRUE(given);
        EXPECT_TRUE(store.setItem("tolvarun", "token", kToken));
        EXPECT_TRUE(store.isPersistent());
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find(kCode), std::string::npos) << logged;
    // The keyring daemon ends with its bus.
    kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST(CredentialStoreLinuxChild, aVanishedKeyringIsNotARefusal)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aKeyringThatLeavesTheBusEndsItsCallAtOnceAndItsSuccessorServesTheNext";
    kiln::testing::TestDirector::install();
    const std::string setup = fakeCase();
    const bool reads = setup.rfind("read", 0) == 0;
    const bool held = setup.find("held") != std::string::npos;
    const bool answered = setup.find("answered") != std::string::npos;
    FakeSecretService first;
    ASSERT_EQ(first.failure(), "");
    first.addItem({{{"xdg:schema", "org.kiln.Credential"}, {"service", "tolvarun"}, {"item", "token"}}, kToken});
    if (held)
        first.holdCalls(reads ? "SearchItems" : "CreateItem");
    else if (answered)
    {
    }
    else if (reads)
        first.lockKeyring();
    else
        first.removeKeyring();
    Answers answers;
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        if (reads)
            store.getItemAsync("tolvarun", "token", answers.collect());
        else
            store.setItemAsync("tolvarun", "code", kCode, answers.collect());
        if (answered)
            ASSERT_TRUE(answers.waitFor(1));
        else
            ASSERT_TRUE(held ? first.waitForCalls(reads ? "SearchItems" : "CreateItem", 1) : first.waitForPrompt());

        const auto left = std::chrono::steady_clock::now();
        first.leaveBus();
        ASSERT_TRUE(answers.waitFor(1));
        EXPECT_LT(std::chrono::steady_clock::now() - left,
                  std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds));
        EXPECT_EQ(answers.received[0].ok, answered);
        EXPECT_EQ(answers.received[0].secret, answered ? kToken : "");
        EXPECT_EQ(store.isPersistent(), answered);

        // Nobody owns the name for a while: what the set that ended was
        // given, the run still has.
        std::string kept;
        EXPECT_EQ(store.getItem("tolvarun", "code", &kept), !reads);
        EXPECT_EQ(kept, reads ? "" : kCode);

        // The daemon restarted, with no keyring yet. What waits goes there
        // by itself, under its prompt, and so does the next set.
        FakeSecretService successor(FakeSecretService::Behaviour::Keyring, FakeSecretService::NameRequest::Later);
        ASSERT_EQ(successor.failure(), "");
        successor.removeKeyring();
        ASSERT_TRUE(successor.takeName()) << successor.failure();
        store.setItemAsync("tolvarun", "code", kCode, answers.collect());
        ASSERT_TRUE(successor.waitForPrompt());
        answers.runFor(std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds +
                                            CredentialStoreLinux::kCancelGraceSeconds + 1));
        EXPECT_EQ(answers.received.size(), 1u);
        ASSERT_TRUE(successor.answerPrompt());
        ASSERT_TRUE(answers.waitFor(2));
        EXPECT_TRUE(answers.received[1].ok);
        EXPECT_TRUE(store.isPersistent());
        const std::vector<FakeSecretService::Item> items = successor.items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].secret, kCode);
        // The store goes after its successor has left the bus too.
    }
    const std::string logged = ChildTestRun::capturedOutput();
    // One line for the call that ended, and it is no refusal.
    EXPECT_EQ(countOf(logged, "left the bus"), answered ? 0u : 1u) << logged;
    EXPECT_EQ(logged.find("session only"), std::string::npos) << logged;
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, anotherServicesPromptOfTheSamePathIsNotOurs)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aPromptIsEndedOnlyByTheServiceThatShowedIt";
    kiln::testing::TestDirector::install();
    FakeSecretService first;
    ASSERT_EQ(first.failure(), "");
    first.removeKeyring();
    const std::string firstName = ownerOfTheServiceName();
    FakeSecretService successor(FakeSecretService::Behaviour::Keyring, FakeSecretService::NameRequest::Successor);
    ASSERT_EQ(successor.failure(), "");
    successor.removeKeyring();
    successor.setPromptAnswer(FakeSecretService::PromptAnswer::Accept);
    // The connection the store shares, held past the store.
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    Answers answers;
    {
        CredentialStoreLinux store;
        store.setItemAsync("tolvarun", "code", kCode, answers.collect());
        ASSERT_TRUE(first.waitForPrompt());
        // The first service gives up the name, its prompt still open.
        first.releaseName();
        ASSERT_TRUE(successor.waitForName());
        EXPECT_EQ(promptAsAnotherProgram(), "/org/freedesktop/secrets/prompt/p1");
        answers.runFor(std::chrono::seconds(2));
        EXPECT_TRUE(answers.received.empty());
        // Nothing of the store's call went on at the other service.
        EXPECT_EQ(successor.calls("CreateItem"), 0);
    }
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_FALSE(answers.received[0].ok);
    // Left open at the service that showed it, and nothing reached the other.
    EXPECT_TRUE(roundTripTo(shared, firstName.c_str()));
    EXPECT_EQ(first.calls("Dismiss") + successor.calls("Dismiss"), 0);
    EXPECT_TRUE(first.answerPrompt());
    EXPECT_TRUE(successor.items().empty());
    g_object_unref(shared);
    kiln::Director::destroyInstance();
}


TEST(CredentialStoreLinuxChild, whatWaitsGoesToTheNextKeyring)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.theNewestValueGivenWinsAndWhatWaitsGoesToTheNextKeyring";
    kiln::testing::TestDirector::install();
    const bool gap = fakeCase() == "nobody owns the name for a while";
    const std::string olderToken = kToken + "-of-the-last-run";
    const std::string newToken = kToken + "-new";
    auto first = std::make_unique<FakeSecretService>();
    ASSERT_EQ(first->failure(), "");
    first->addItem(credential("token", olderToken));
    // The new token's save waits on a daemon that has stopped answering.
    first->holdCalls("CreateItem");
    // Without a gap, a daemon on the same keyring files waits to take the
    // name the moment the first leaves.
    std::unique_ptr<FakeSecretService> successor;
    if (!gap)
    {
        successor = std::make_unique<FakeSecretService>(FakeSecretService::Behaviour::Keyring,
                                                        FakeSecretService::NameRequest::Successor);
        ASSERT_EQ(successor->failure(), "");
        successor->addItem(credential("token", olderToken));
    }
    Answers answers;
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        store.setItemAsync("tolvarun", "token", newToken, answers.collect());
        ASSERT_TRUE(first->waitForCalls("CreateItem", 1));
        first->leaveBus();
        ASSERT_TRUE(answers.waitFor(1));
        EXPECT_FALSE(answers.received[0].ok);

        if (gap)
        {
            // Calls made while nobody owns the name fail at once; the run
            // reads back what it gave, and a removal cancels a set that
            // waits.
            const auto asked = std::chrono::steady_clock::now();
            EXPECT_FALSE(store.setItem("tolvarun", "code", kCode));
            EXPECT_FALSE(store.setItem("tolvarun", "spare", "spare"));
            EXPECT_FALSE(store.removeItem("tolvarun", "spare"));
            std::string secret;
            EXPECT_FALSE(store.getItem("tolvarun", "spare", &secret));
            EXPECT_TRUE(store.getItem("tolvarun", "code", &secret));
            EXPECT_EQ(secret, kCode);
            EXPECT_LT(std::chrono::steady_clock::now() - asked,
                      std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds));
            EXPECT_FALSE(store.isPersistent());
            // A daemon started later, with no keyring yet: it shows its
            // prompt for what waits without any call, and the prompt waits
            // for its person.
            successor = std::make_unique<FakeSecretService>(FakeSecretService::Behaviour::Keyring,
                                                            FakeSecretService::NameRequest::Later);
            ASSERT_EQ(successor->failure(), "");
            successor->removeKeyring();
            ASSERT_TRUE(successor->takeName()) << successor->failure();
            ASSERT_TRUE(successor->waitForPrompt());
            answers.runFor(std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds +
                                                CredentialStoreLinux::kCancelGraceSeconds + 1));
            ASSERT_TRUE(successor->answerPrompt());
        }
        Secrets expected = {{"token", newToken}};
        if (gap)
            expected["code"] = kCode;
        EXPECT_TRUE(waitForSecrets(*successor, expected));
        EXPECT_EQ(secretsByItem(*successor), expected);

        // The newest token is what a post reads, then and from the keyring.
        std::string token;
        EXPECT_TRUE(store.getItem("tolvarun", "token", &token));
        EXPECT_EQ(token, newToken);
        EXPECT_TRUE(store.isPersistent());
    }
    CredentialStoreLinux nextRun;
    std::string token;
    EXPECT_TRUE(nextRun.getItem("tolvarun", "token", &token));
    EXPECT_EQ(token, newToken);
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(countOf(logged, "is in the keyring now"), gap ? 2u : 1u) << logged;
    EXPECT_EQ(logged.find("session only"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kCode), std::string::npos) << logged;
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, aPromptNobodyCouldSeeEndsNothing)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.onlyAPromptSomeoneCouldSeeIsThePersonsNo";
    const std::string setup = fakeCase();
    const bool reads = setup.find("read") != std::string::npos;
    const bool personsNo = setup.rfind("person", 0) == 0;
    // logind is asked on the system bus, here the private bus.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"), 1);
    std::unique_ptr<FakeSessionLock> session;
    if (setup.find("hangs") != std::string::npos)
    {
        session = std::make_unique<FakeSessionLock>(FakeSessionLock::Desktop::GnomeScreenSaver);
        ASSERT_EQ(session->failure(), "");
        session->answerNothing();
    }
    else if (setup.find("locked") != std::string::npos)
    {
        const FakeSessionLock::Desktop desktop = setup.rfind("gnome", 0) == 0 ? FakeSessionLock::Desktop::GnomeScreenSaver
                                                 : setup.rfind("logind", 0) == 0
                                                     ? FakeSessionLock::Desktop::Logind
                                                     : FakeSessionLock::Desktop::FreedesktopScreenSaver;
        session = std::make_unique<FakeSessionLock>(desktop);
        ASSERT_EQ(session->failure(), "");
        session->setLocked(true);
    }
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    // A prompter owns its name all the while, as a desktop shell does.
    ASSERT_TRUE(keyring.showPromptsThroughPrompter(true)) << keyring.failure();
    const bool prompterLeaves = setup.rfind("prompter left", 0) == 0;
    keyring.setPromptAnswer(setup.rfind("ended at once", 0) == 0 ? FakeSecretService::PromptAnswer::DismissAtOnce
                            : prompterLeaves                     ? FakeSecretService::PromptAnswer::Hold
                                                                 : FakeSecretService::PromptAnswer::Dismiss);
    if (reads)
    {
        keyring.addItem(credential("code", kCode));
        keyring.lockKeyring();
    }
    else
        keyring.removeKeyring();
    // The prompter goes while the prompt is up, a while after it showed it,
    // and the keyring then ends the prompt as dismissed.
    std::thread prompterGoes;
    if (prompterLeaves)
        prompterGoes = std::thread([&keyring] {
            if (!keyring.waitForPrompt())
                return;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            keyring.stopPrompter();
            keyring.dismissPrompt();
        });
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        std::string secret;
        if (reads)
            EXPECT_FALSE(store.getItem("tolvarun", "code", &secret));
        else
            EXPECT_FALSE(store.setItem("tolvarun", "code", kCode));
        if (prompterGoes.joinable())
            prompterGoes.join();
        EXPECT_EQ(keyring.calls("Prompt"), 1);
        EXPECT_EQ(store.isDeclinedByPerson(), personsNo);
        EXPECT_FALSE(store.isPersistent());
        if (session)
        {
            EXPECT_GT(session->questions(), 0);
        }
        // Neither keyring is asked again in the run.
        EXPECT_FALSE(store.setItem("tolvarun", "token", kToken));
        EXPECT_EQ(keyring.calls("Prompt"), 1);
        // A prompter that leaves the moment its person says no cannot be
        // told from one that crashed: the keyring failing, and what was
        // given is not lost: the next keyring is given it by itself.
        if (prompterLeaves && !reads)
        {
            FakeSecretService successor(FakeSecretService::Behaviour::Keyring,
                                        FakeSecretService::NameRequest::Successor);
            ASSERT_EQ(successor.failure(), "");
            keyring.leaveBus();
            const Secrets expected = {{"code", kCode}, {"token", kToken}};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (secretsByItem(successor) != expected && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(secretsByItem(successor), expected);
            EXPECT_FALSE(store.isDeclinedByPerson());
        }
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(countOf(logged, "in memory for this session only"), personsNo ? 1u : 0u) << logged;
    EXPECT_EQ(countOf(logged, "before anyone could see it"), personsNo ? 0u : 1u) << logged;
    EXPECT_EQ(countOf(logged, "kept in memory until a keyring takes it"), personsNo ? 0u : (reads ? 1u : 2u)) << logged;
    if (session && !personsNo)
    {
        EXPECT_NE(logged.find("the session was locked"), std::string::npos) << logged;
    }
}

TEST(CredentialStoreLinuxChild, removalsReachEveryCollection)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.aRemovalReachesEveryCollectionOfTheKeyring";
    const bool accepted = fakeCase() == "unlock accepted";
    const std::string olderCode = kCode + "-when-it-was-the-default";
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    keyring.addKeyring("older", true);
    keyring.addItem(credential("code", olderCode), "older");
    keyring.addItem(credential("token", kToken + "-older"), "older");
    keyring.addItem(credential("token", kToken));
    keyring.setPromptAnswer(accepted ? FakeSecretService::PromptAnswer::Accept : FakeSecretService::PromptAnswer::Dismiss);
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        std::string secret;
        EXPECT_TRUE(store.getItem("tolvarun", "token", &secret));
        EXPECT_EQ(secret, kToken);
        EXPECT_EQ(keyring.calls("Prompt"), 0);

        EXPECT_TRUE(store.setItem("tolvarun", "code", kCode));
        EXPECT_EQ(secretsByItem(keyring), (Secrets{{"code", kCode}, {"token", kToken}}));
        EXPECT_EQ(store.removeItem("tolvarun", "code"), accepted);
        EXPECT_EQ(keyring.calls("Prompt"), 1);
        EXPECT_EQ(store.isDeclinedByPerson(), !accepted);
        EXPECT_FALSE(store.getItem("tolvarun", "code", &secret));
    }
    Secrets older;
    for (const FakeSecretService::Item& item : keyring.items("older"))
        older[item.attributes.at("item")] = item.secret;
    // What the removal did not reach stays, and the log says so.
    EXPECT_EQ(older.count("code"), accepted ? 0u : 1u);
    EXPECT_EQ(older.count("token"), 1u);
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(countOf(logged, "did not remove item \"code\" of \"tolvarun\""), accepted ? 0u : 1u) << logged;
    EXPECT_EQ(logged.find(kCode), std::string::npos) << logged;
}

TEST(CredentialStoreLinuxChild, aNoAtTheFormerOwnerHolds)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aDismissalAtAKeyringThatHandedOverItsNameIsThePersonsNo";
    kiln::testing::TestDirector::install();
    FakeSecretService first;
    ASSERT_EQ(first.failure(), "");
    first.lockKeyring();
    FakeSecretService next(FakeSecretService::Behaviour::Keyring, FakeSecretService::NameRequest::Successor);
    ASSERT_EQ(next.failure(), "");
    next.lockKeyring();
    next.setPromptAnswer(FakeSecretService::PromptAnswer::Accept);
    Answers answers;
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        store.setItemAsync("tolvarun", "code", kCode, answers.collect());
        ASSERT_TRUE(first.waitForPrompt());
        // The first keyring hands over the name, its prompt still open, and
        // its person, having read it, says no.
        first.releaseName();
        ASSERT_TRUE(next.waitForName());
        answers.runFor(std::chrono::seconds(1));
        ASSERT_TRUE(first.dismissPrompt());
        ASSERT_TRUE(answers.waitFor(1));
        EXPECT_FALSE(answers.received[0].ok);
        EXPECT_TRUE(store.isDeclinedByPerson());
        // Long enough for the next keyring to be ready and written to.
        answers.runFor(std::chrono::seconds(CredentialStoreLinux::kSettleSeconds + 2));
        EXPECT_FALSE(store.setItem("tolvarun", "token", kToken));
    }
    EXPECT_EQ(next.calls("Prompt"), 0);
    EXPECT_EQ(next.calls("CreateItem"), 0);
    EXPECT_TRUE(next.items().empty());
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find("left the bus"), std::string::npos) << logged;
    EXPECT_EQ(countOf(logged, "in memory for this session only"), 1u) << logged;
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, aRestartedBusBringsANewKeyring)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.aKeyringOnARestartedBusIsGivenWhatTheRunGave";
    kiln::testing::TestDirector::install();
    const std::string address = "unix:path=" + kiln::testing::TestHome::makeTempDir("restarted-bus") + "/bus";
    long pid = startBusAt(address);
    ASSERT_GT(pid, 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Each keyring is the first on its bus, and so holds the same unique
    // name as the other.
    auto first = std::make_unique<FakeSecretService>();
    ASSERT_EQ(first->failure(), "");
    const std::string firstName = ownerOfTheServiceName();
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        ASSERT_TRUE(store.setItem("tolvarun", "code", kCode));
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
        first.reset();
        // The bus comes back at its address, with an empty keyring.
        pid = startBusAt(address);
        ASSERT_GT(pid, 0);
        FakeSecretService second;
        ASSERT_EQ(second.failure(), "");
        const auto taken = second.nameTakenAt();
        ASSERT_EQ(ownerOfTheServiceName(), firstName);
        EXPECT_TRUE(waitForSecrets(second, {{"code", kCode}}));
        // Once it is ready, as a keyring that took the name on the same bus.
        EXPECT_GE(std::chrono::steady_clock::now() - taken,
                  std::chrono::seconds(CredentialStoreLinux::kSettleSeconds));
        EXPECT_TRUE(store.setItem("tolvarun", "token", kToken));
        EXPECT_EQ(secretsByItem(second), (Secrets{{"code", kCode}, {"token", kToken}}));
        EXPECT_TRUE(store.isPersistent());
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(logged.find(kCode), std::string::npos) << logged;
    kill(static_cast<pid_t>(pid), SIGKILL);
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, whatANewKeyringHoldsIsWhatItWasGiven)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of "
                        "CredentialStoreLinux.aNewKeyringIsWrittenToOnceReadyAndAsSetIsCheckedAgainstIt";
    kiln::testing::TestDirector::install();
    const bool forgets = fakeCase() == "forgets what it is given";
    const std::string olderCode = kCode + "-of-the-last-run";
    ChildTestRun::captureOutput();
    if (forgets)
    {
        FakeSecretService keyring;
        ASSERT_EQ(keyring.failure(), "");
        keyring.forgetWrites();
        CredentialStoreLinux store;
        EXPECT_FALSE(store.setItem("tolvarun", "code", kCode));
        EXPECT_FALSE(store.isPersistent());
        std::string secret;
        EXPECT_TRUE(store.getItem("tolvarun", "code", &secret));
        EXPECT_EQ(secret, kCode);
    }
    else
    {
        CredentialStoreLinux store;
        // A login while no keyring runs: the code waits.
        EXPECT_FALSE(store.setItem("tolvarun", "code", kCode));
        // A daemon starts again on the keyring files of the last run, and
        // registers their items a moment after it took the name.
        FakeSecretService keyring(FakeSecretService::Behaviour::Keyring, FakeSecretService::NameRequest::Later);
        ASSERT_EQ(keyring.failure(), "");
        keyring.loadFileAfterTakingName({credential("code", olderCode)}, std::chrono::milliseconds(300));
        ASSERT_TRUE(keyring.takeName()) << keyring.failure();
        ASSERT_TRUE(keyring.waitForFileLoaded());
        EXPECT_TRUE(waitForSecrets(keyring, {{"code", kCode}}));
        // Answered once the worker has read the code back from the keyring.
        std::string secret;
        EXPECT_TRUE(store.getItem("tolvarun", "code", &secret));
        EXPECT_TRUE(store.isPersistent());
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_EQ(countOf(logged, "is in the keyring now"), forgets ? 0u : 1u) << logged;
    if (forgets)
    {
        EXPECT_NE(logged.find("it did not keep the item"), std::string::npos) << logged;
    }
    kiln::Director::destroyInstance();
}

TEST(CredentialStoreLinuxChild, aDisplayKeepsWhatItsLastClientLeft)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.theKeyringTestsDisplayOutlivesItsClients";
    // The only client sets a property of the root window and goes; a server
    // that reset meanwhile has forgotten it.
    ASSERT_EQ(std::system("xprop -root -f KILN_LEFT_BEHIND 8s -set KILN_LEFT_BEHIND kept"), 0);
    FILE* reading = popen("xprop -root KILN_LEFT_BEHIND", "r");
    ASSERT_NE(reading, nullptr);
    char line[256] = {};
    const bool read = fgets(line, sizeof(line), reading) != nullptr;
    pclose(reading);
    ASSERT_TRUE(read);
    EXPECT_NE(std::string(line).find("\"kept\""), std::string::npos) << line;
}

TEST(CredentialStoreLinuxChild, theBusGoingEndsNothing)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs inside the child process of CredentialStoreLinux.aSessionBusThatGoesEndsNoProcess";
    // A bus of the child's own, whose daemon it can kill.
    FILE* daemon = popen("/usr/bin/dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    ASSERT_NE(daemon, nullptr);
    char address[512] = {};
    long pid = 0;
    const bool started = fgets(address, sizeof(address), daemon) && fscanf(daemon, "%ld", &pid) == 1 && pid > 0;
    pclose(daemon);
    ASSERT_TRUE(started);
    address[std::strcspn(address, "\n")] = '\0';
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    ChildTestRun::captureOutput();
    {
        CredentialStoreLinux store;
        ASSERT_TRUE(store.setItem("tolvarun", "code", kCode));
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(store.setItem("tolvarun", "token", kToken));
        std::string secret;
        EXPECT_TRUE(store.getItem("tolvarun", "token", &secret));
        EXPECT_EQ(secret, kToken);
        EXPECT_FALSE(store.isPersistent());
        EXPECT_LT(std::chrono::steady_clock::now() - asked,
                  std::chrono::seconds(CredentialStoreLinux::kCallDeadlineSeconds));
    }
    const std::string logged = ChildTestRun::capturedOutput();
    EXPECT_NE(logged.find("item \"token\" of \"tolvarun\" not stored"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
}
