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
class SecretTransport
{
public:
    // An item by its service and its name within it.
    using ItemKey = std::pair<std::string, std::string>;

    enum class Outcome
    {
        Done,
        // No keyring to take it: nobody owns the name, the owner left the
        // bus, or the bus itself is gone.
        Away,
        // The keyring did not answer within its deadline.
        PastDeadline,
        // The keyring answered no on its own: locked for good, no
        // collection, an error of its own.
        RefusedByService,
        // A prompt was shown to the person, and they dismissed it.
        DismissedByPerson,
        // The keyring ended its prompt itself, with nobody shown it (no
        // prompter could be started).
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

    // The keyring that owns the service's name now, as a name of its own
    // that no later owner shares (a unique bus name), asking the bus to
    // start one where it can; empty when there is none.
    virtual std::string ownerNow() = 0;

    // Stores (or replaces) the item, under the keyring's own prompt if it
    // shows one (to unlock, to make a collection).
    virtual Result store(const std::string& owner, const ItemKey& key, const std::string& secret) = 0;
    // Finds the item; `found` false (and Done) when the keyring has none.
    // A locked item is unlocked through the keyring's prompt when
    // `mayPrompt`, and answers NeedsPrompt otherwise.
    virtual Result find(const std::string& owner, const ItemKey& key, bool mayPrompt, bool* found,
                        std::string* secret) = 0;
    // Removes the item; Done also when the keyring had none. A locked item
    // is unlocked first, as find() does.
    virtual Result clear(const std::string& owner, const ItemKey& key, bool mayPrompt) = 0;
};

} // namespace kiln
