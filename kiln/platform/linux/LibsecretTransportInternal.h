#pragma once

#include <libsecret/secret.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/PromptingSecretServiceInternal.h"
#include "platform/linux/SecretTransport.h"

namespace kiln {

// The credential store's transport to the desktop's Secret Service (GNOME
// Keyring, KWallet) through libsecret: items stored in the default
// collection, under the attributes "service" and "item" of the schema
// "org.kiln.Credential", and found and removed in every collection, locked
// ones too. A store is done once the keyring, asked again, gives back the
// value; a removal once, asked again, it finds the item nowhere.
//
// Every call goes to the one daemon named by its owner, by its unique bus
// name on the transport's connection to the bus, so that a daemon that
// takes the name later is never answered for by another; the service is
// opened afresh at each new owner, once that owner has held the name for
// the settling time given (a daemon that just took it may still be loading
// its files). A bus that goes is connected to again when next asked, and
// looked for again every second while something may wait. The daemon and
// the bus are kept waiting for at most the deadline given on all the
// answers of one call of the store's together (beginCall()): what has not
// answered by then is cancelled, and what ignores its cancellation is
// abandoned the grace given later. A bus that let a call pass its deadline
// is asked nothing more until it answers a question left open to it. The person is not:
// while the keyring shows its own prompt the call waits as long as the
// prompt is open, and the daemon's deadline starts again when it closes.
//
// Made, used and destroyed on one thread (the store's worker), except
// wake() and stop(), which any thread may call.
class LibsecretTransport : public SecretTransport
{
public:
    LibsecretTransport(int deadlineSeconds, int graceSeconds, int settleSeconds);
    ~LibsecretTransport() override;

    Owner ownerNow() override;
    std::string whyNoOwner() const override;
    // One call of the store's begins: the daemon's answers to it, and the
    // bus's, are bounded together by the deadline (and the grace once),
    // from now or from the close of its last prompt, whichever is later.
    void beginCall();
    Result store(const Owner& owner, const ItemKey& key, const std::string& secret) override;
    Result find(const Owner& owner, const ItemKey& key, bool mayPrompt, bool* found,
                std::string* secret) override;
    Result clear(const Owner& owner, const ItemKey& key, bool mayPrompt) override;

    // Waits until woken, or until the bus tells of the service's name; true
    // once a keyring has taken the name since the last time it said so, and
    // every second while the bus is gone.
    bool waitForWork();
    // Ends waitForWork(); any thread.
    void wake();
    // Ends the call under way (leaving a prompt it has open to its person)
    // and every call from now on; any thread.
    void stop();

private:
    LibsecretTransport(const LibsecretTransport&) = delete;
    LibsecretTransport& operator=(const LibsecretTransport&) = delete;

    // Starts one asynchronous libsecret call with the cancellable and the
    // completion given.
    using StartCall = std::function<void(GCancellable* cancellable, GAsyncReadyCallback done, gpointer data)>;
    // Takes the result of the call; false, with `error` set or not, when
    // the call failed.
    using FinishCall = std::function<bool(GAsyncResult* result, GError** error)>;

    // The items of one search, held.
    class Matches;

    Result connectBus();
    Result serviceAt(const Owner& owner);
    // Waits until the owner has held the name for the settling time.
    Result waitUntilSettled(const Owner& owner);
    Result openServiceAt(const Owner& owner);
    // The unique bus name that owns the service's name now; empty when none
    // does, or the bus did not say.
    std::string currentOwner();
    // Asks the bus to start the service (where it can); true when it did.
    bool startService();
    void closeService();
    void forgetTheBus();
    bool busIsGone() const;

    // Every copy of the item, in any collection, locked or not.
    Result search(const ItemKey& key, Matches* matches);
    // The copy a read gives: the default collection's, else an unlocked
    // one, else any.
    Result preferredCopy(const Matches& matches, SecretItem** copy);
    Result unlock(const std::vector<SecretItem*>& items);
    Result loadSecret(SecretItem* match, bool* found, std::string* secret);
    // Done when the keyring, asked again, gives back `secret` for the item.
    Result keeps(const ItemKey& key, const std::string& secret);
    // One call to the service, under its deadline, and what it came to.
    Result ask(const StartCall& start, const FinishCall& finish);
    // A call to the bus itself, under the same deadline; null when it failed.
    GVariant* askTheBus(const char* method, GVariant* parameters, const GVariantType* replyType);
    // When the call's deadline runs from: its start, or the close of its
    // last prompt.
    gint64 deadlineFrom() const;
    // The bus let a call pass its deadline: it is watched, by a question of
    // its own left open without a deadline, and no call is made while that
    // has no answer.
    void watchTheSilentBus();
    // True while the bus has not answered since it let a call pass its
    // deadline; takes in an answer that has come.
    bool busIsSilent();

    static void onNameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void onNameVanished(GDBusConnection*, const gchar*, gpointer self);

    const gint64 _deadline;
    const gint64 _grace;
    const gint64 _settle;
    // Where every call runs: the worker's context.
    GMainContext* _context;
    // Cancelled when the store goes.
    GCancellable* _stop;
    GDBusConnection* _bus = nullptr;
    // Counts the connections made, so that owners on two of them differ.
    unsigned long _busNumber = 0;
    bool _hadBus = false;
    guint _nameWatch = 0;
    bool _nameTaken = false;
    // The watch's first report tells of the owner it found, not of one that
    // just took the name.
    bool _watchReported = false;
    // The owner last seen taking the name, and when (monotonic clock).
    Owner _newcomer;
    // The bus was connected to again (it restarted), and no owner has been
    // seen on it yet.
    bool _ownerOfBusIsNew = false;
    gint64 _newcomerSince = 0;
    // Start of the store's call under way, and the close of the last prompt
    // a call showed (monotonic clock).
    gint64 _callStarted = 0;
    gint64 _lastPromptClosed = 0;
    // Set while the bus has not answered since it let a call pass its
    // deadline; its answer lands in the flag it shares with the question.
    std::shared_ptr<bool> _busAnswered;
    // Ends that question when the transport goes.
    GCancellable* _busWatch = nullptr;
    bool _busWasSilent = false;
    std::string _whyNoOwner;
    // Opened at the unique bus name of its owner.
    SecretService* _service = nullptr;
    Owner _serviceOwner;
};

} // namespace kiln
