#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kiln {

class Scheduler;

// Secrets of the application (an account code, a session token) kept in the
// platform's protected store, never in the preferences store or a plain
// file. An item is named by a service ("tolvarun") and an item name within
// it ("code", "token"). Implementations never write a secret to the log.
//
// Two ways to call it. setItem and getItem answer at once and may block for
// as long as the store lets the desktop's secret service take, a password
// prompt included; they suit tests and tools. The application calls
// setItemAsync and getItemAsync from the main thread, which return at once:
// the call runs where it may wait, and its answer comes back on the main
// thread at a later frame, so the frame loop never waits on a prompt.
class CredentialStore
{
public:
    // The answer of an asynchronous call, on the main thread: whether the
    // item was stored (set) or found (get), and the secret found (empty for
    // set and when nothing was found).
    using Answer = std::function<void(bool ok, const std::string& secret)>;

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

    // Stores (or replaces) the item's secret. True when the store keeps it
    // where its items last (for a persistent store, beyond the process);
    // false, with a log line naming the item, when it does not. A store that
    // falls back to memory when its protected store cannot be used or will
    // not take the item (the Linux one) answers false, "not kept in the
    // keyring", and still keeps the item: until its protected store takes
    // it, or the process ends.
    virtual bool setItem(const std::string& service, const std::string& item, const std::string& secret) = 0;
    // True and the secret in `secret` when the item exists; false, with
    // `secret` untouched, when it does not or cannot be read.
    virtual bool getItem(const std::string& service, const std::string& item, std::string* secret) = 0;
    // Removes the item; true when it is gone (also when it never existed):
    // a persistent store answers so only when it reached where its items
    // last and found no such item left there.
    virtual bool removeItem(const std::string& service, const std::string& item) = 0;
    // False when items last only until the process ends.
    virtual bool isPersistent() const = 0;
    // True once the person at the protected store said no to it this run
    // (dismissed a prompt it showed them, to keep an item or to open the
    // store): what is given from then on is kept in memory, as they chose,
    // without asking them again. A prompt the store ended itself, shown to
    // nobody, is no one's no.
    virtual bool isDeclinedByPerson() const { return false; }

    // Main thread only. Like setItem and getItem, but `answer` runs later,
    // exactly once, on the main thread (from the scheduler that was the
    // director's when the call was made), never inside the call. A set
    // answers false whenever setItem would, a refused or dismissed prompt
    // answers false. Whoever may be gone by then guards `answer` itself.
    // These run the blocking call in place; a store whose calls may wait
    // runs them elsewhere.
    virtual void setItemAsync(const std::string& service, const std::string& item, const std::string& secret,
                              Answer answer);
    virtual void getItemAsync(const std::string& service, const std::string& item, Answer answer);

protected:
    // An answer on its way to the main thread. Made on the main thread,
    // where it holds the director's scheduler; deliver() may then be called
    // from any thread, once. One destroyed undelivered (on the main thread)
    // lets its scheduler go without answering.
    class PendingAnswer
    {
    public:
        PendingAnswer() = default;
        explicit PendingAnswer(Answer answer);
        PendingAnswer(PendingAnswer&& other) noexcept;
        PendingAnswer& operator=(PendingAnswer&& other) noexcept;
        ~PendingAnswer();

        // Hands the answer to the main thread.
        void deliver(bool ok, std::string secret);

    private:
        PendingAnswer(const PendingAnswer&) = delete;
        PendingAnswer& operator=(const PendingAnswer&) = delete;
        void reset();

        Scheduler* _scheduler = nullptr;
        Answer _answer;
    };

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
