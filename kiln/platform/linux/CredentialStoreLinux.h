#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/CredentialStore.h"

namespace kiln {

// The credential store on Linux: items live in the desktop's Secret Service
// (GNOME Keyring, KWallet) through libsecret, in its default collection,
// under the attributes "service" and "item".
//
// When no Secret Service can be reached (no session bus, no service on it,
// or the service fails), the store says so once in the log and from then
// on keeps items in memory for the rest of the session, so nothing given to
// it is lost while the process runs. It never falls back to a file. A
// prompt the user dismissed is not such a failure: that call fails and the
// next one asks the service again.
//
// The asynchronous calls run one at a time, in order, on a worker thread of
// the store's own, started by the first of them. Deleting the store cancels
// the call under way and answers every call still waiting with false; a
// service that ignores the cancellation holds up the deletion for at most
// kStopWaitSeconds, after which its call is left to finish by itself.
class CredentialStoreLinux : public CredentialStore
{
public:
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
