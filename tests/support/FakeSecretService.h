#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace kiln {
namespace testing {

// A stand-in for the desktop's Secret Service (org.freedesktop.secrets) on
// the test's private session bus: it owns the service's bus name on a
// connection of its own and answers the calls sent to it, so that a test
// decides what the keyring does and what the person in front of it does.
//
// As a keyring it holds one collection, "login", under the alias
// "default", with its items in memory, and may hold older collections
// beside it, each locked or not. Prompts (to unlock a collection, to create
// "login") are held until the test answers or dismisses them, as a person
// takes their time; a prompt the client dismisses completes as dismissed. Sessions are plain (no encryption), and each belongs to the
// client that opened it at this service: a session of another service
// (one that owned the name before) is refused, as a new keyring daemon
// refuses it.
//
// The service can leave the bus as a killed daemon does, with its held
// prompts and calls unanswered, and another can take the name after it.
class FakeSecretService
{
public:
    enum class Behaviour
    {
        // A keyring as described above, its collection unlocked and empty.
        Keyring,
        // Drops every call, as a keyring stuck on a prompt nobody sees
        // leaves them.
        Silent,
        // Opens sessions, then answers every call about its collection as
        // gnome-keyring does once its prompt to create the keyring was
        // dismissed: the collection does not exist.
        Refusing,
        // A keyring whose collection is locked and cannot be unlocked (no
        // prompt is possible): nothing can be stored, and searches find
        // nothing.
        LockedForGood,
    };

    // What the person does with a prompt once the client shows it.
    enum class PromptAnswer
    {
        // Nothing, until the test calls answerPrompt or dismissPrompt.
        Hold,
        Accept,
        // Dismisses it once they have read it, kPersonReads later.
        Dismiss,
        // The prompt is ended as dismissed the moment it shows, before any
        // person could see it, as a desktop shell cancels keyring prompts
        // while the screen is locked.
        DismissAtOnce,
    };
    static constexpr std::chrono::milliseconds kPersonReads{1500};

    // One item of the collection.
    struct Item
    {
        std::map<std::string, std::string> attributes;
        std::string secret;
    };

    // How the service asks for the bus name.
    enum class NameRequest
    {
        // Only when nobody owns it.
        Alone,
        // In the queue behind its owner: the name is this service's as soon
        // as the owner gives it up or leaves, as a restarted daemon takes it.
        Successor,
        // Not until takeName(), so that the test can set the keyring up
        // before a client that watches the name sees it.
        Later,
    };

    // failure() says why when the bus name could not be taken (or, for a
    // successor, queued for).
    explicit FakeSecretService(Behaviour behaviour = Behaviour::Keyring, NameRequest request = NameRequest::Alone);
    ~FakeSecretService();
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;

    const std::string& failure() const { return _failure; }

    // A connection of its own to the session bus, as another program on it
    // has; null, with `failure` set, when there is none.
    static GDBusConnection* connectToTheSessionBus(std::string* failure);

    // The keyring's state, to be set before the client asks.
    // Locks the collection; unlocking it then takes a prompt.
    void lockKeyring();
    // Takes the collection away: storing first creates one, through a
    // prompt, as on a first login.
    void removeKeyring();
    // An item put there as an earlier run of the client would have, in
    // "login" or in a collection addKeyring() made.
    void addItem(const Item& item, const std::string& keyring = "login");
    // The items a collection holds now.
    std::vector<Item> items(const std::string& keyring = "login");
    bool isLocked();
    // A collection beside "login", as one that was the default once.
    void addKeyring(const std::string& name, bool locked);
    // As a daemon that took the name before it had loaded its keyring file:
    // `delay` after the name is the service's, it registers the file's
    // items over what the collection holds (an item of the same attributes
    // takes the file's secret).
    void loadFileAfterTakingName(const std::vector<Item>& file, std::chrono::milliseconds delay);
    // Waits (up to a minute) until the file above is loaded.
    bool waitForFileLoaded();
    // When the service took the bus name; the clock's end while it has not.
    std::chrono::steady_clock::time_point nameTakenAt();
    // Answers every store as done, and keeps none of them.
    void forgetWrites();

    void setPromptAnswer(PromptAnswer answer);
    // Shows its prompts as gnome-keyring does, through a prompter of its
    // own on the bus: the service owns "org.gnome.keyring" beside the
    // Secret Service's name and, while no prompter owns
    // "org.gnome.keyring.SystemPrompter", completes each prompt as
    // dismissed at once, as the daemon does when no prompter can be
    // started. With `prompterRuns` a stand-in owns that name, and prompts
    // reach the person as any do. False, with failure() set, when a name
    // was not granted.
    bool showPromptsThroughPrompter(bool prompterRuns);
    // The stand-in prompter leaves the bus (it crashed, say); once this
    // returns, the bus says it has gone.
    void stopPrompter();
    // Waits (up to a minute) until the client shows a prompt that is held;
    // false when none came.
    bool waitForPrompt();
    // Completes the oldest held prompt, with its effect (the collection
    // unlocked or created) or dismissed. False when none is held.
    bool answerPrompt();
    bool dismissPrompt();

    // Takes the bus name, when nobody owns it (NameRequest::Later).
    bool takeName();
    // Waits (up to a minute) until the bus name is this service's.
    bool waitForName();
    // Leaves the bus at once, as a killed daemon does: its prompts stay
    // unanswered and its held calls unreplied. Nothing of the service
    // answers after this.
    void leaveBus();
    // Gives up the bus name but stays on the bus, its prompts still open.
    void releaseName();
    // Calls of the method are taken and never answered, as a service busy
    // elsewhere leaves them.
    void holdCalls(const std::string& method);

    // The calls that reached the service, all of them or those of one
    // method ("Unlock", "Prompt", "Dismiss", ...).
    int calls();
    int calls(const std::string& method);
    // Waits (up to a minute) until `count` calls of the method (any method
    // when empty) have reached the service.
    bool waitForCalls(const std::string& method, int count);

private:
    struct StoredItem
    {
        std::string path;
        std::string label;
        Item item;
    };
    using Clock = std::chrono::steady_clock;
    struct Prompt
    {
        enum class Effect
        {
            Unlock,
            Create,
        };
        std::string path;
        Effect effect = Effect::Unlock;
        // The objects to unlock, reported back as unlocked.
        std::vector<std::string> objects;
        bool shown = false;
        // When the person dismisses it, for PromptAnswer::Dismiss.
        Clock::time_point dismissedAt = Clock::time_point::max();
    };

    bool requestName(GDBusConnection* connection, const char* name);
    // Closes the connection, and returns once the bus says it is gone.
    static void closeAndWait(GDBusConnection* connection);
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                gpointer self);
    GDBusMessage* answer(GDBusMessage* call);
    void noteNameChange(GDBusMessage* signal);
    GDBusMessage* openSession(GDBusMessage* call, GVariant* body);
    bool sessionIsOpen(GDBusMessage* call, const std::string& session) const;
    GDBusMessage* answerService(GDBusMessage* call, const std::string& method, GVariant* body);
    GDBusMessage* answerCollection(GDBusMessage* call, const std::string& method, GVariant* body);
    GDBusMessage* answerItem(GDBusMessage* call, const std::string& method, GVariant* body, StoredItem& item);
    GDBusMessage* answerPromptCall(GDBusMessage* call, const std::string& method, const std::string& path);
    GDBusMessage* answerRefusing(GDBusMessage* call, const std::string& method, GVariant* body,
                                 const std::string& path);
    GDBusMessage* answerProperties(GDBusMessage* call, const std::string& method, GVariant* body,
                                   const std::string& path);

    GVariant* propertiesOf(const std::string& path);
    GVariant* secretOf(const StoredItem& item, const std::string& session) const;
    StoredItem* findItem(const std::string& path);
    bool matches(const StoredItem& item, GVariant* attributes) const;
    // The collection an object path (a collection's, an item's) is in.
    std::string keyringOf(const std::string& path) const;
    bool isLockedItem(const StoredItem& item) const;
    bool isLockedKeyring(const std::string& keyring) const;
    // Does what is due by the clock: the person's dismissals, the file's
    // loading.
    void runClock();
    std::string openPrompt(Prompt::Effect effect, std::vector<std::string> objects);
    void completeLocked(Prompt& prompt, bool dismissed);
    bool completeHeld(bool dismissed);
    void countCall(const std::string& method);

    const Behaviour _behaviour;
    GDBusConnection* _connection = nullptr;
    // The stand-in prompter's own connection, when it runs.
    GDBusConnection* _prompter = nullptr;
    bool _throughPrompter = false;
    std::string _failure;

    std::mutex _mutex;
    std::condition_variable _changed;
    bool _hasCollection = true;
    bool _locked = false;
    std::vector<StoredItem> _items;
    int _nextItem = 1;
    // The collections beside "login", locked or not.
    std::map<std::string, bool> _otherKeyrings;
    std::vector<Item> _file;
    std::chrono::milliseconds _fileDelay{0};
    bool _fileWaits = false;
    Clock::time_point _nameTakenAt = Clock::time_point::max();
    bool _forgetsWrites = false;
    bool _stopping = false;
    std::thread _clock;
    std::vector<Prompt> _prompts;
    int _nextPrompt = 1;
    PromptAnswer _promptAnswer = PromptAnswer::Hold;
    std::map<std::string, int> _calls;
    int _allCalls = 0;
    bool _ownsName = false;
    std::vector<std::string> _heldMethods;
    // Each open session's path, with the unique bus name of its client.
    std::map<std::string, std::string> _sessions;
    int _nextSession = 1;
};

} // namespace testing
} // namespace kiln
