#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "platform/linux/SecretTransport.h"

namespace kiln {

// What the Linux credential store does with the items it is given, apart
// from how it reaches a keyring: it decides what is read and written where,
// and what each call answers, keeping R1 to R6 (stated where the store is,
// in CredentialStoreLinux.h). It runs wherever its transport does, one call
// at a time; only isPersistent() and isDeclinedByPerson() may be asked
// from elsewhere.
//
// Its state, and the invariants it keeps between calls:
// - every item the run gave, with its newest value (a secret, or its
//   removal), kept until the rule goes, when the secrets are wiped; a read
//   of such an item answers with it, and no keyring is read for it (R1);
// - for each, the keyring that took that newest value, if any: the item
//   waits while that is not the keyring owning the name now, and then only
//   (R2);
// - the owner that failed (away, past its deadline, refusing on its own or
//   not keeping what it took, its prompt ended before anyone could see it):
//   it is asked nothing more while it owns the name (R2, R3); an owner is
//   one daemon on one connection to the bus, so that a daemon holding the
//   unique name of one before it (after the bus restarted) is a new owner;
// - whether the person dismissed a prompt shown to them, at whichever
//   keyring showed it (also one that has since handed over the name): from
//   then on
//   nothing is written by itself, no call allows a prompt, sets answer
//   false, and a removal is made only where it needs no prompt (R2, R4);
// - a set answers true only when the owner took its value, a removal only
//   when the owner was reached and keeps no such item (R5).
// Nothing is written while nothing waits, and nothing by itself after the
// person's no, so no prompt comes of the rule then (R4).
class CredentialRule
{
public:
    using ItemKey = SecretTransport::ItemKey;
    using Owner = SecretTransport::Owner;
    // Where the rule's log lines go (one line each, no secret in them).
    using Say = std::function<void(const std::string& line)>;

    struct Answer
    {
        bool ok = false;
        std::string secret;
    };

    CredentialRule(SecretTransport& transport, Say say);
    ~CredentialRule();

    Answer set(const ItemKey& key, const std::string& secret);
    Answer get(const ItemKey& key);
    Answer remove(const ItemKey& key);
    // The service's name may have changed hands: what waits goes to whoever
    // owns it now. Asks nothing of anyone while nothing waits.
    void nameChanged();

    // False once the person said no, and while no keyring that may be asked
    // owns the name.
    bool isPersistent() const { return _persistent; }
    bool isDeclinedByPerson() const { return _declinedByPerson; }

private:
    // The run's newest value for one item.
    struct Given
    {
        bool present = false;
        std::string secret;
        // The owner that took this value; empty for none.
        Owner heldBy;
        // Its call answered false; the log tells when a keyring takes it.
        bool answeredNotDone = false;
    };

    Given& give(const ItemKey& key, bool present, const std::string& secret);
    void lookAtOwner();
    bool mayAskOwner() const;
    bool isHeld(const Given& given) const;
    // Writes what waits, each item's newest value, to the owner, until it
    // fails to take one.
    void writeWaiting();
    SecretTransport::Result write(const ItemKey& key, const Given& given, bool mayPrompt);
    void took(const ItemKey& key, Given& given);
    // Takes in what a call to the owner came to.
    void learn(const ItemKey& key, const SecretTransport::Result& result);
    void settle();
    void say(const char* format, const ItemKey& key, const std::string& detail = std::string()) const;

    SecretTransport& _transport;
    Say _say;
    std::map<ItemKey, Given> _given;
    Owner _owner;
    Owner _failedOwner;
    // Why the last call that could not be made was not, for the log.
    std::string _lastReason;
    std::atomic<bool> _declinedByPerson{false};
    std::atomic<bool> _persistent{true};
};

} // namespace kiln
