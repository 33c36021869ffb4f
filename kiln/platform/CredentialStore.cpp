/*
 * Holds the one store in use and brings the answers of asynchronous calls back to the main thread.
 * The default asynchronous calls block in place but answer through a PendingAnswer, which posts to
 * the scheduler it retained when it was made. That one reference moves along with the
 * PendingAnswer and is released either by reset or by the posted function.
 */
#include "platform/CredentialStore.h"

#include <utility>

#include "base/Director.h"
#include "base/Log.h"
#include "base/Scheduler.h"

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

void CredentialStore::setItemAsync(const std::string& service, const std::string& item, const std::string& secret,
                                   Answer answer)
{
    PendingAnswer pending(std::move(answer));
    pending.deliver(setItem(service, item, secret), std::string());
}

void CredentialStore::getItemAsync(const std::string& service, const std::string& item, Answer answer)
{
    PendingAnswer pending(std::move(answer));
    std::string secret;
    // A failed getItem leaves the secret untouched, so "not found" is delivered with an empty
    // string.
    const bool found = getItem(service, item, &secret);
    pending.deliver(found, std::move(secret));
}

CredentialStore::PendingAnswer::PendingAnswer(Answer answer)
    : _answer(std::move(answer))
{
    Director* director = Director::getInstance();
    _scheduler = director ? director->getScheduler() : nullptr;
    if (_scheduler)
        _scheduler->retain();
    else
        log("CredentialStore: no scheduler to answer on; the answer is dropped");
}

CredentialStore::PendingAnswer::PendingAnswer(PendingAnswer&& other) noexcept
    : _scheduler(other._scheduler)
    , _answer(std::move(other._answer))
{
    other._scheduler = nullptr;
}

CredentialStore::PendingAnswer& CredentialStore::PendingAnswer::operator=(PendingAnswer&& other) noexcept
{
    if (this != &other)
    {
        // Releases the scheduler held so far before the other's reference is taken over. The self
        // check above keeps this from dropping the answer being assigned.
        reset();
        _scheduler = other._scheduler;
        _answer = std::move(other._answer);
        other._scheduler = nullptr;
    }
    return *this;
}

CredentialStore::PendingAnswer::~PendingAnswer()
{
    reset();
}

void CredentialStore::PendingAnswer::reset()
{
    if (_scheduler)
        _scheduler->release();
    _scheduler = nullptr;
    _answer = nullptr;
}

void CredentialStore::PendingAnswer::deliver(bool ok, std::string secret)
{
    // The members are emptied before posting, so the destructor finds no scheduler to release: the
    // reference now belongs to the posted function.
    Scheduler* scheduler = _scheduler;
    Answer answer = std::move(_answer);
    _scheduler = nullptr;
    _answer = nullptr;
    if (!scheduler)
        return;
    // The scheduler's reference goes on the main thread, where it was taken:
    // reference counts are not atomic.
    scheduler->performFunctionInMainThread([scheduler, answer, ok, secret] {
        // An empty answer is skipped, but the scheduler is released all the same.
        if (answer)
            answer(ok, secret);
        scheduler->release();
    });
}

} // namespace kiln
