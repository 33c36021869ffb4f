#pragma once

#include <memory>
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
// The service is kept waiting for at most kCallDeadlineSeconds on each of
// its answers: a call it has not answered by then is cancelled, and one
// that ignores its cancellation is abandoned kCancelGraceSeconds later, so
// a service that does not answer costs at most kCallDeadlineSeconds +
// kCancelGraceSeconds (5 s). The person is not: while the keyring shows its
// own prompt (to unlock, to choose the password of a new keyring) the call
// waits as long as the prompt is open, and the service's deadline starts
// again when it closes. The asynchronous calls wait on the store's worker,
// never on the caller; calls made meanwhile wait their turn behind it.
//
// When no Secret Service can be reached (no session bus, no service on it,
// the service fails, or it let a call pass its deadline), the store says so
// once in the log and from then on keeps items in memory for the rest of
// the session, so nothing given to it is lost while the process runs and no
// later call waits on the service again. It never falls back to a file.
//
// A service that leaves the bus (its daemon killed or restarted) is not
// one that refused: the call waiting on it, a prompt included, ends at once
// as failed (a set answers false, a read finds nothing), with one log
// line, and the next call opens the service afresh at whoever owns its
// name then. An item whose set failed so is kept in memory for the
// session, and a read the keyring finds nothing for answers with it.
//
// A service that is there but will not keep an item (its keyring is locked
// and cannot be unlocked, the user dismissed its prompt, it has no
// collection) counts as no keyring too, in the same way. Either way, every
// set from then on answers false, "not kept in the keyring", while its item
// is kept in memory for the session. A read the service turns down (its
// unlock prompt dismissed) fails on its own, with one log line; the next
// call asks the service again.
//
// The asynchronous calls run one at a time, in order, on a worker thread of
// the store's own, started by the first of them. Deleting the store cancels
// the call under way (withdrawing a prompt it has open) and answers every
// call still waiting with false; it waits at most kStopWaitSeconds for the
// worker, after which the worker is left to end by itself.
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
    bool isPersistent() const override;

    void setItemAsync(const std::string& service, const std::string& item, const std::string& secret,
                      Answer answer) override;
    void getItemAsync(const std::string& service, const std::string& item, Answer answer) override;

private:
    // What the worker uses; shared with it, so that a worker left behind at
    // deletion never touches freed memory.
    struct Backend;
    struct Call;

    void queue(Call call);

    std::shared_ptr<Backend> _backend;
    std::thread _worker;
};

} // namespace kiln
