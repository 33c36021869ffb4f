/*
 * Keeps secrets in a map keyed by service and item together, and touches the map only after
 * checkNames has accepted both.
 */
#include "platform/MemoryCredentialStore.h"

#include <algorithm>

namespace kiln {

namespace {

void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
}

} // namespace

MemoryCredentialStore::~MemoryCredentialStore()
{
    for (auto& entry : _items)
        wipe(entry.second);
}

bool MemoryCredentialStore::setItem(const std::string& service, const std::string& item, const std::string& secret)
{
    if (!checkNames("set", service, item))
        return false;
    std::string& stored = _items[{service, item}];
    // Zeroed before the assignment, which may move to a larger buffer and free this one as it
    // stands. A new entry is still empty here.
    wipe(stored);
    stored = secret;
    return true;
}

bool MemoryCredentialStore::getItem(const std::string& service, const std::string& item, std::string* secret)
{
    if (!checkNames("get", service, item) || !secret)
        return false;
    auto found = _items.find({service, item});
    if (found == _items.end())
        return false;
    *secret = found->second;
    return true;
}

bool MemoryCredentialStore::removeItem(const std::string& service, const std::string& item)
{
    if (!checkNames("remove", service, item))
        return false;
    auto found = _items.find({service, item});
    if (found != _items.end())
    {
        wipe(found->second);
        _items.erase(found);
    }
    // Removing an absent item succeeds, so false means only that the names were refused.
    return true;
}

} // namespace kiln
