#include "platform/CredentialStore.h"

#include "base/Log.h"

namespace kiln {

std::unique_ptr<CredentialStore> CredentialStore::s_instance;

CredentialStore* CredentialStore::getInstance()
{
    if (!s_instance)
        s_instance = createPlatformStore();
    return s_instance.get();
}

void CredentialStore::setInstance(std::unique_ptr<CredentialStore> store)
{
    s_instance = std::move(store);
}

void CredentialStore::destroyInstance()
{
    s_instance.reset();
}

bool CredentialStore::checkNames(const char* operation, const std::string& service, const std::string& item)
{
    if (!service.empty() && !item.empty())
        return true;
    log("CredentialStore: %s refused: service \"%s\", item \"%s\" (both must be named)", operation, service.c_str(),
        item.c_str());
    return false;
}

} // namespace kiln
