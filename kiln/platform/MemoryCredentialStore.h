#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/CredentialStore.h"

namespace kiln {

// A credential store that keeps its items in memory until it is deleted:
// the platform store's stand-in when no protected store is reachable, and
// the store tests install. Secrets are overwritten before their memory goes.
class MemoryCredentialStore : public CredentialStore
{
public:
    MemoryCredentialStore() = default;
    ~MemoryCredentialStore() override;

    bool setItem(const std::string& service, const std::string& item, const std::string& secret) override;
    bool getItem(const std::string& service, const std::string& item, std::string* secret) override;
    bool removeItem(const std::string& service, const std::string& item) override;
    bool isPersistent() const override { return false; }

private:
    std::map<std::pair<std::string, std::string>, std::string> _items;
};

} // namespace kiln
