#include "platform/linux/CredentialStoreLinux.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "base/Log.h"

namespace kiln {

namespace {

const SecretSchema* credentialSchema()
{
    static const SecretSchema schema = {
        "org.kiln.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// GLib finds the session bus through DBUS_SESSION_BUS_ADDRESS or the bus
// socket in XDG_RUNTIME_DIR; without either it would try to launch a bus of
// its own, which a credential look-up must never do.
bool sessionBusConfigured()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat status;
    return stat((std::string(runtime) + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

struct ErrorFree
{
    void operator()(GError* error) const { g_error_free(error); }
};
typedef std::unique_ptr<GError, ErrorFree> ErrorHolder;

} // namespace

std::unique_ptr<CredentialStore> CredentialStore::createPlatformStore()
{
    return std::unique_ptr<CredentialStore>(new (std::nothrow) CredentialStoreLinux());
}

CredentialStoreLinux::CredentialStoreLinux()
    : _mode(Mode::Undecided)
{
}

CredentialStoreLinux::~CredentialStoreLinux() = default;

bool CredentialStoreLinux::useSecretService()
{
    if (_mode == Mode::Undecided)
    {
        if (sessionBusConfigured())
            _mode = Mode::SecretService;
        else
            fallBackToMemory("no D-Bus session bus");
    }
    return _mode == Mode::SecretService;
}

void CredentialStoreLinux::fallBackToMemory(const char* reason)
{
    if (_mode == Mode::Memory)
        return;
    _mode = Mode::Memory;
    log("CredentialStore: no Secret Service reachable (%s); credentials are kept in memory for this session only",
        reason);
}

bool CredentialStoreLinux::setItem(const std::string& service, const std::string& item, const std::string& secret)
{
    if (!checkNames("set", service, item))
        return false;
    if (useSecretService())
    {
        const std::string label = service + " " + item;
        GError* raw = nullptr;
        const gboolean stored =
            secret_password_store_sync(credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                       nullptr, &raw, "service", service.c_str(), "item", item.c_str(), nullptr);
        ErrorHolder error(raw);
        if (stored)
            return true;
        fallBackToMemory(error ? error->message : "the item was not stored");
    }
    return _sessionItems.setItem(service, item, secret);
}

bool CredentialStoreLinux::getItem(const std::string& service, const std::string& item, std::string* secret)
{
    if (!checkNames("get", service, item) || !secret)
        return false;
    if (useSecretService())
    {
        GError* raw = nullptr;
        gchar* found = secret_password_lookup_sync(credentialSchema(), nullptr, &raw, "service", service.c_str(),
                                                   "item", item.c_str(), nullptr);
        ErrorHolder error(raw);
        if (found)
        {
            *secret = found;
            // Wipes the secret's memory before freeing it.
            secret_password_free(found);
            return true;
        }
        if (!error)
            return false;
        fallBackToMemory(error->message);
    }
    return _sessionItems.getItem(service, item, secret);
}

bool CredentialStoreLinux::removeItem(const std::string& service, const std::string& item)
{
    if (!checkNames("remove", service, item))
        return false;
    if (useSecretService())
    {
        GError* raw = nullptr;
        secret_password_clear_sync(credentialSchema(), nullptr, &raw, "service", service.c_str(), "item",
                                   item.c_str(), nullptr);
        ErrorHolder error(raw);
        if (!error)
            return true;
        fallBackToMemory(error->message);
    }
    return _sessionItems.removeItem(service, item);
}

} // namespace kiln
