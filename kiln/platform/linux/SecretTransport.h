#pragma once

#include <string>
#include <utility>

namespace kiln {

// The calls the credential store makes to the desktop's keyring, and what
// each came to, as the store's rule (CredentialRule) needs to know it: no
// more of the bus or the library behind them. One implementation talks to
// the Secret Service through libsecret; tests put a world of their own
// behind it.
//
// Every call names the keyring it is meant for by the owner ownerNow()
// gave, and reaches that keyring or none: a call for an owner that has left
// answers Away. Calls are made from one thread, one at a time.
//
// A keyring (a Secret Service) may hold its items in several collections:
// a read finds the item in any of them, the default one's first; a store
// goes to the default one; a removal takes the item from all of them.
class SecretTransport
{
public:
    // An item by its service and its name within it.
    using ItemKey = std::pair<std::string, std::string>;

    // The keyring that owns the service's name: the unique bus name its
    // daemon holds, on one connection of the transport's to the bus. A bus
    // that restarts numbers its names afresh, so that a later daemon may
    // hold the very name an earlier one held: only the connection tells
    // them apart. Empty for none.
    struct Owner
    {
        std::string name;
        unsigned long bus = 0;

        bool empty() const { return name.empty(); }
        bool operator==(const Owner& other) const { return name == other.name && bus == other.bus; }
        bool operator!=(const Owner& other) const { return !(*this == other); }
    };

    enum class Outcome
    {
        Done,
        // No keyring to take it: nobody owns the name, the owner left the
        // bus, or the bus itself is gone.
        Away,
        // The keyring did not answer within its deadline.
        PastDeadline,
        // The keyring answered no on its own: locked for good, no
        // collection, an error of its own, or it did not keep what it was
        // given.
        RefusedByService,
        // A prompt was shown to the person, and they dismissed it.
        DismissedByPerson,
        // The prompt ended, dismissed, before anyone could have seen it: no
        // prompter could be started, the session was locked, or it ended
        // sooner than a person can answer one.
        DismissedByDaemon,
        // The item is locked, and unlocking it takes a prompt, which the
        // call did not allow.
        NeedsPrompt,
        // The store is going; the call was withdrawn.
        Stopped,
    };

    struct Result
    {
        Outcome outcome = Outcome::Done;
        // Why it was not done, for the log; never a secret.
        std::string reason;
    };

    virtual ~SecretTransport() = default;

    // The keyring that owns the service's name now, asking the bus to
    // start one where it can; empty when there is none. No later owner is
    // equal to it.
    virtual Owner ownerNow() = 0;
    // Why ownerNow() last gave none, for the log.
    virtual std::string whyNoOwner() const { return "no keyring owns the Secret Service's name"; }

    // Stores (or replaces) the item, under the keyring's own prompt if it
    // shows one (to unlock, to make a collection); Done only when the
    // keyring, asked again, holds the value.
    virtual Result store(const Owner& owner, const ItemKey& key, const std::string& secret) = 0;
    // Finds the item; `found` false (and Done) when the keyring has none.
    // A locked item is unlocked through the keyring's prompt when
    // `mayPrompt`, and answers NeedsPrompt otherwise.
    virtual Result find(const Owner& owner, const ItemKey& key, bool mayPrompt, bool* found,
                        std::string* secret) = 0;
    // Removes the item from every collection; Done only when, asked again,
    // the keyring keeps it in none (also when it had none). Locked copies
    // are unlocked first, as find() does.
    virtual Result clear(const Owner& owner, const ItemKey& key, bool mayPrompt) = 0;
};

} // namespace kiln
