#pragma once

#include <memory>
#include <string>

namespace kiln {

// Secrets of the application (an account code, a session token) kept in the
// platform's protected store, never in the preferences store or a plain
// file. An item is named by a service ("tolvarun") and an item name within
// it ("code", "token"). Implementations never write a secret to the log.
//
// Main thread only: the platform store may block briefly on the desktop's
// secret service.
class CredentialStore
{
public:
    // The store in use: the one given to setInstance, else the platform's,
    // made on first use. Null only when memory is exhausted.
    static CredentialStore* getInstance();
    // Replaces the store in use (tests pass a MemoryCredentialStore, so no
    // test reaches a real keyring); null goes back to the platform's store
    // at the next getInstance.
    static void setInstance(std::unique_ptr<CredentialStore> store);
    // Deletes the store in use; the next getInstance makes the platform's.
    static void destroyInstance();

    virtual ~CredentialStore() = default;

    // Stores (or replaces) the item's secret; false, with a log line naming
    // the item, when it could not be kept.
    virtual bool setItem(const std::string& service, const std::string& item, const std::string& secret) = 0;
    // True and the secret in `secret` when the item exists; false, with
    // `secret` untouched, when it does not or cannot be read.
    virtual bool getItem(const std::string& service, const std::string& item, std::string* secret) = 0;
    // Removes the item; true when it is gone (also when it never existed).
    virtual bool removeItem(const std::string& service, const std::string& item) = 0;
    // False when items last only until the process ends.
    virtual bool isPersistent() const = 0;

protected:
    CredentialStore() = default;
    // Empty service or item names are refused with one log line.
    static bool checkNames(const char* operation, const std::string& service, const std::string& item);

private:
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // The platform's store; defined by the platform layer.
    static std::unique_ptr<CredentialStore> createPlatformStore();

    static std::unique_ptr<CredentialStore> s_instance;
};

} // namespace kiln
