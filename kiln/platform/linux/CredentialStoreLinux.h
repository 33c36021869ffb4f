#pragma once

#include <string>

#include "platform/CredentialStore.h"
#include "platform/MemoryCredentialStore.h"

namespace kiln {

// The credential store on Linux: items live in the desktop's Secret Service
// (GNOME Keyring, KWallet) through libsecret, in its default collection,
// under the attributes "service" and "item".
//
// When no Secret Service can be reached (no session bus, no service on it,
// or the service refuses), the store says so once in the log and from then
// on keeps items in memory for the rest of the session, so nothing given to
// it is lost while the process runs. It never falls back to a file.
class CredentialStoreLinux : public CredentialStore
{
public:
    // Contacts nothing until the first item is asked for.
    CredentialStoreLinux();
    ~CredentialStoreLinux() override;

    bool setItem(const std::string& service, const std::string& item, const std::string& secret) override;
    bool getItem(const std::string& service, const std::string& item, std::string* secret) override;
    bool removeItem(const std::string& service, const std::string& item) override;
    bool isPersistent() const override { return _mode != Mode::Memory; }

private:
    enum class Mode
    {
        Undecided,
        SecretService,
        Memory,
    };

    // Whether the Secret Service is (still) the place for items.
    bool useSecretService();
    // Switches to session memory for good, with the one log line.
    void fallBackToMemory(const char* reason);

    Mode _mode;
    MemoryCredentialStore _sessionItems;
};

} // namespace kiln
