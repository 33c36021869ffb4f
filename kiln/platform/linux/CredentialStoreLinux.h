#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/CredentialStore.h"

namespace kiln {

// The credential store on Linux: items live in the desktop's Secret Service
// (GNOME Keyring, KWallet) through libsecret, in its default collection,
// under the attributes "service" and "item" of the schema
// "org.kiln.Credential". Items in a locked keyring are found too, and the
// keyring is asked to unlock them.
//
// One rule holds whatever the keyring does: within a run, the newest value
// given for an item wins, and what no keyring took waits for the next that
// does. A read answers with what the run last gave for the item (its set,
// or nothing after its removal) for as long as no keyring holds it; the
// keyring is read only for the items it holds or the run never gave. A set
// or removal the keyring did not take because it was away waits in memory:
// nobody owned the service's name, the daemon that did left the bus (killed,
// restarted), or it failed or let a call pass its deadline (it is not asked
// again while it owns the name). The store watches the name, and looks
// again at every call: once a service takes it (a new daemon, or one the
// bus starts on demand), everything waiting is written there, under that
// service's own prompt if it shows one, and each memory copy goes once
// written. A call made while no service can be had fails at once. It never
// falls back to a file.
//
// The service is kept waiting for at most kCallDeadlineSeconds on each of
// its answers: a call it has not answered by then is cancelled, and one
// that ignores its cancellation is abandoned kCancelGraceSeconds later, so
// a service that does not answer costs at most kCallDeadlineSeconds +
// kCancelGraceSeconds (5 s). The person is not: while the keyring shows its
// own prompt (to unlock, to choose the password of a new keyring) the call
// waits as long as the prompt is open, and the service's deadline starts
// again when it closes. Every call, and every prompt, goes to the one daemon
// that owned the name when the service was opened, by its unique bus name.
//
// A keyring that is there and will not keep an item (the person dismissed
// its prompt, it is locked for good, it has no collection) is told once in
// the log and not asked again this run: every set from then on answers
// false, "not kept in the keyring", and its item is kept in memory for the
// session, as is every item not yet written. A read the service turns down
// (its unlock prompt dismissed) fails on its own, with one log line; the
// next call asks the service again.
//
// Every call runs, one at a time and in order, on a worker thread of the
// store's own, started by the first of them; the blocking calls wait for
// theirs. Deleting the store cancels the call under way (withdrawing a
// prompt it has open) and answers every call still waiting with false; it
// waits at most kStopWaitSeconds for the worker, after which the worker is
// left to end by itself.
class CredentialStoreLinux : public CredentialStore
{
public:
    static constexpr int kCallDeadlineSeconds = 4;
    static constexpr int kCancelGraceSeconds = 1;
    static constexpr int kStopWaitSeconds = 3;

    // Contacts nothing until the first item is asked for.
    CredentialStoreLinux();
    ~CredentialStoreLinux() override;

    bool setItem(const std::string& service, const std::string& item, const std::string& secret) override;
    bool getItem(const std::string& service, const std::string& item, std::string* secret) override;
    bool removeItem(const std::string& service, const std::string& item) override;
    // False once the keyring declined this run, and while no keyring can
    // be reached (what is given then waits in memory).
    bool isPersistent() const override;
    bool isDeclinedByPerson() const override;

    void setItemAsync(const std::string& service, const std::string& item, const std::string& secret,
                      Answer answer) override;
    void getItemAsync(const std::string& service, const std::string& item, Answer answer) override;

private:
    // What the worker uses; shared with it, so that a worker left behind at
    // deletion never touches freed memory.
    struct Backend;
    struct Call;
    struct Reply;

    void queue(Call call);
    // Queues the call and waits for its answer.
    Reply wait(Call call);

    std::shared_ptr<Backend> _backend;
    std::once_flag _workerStarted;
    std::thread _worker;
};

} // namespace kiln
