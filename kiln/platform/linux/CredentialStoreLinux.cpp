#include "platform/linux/CredentialStoreLinux.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "base/Log.h"
#include "platform/MemoryCredentialStore.h"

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

// A call the service answered but turned down: the user dismissed its
// prompt (gnome-keyring then answers that the keyring it was to create
// does not exist, as an unknown method), the keyring stayed locked, or the store is going and
// cancelled it. The service is there, so this is no reason to stop asking it.
bool isRefusal(const GError* error)
{
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

enum class Mode
{
    Undecided,
    SecretService,
    Memory,
};

} // namespace

struct CredentialStoreLinux::Call
{
    enum class Kind
    {
        Set,
        Get,
    };
    Kind kind = Kind::Get;
    std::string service;
    std::string item;
    std::string secret;
    PendingAnswer answer;
};

struct CredentialStoreLinux::Backend
{
    Backend()
        : cancellable(g_cancellable_new())
    {
    }
    ~Backend() { g_object_unref(cancellable); }

    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // The three calls, one at a time whoever makes them.
    bool set(const std::string& service, const std::string& item, const std::string& secret);
    bool get(const std::string& service, const std::string& item, std::string* secret);
    bool remove(const std::string& service, const std::string& item);

    // The worker: performs queued calls until told to stop.
    void run();
    void perform(Call& call);

    // Whether the Secret Service is (still) the place for items.
    bool useSecretService();
    // Switches to session memory for good, with the one log line.
    void fallBackToMemory(const char* reason);

    std::mutex callMutex;
    std::atomic<Mode> mode{Mode::Undecided};
    MemoryCredentialStore sessionItems;
    // Cancelled when the store goes: ends a call still waiting on the
    // service (or its prompt).
    GCancellable* cancellable;

    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Call> calls;
    bool stopping = false;
    bool workerDone = false;
};

bool CredentialStoreLinux::Backend::useSecretService()
{
    if (mode == Mode::Undecided)
    {
        if (sessionBusConfigured())
            mode = Mode::SecretService;
        else
            fallBackToMemory("no D-Bus session bus");
    }
    return mode == Mode::SecretService;
}

void CredentialStoreLinux::Backend::fallBackToMemory(const char* reason)
{
    if (mode == Mode::Memory)
        return;
    mode = Mode::Memory;
    log("CredentialStore: no Secret Service reachable (%s); credentials are kept in memory for this session only",
        reason);
}

bool CredentialStoreLinux::Backend::set(const std::string& service, const std::string& item,
                                        const std::string& secret)
{
    std::lock_guard<std::mutex> lock(callMutex);
    if (useSecretService())
    {
        const std::string label = service + " " + item;
        GError* raw = nullptr;
        const gboolean stored = secret_password_store_sync(credentialSchema(), SECRET_COLLECTION_DEFAULT,
                                                           label.c_str(), secret.c_str(), cancellable, &raw,
                                                           "service", service.c_str(), "item", item.c_str(), nullptr);
        ErrorHolder error(raw);
        if (stored)
            return true;
        if (!error || isRefusal(error.get()))
        {
            log("CredentialStore: the Secret Service did not store item \"%s\" of \"%s\" (%s)", item.c_str(),
                service.c_str(), error ? error->message : "the prompt was dismissed");
            return false;
        }
        fallBackToMemory(error->message);
    }
    return sessionItems.setItem(service, item, secret);
}

bool CredentialStoreLinux::Backend::get(const std::string& service, const std::string& item, std::string* secret)
{
    std::lock_guard<std::mutex> lock(callMutex);
    if (useSecretService())
    {
        GError* raw = nullptr;
        gchar* found = secret_password_lookup_sync(credentialSchema(), cancellable, &raw, "service", service.c_str(),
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
        if (isRefusal(error.get()))
        {
            log("CredentialStore: the Secret Service did not give item \"%s\" of \"%s\" (%s)", item.c_str(),
                service.c_str(), error->message);
            return false;
        }
        fallBackToMemory(error->message);
    }
    return sessionItems.getItem(service, item, secret);
}

bool CredentialStoreLinux::Backend::remove(const std::string& service, const std::string& item)
{
    std::lock_guard<std::mutex> lock(callMutex);
    if (useSecretService())
    {
        GError* raw = nullptr;
        secret_password_clear_sync(credentialSchema(), cancellable, &raw, "service", service.c_str(), "item",
                                   item.c_str(), nullptr);
        ErrorHolder error(raw);
        if (!error)
            return true;
        if (isRefusal(error.get()))
        {
            log("CredentialStore: the Secret Service did not remove item \"%s\" of \"%s\" (%s)", item.c_str(),
                service.c_str(), error->message);
            return false;
        }
        fallBackToMemory(error->message);
    }
    return sessionItems.removeItem(service, item);
}

void CredentialStoreLinux::Backend::run()
{
    std::unique_lock<std::mutex> lock(queueMutex);
    for (;;)
    {
        wake.wait(lock, [this] { return stopping || !calls.empty(); });
        if (stopping)
            break;
        Call call = std::move(calls.front());
        calls.pop_front();
        lock.unlock();
        perform(call);
        lock.lock();
    }
    workerDone = true;
    finished.notify_all();
}

void CredentialStoreLinux::Backend::perform(Call& call)
{
    if (call.kind == Call::Kind::Set)
    {
        const bool stored = set(call.service, call.item, call.secret);
        call.answer.deliver(stored, std::string());
        return;
    }
    std::string secret;
    const bool found = get(call.service, call.item, &secret);
    call.answer.deliver(found, std::move(secret));
}

std::unique_ptr<CredentialStore> CredentialStore::createPlatformStore()
{
    return std::unique_ptr<CredentialStore>(new (std::nothrow) CredentialStoreLinux());
}

CredentialStoreLinux::CredentialStoreLinux()
    : _backend(std::make_shared<Backend>())
{
}

CredentialStoreLinux::~CredentialStoreLinux()
{
    std::deque<Call> unanswered;
    {
        std::lock_guard<std::mutex> lock(_backend->queueMutex);
        _backend->stopping = true;
        unanswered.swap(_backend->calls);
    }
    _backend->wake.notify_one();
    g_cancellable_cancel(_backend->cancellable);
    for (Call& call : unanswered)
        call.answer.deliver(false, std::string());
    if (!_worker.joinable())
        return;

    std::unique_lock<std::mutex> lock(_backend->queueMutex);
    const bool ended = _backend->finished.wait_for(lock, std::chrono::seconds(kStopWaitSeconds),
                                                   [this] { return _backend->workerDone; });
    lock.unlock();
    if (ended)
    {
        _worker.join();
        return;
    }
    // The worker keeps the backend alive and answers its call when the
    // service lets it go; the process must not wait for that.
    log("CredentialStore: the Secret Service ignored the cancellation of a call for %d s; leaving it behind",
        kStopWaitSeconds);
    _worker.detach();
}

bool CredentialStoreLinux::setItem(const std::string& service, const std::string& item, const std::string& secret)
{
    if (!checkNames("set", service, item))
        return false;
    return _backend->set(service, item, secret);
}

bool CredentialStoreLinux::getItem(const std::string& service, const std::string& item, std::string* secret)
{
    if (!checkNames("get", service, item) || !secret)
        return false;
    return _backend->get(service, item, secret);
}

bool CredentialStoreLinux::removeItem(const std::string& service, const std::string& item)
{
    if (!checkNames("remove", service, item))
        return false;
    return _backend->remove(service, item);
}

bool CredentialStoreLinux::isPersistent() const
{
    return _backend->mode != Mode::Memory;
}

void CredentialStoreLinux::setItemAsync(const std::string& service, const std::string& item,
                                        const std::string& secret, Answer answer)
{
    Call call;
    call.kind = Call::Kind::Set;
    call.service = service;
    call.item = item;
    call.secret = secret;
    call.answer = PendingAnswer(std::move(answer));
    if (!checkNames("set", service, item))
    {
        call.answer.deliver(false, std::string());
        return;
    }
    queue(std::move(call));
}

void CredentialStoreLinux::getItemAsync(const std::string& service, const std::string& item, Answer answer)
{
    Call call;
    call.kind = Call::Kind::Get;
    call.service = service;
    call.item = item;
    call.answer = PendingAnswer(std::move(answer));
    if (!checkNames("get", service, item))
    {
        call.answer.deliver(false, std::string());
        return;
    }
    queue(std::move(call));
}

void CredentialStoreLinux::queue(Call call)
{
    if (!_worker.joinable())
    {
        std::shared_ptr<Backend> backend = _backend;
        _worker = std::thread([backend] { backend->run(); });
    }
    {
        std::lock_guard<std::mutex> lock(_backend->queueMutex);
        _backend->calls.push_back(std::move(call));
    }
    _backend->wake.notify_one();
}

} // namespace kiln
