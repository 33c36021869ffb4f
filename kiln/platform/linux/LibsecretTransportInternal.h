#pragma once

#include <libsecret/secret.h>

#include <functional>
#include <string>

#include "platform/linux/PromptingSecretServiceInternal.h"
#include "platform/linux/SecretTransport.h"

namespace kiln {

// The credential store's transport to the desktop's Secret Service (GNOME
// Keyring, KWallet) through libsecret: items in the default collection,
// under the attributes "service" and "item" of the schema
// "org.kiln.Credential". Items in a locked keyring are found too.
//
// Every call goes to the one daemon named by its owner, by its unique bus
// name, so that a daemon that takes the name later is never answered for by
// another; the service is opened afresh at each new owner. The daemon is
// kept waiting for at most the deadline given on each of its answers: a
// call it has not answered by then is cancelled, and one that ignores its
// cancellation is abandoned the grace given later. The person is not:
// while the keyring shows its own prompt the call waits as long as the
// prompt is open, and the daemon's deadline starts again when it closes.
//
// Made, used and destroyed on one thread (the store's worker), except
// wake() and stop(), which any thread may call.
class LibsecretTransport : public SecretTransport
{
public:
    LibsecretTransport(int deadlineSeconds, int graceSeconds);
    ~LibsecretTransport() override;

    std::string ownerNow() override;
    Result store(const std::string& owner, const ItemKey& key, const std::string& secret) override;
    Result find(const std::string& owner, const ItemKey& key, bool mayPrompt, bool* found,
                std::string* secret) override;
    Result clear(const std::string& owner, const ItemKey& key, bool mayPrompt) override;

    // Waits until woken, or until the bus tells of the service's name; true
    // once a keyring has taken the name since the last time it said so.
    bool waitForWork();
    // Ends waitForWork(); any thread.
    void wake();
    // Ends the call under way, withdrawing its prompt, and every call from
    // now on; any thread.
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

    Result connectBus();
    Result serviceAt(const std::string& owner);
    Result openServiceAt(const std::string& owner);
    // The unique bus name that owns the service's name now; empty when none
    // does, or the bus did not say.
    std::string currentOwner();
    // Asks the bus to start the service (where it can).
    void startService();
    void closeService();
    void forgetTheBus();

    Result search(const ItemKey& key, bool mayPrompt, SecretItem** match);
    Result loadSecret(SecretItem* match, bool* found, std::string* secret);
    // One call to the service, under its deadline, and what it came to.
    Result ask(const StartCall& start, const FinishCall& finish);
    Result judgedByPrompts(const PromptTime& before, const Result& result) const;
    // A call to the bus itself, under the same deadline; null when it failed.
    GVariant* askTheBus(const char* method, GVariant* parameters, const GVariantType* replyType);

    static void onNameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);

    const gint64 _deadline;
    const gint64 _grace;
    // Where every call runs: the worker's context.
    GMainContext* _context;
    // Cancelled when the store goes.
    GCancellable* _stop;
    GDBusConnection* _bus = nullptr;
    guint _nameWatch = 0;
    bool _nameTaken = false;
    // Opened at the unique bus name of its owner.
    SecretService* _service = nullptr;
    std::string _serviceOwner;
};

} // namespace kiln
