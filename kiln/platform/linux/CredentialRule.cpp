/*
 * Keeps the newest value given for each item and carries it to whichever keyring owns the
 * service's name. Calls go through the same steps: look up the owner, write what waits, answer,
 * then settle the persistence flag. The steps share _owner, _failedOwner and _lastReason, so
 * lookAtOwner() has to run before anything that tests or uses the owner. A write that succeeds
 * ends in took(), one that fails in learn(), which decides whether the owner is given up or the
 * person's no is recorded.
 */
#include "platform/linux/CredentialRule.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kiln {

namespace {

using Outcome = SecretTransport::Outcome;

void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// The owner did not take the call, and is not asked again while it owns
// the name.
bool ownerFailed(Outcome outcome)
{
    return outcome == Outcome::Away || outcome == Outcome::PastDeadline || outcome == Outcome::RefusedByService ||
           outcome == Outcome::DismissedByDaemon;
}

} // namespace

CredentialRule::CredentialRule(SecretTransport& transport, Say say)
    : _transport(transport)
    , _say(std::move(say))
{
}

CredentialRule::~CredentialRule()
{
    for (auto& entry : _given)
        wipe(entry.second.secret);
}

CredentialRule::Answer CredentialRule::set(const ItemKey& key, const std::string& secret)
{
    // The reference stays good through writeWaiting(), since a std::map does not move its entries
    // and none is erased. The value is recorded before the owner is looked at, so it is kept even
    // when no keyring can be reached.
    Given& given = give(key, true, secret);
    lookAtOwner();
    writeWaiting();
    const bool held = isHeld(given);
    if (!held && _declinedByPerson)
        say("item \"%s\" of \"%s\" not kept in the keyring, only until the process ends", key);
    else if (!held)
        say("item \"%s\" of \"%s\" not stored (%s); it is kept in memory until a keyring takes it", key,
            _lastReason);
    // Set after writeWaiting(), so that took() logs a later success and not one this call answers
    // for itself.
    given.answeredNotDone = !held;
    settle();
    return Answer{held, std::string()};
}

CredentialRule::Answer CredentialRule::get(const ItemKey& key)
{
    lookAtOwner();
    writeWaiting();
    Answer answer;
    const auto given = _given.find(key);
    if (given != _given.end())
    {
        answer.ok = given->second.present;
        answer.secret = given->second.secret;
    }
    else if (!mayAskOwner())
        say("the Secret Service did not give item \"%s\" of \"%s\" (%s)", key, _lastReason);
    else
    {
        const SecretTransport::Result result =
            _transport.find(_owner, key, !_declinedByPerson, &answer.ok, &answer.secret);
        // Done leaves ok as find() set it; any other outcome forces false and wipes whatever was
        // filled in.
        if (result.outcome != Outcome::Done)
        {
            learn(key, result);
            wipe(answer.secret);
            answer.ok = false;
            say("the Secret Service did not give item \"%s\" of \"%s\" (%s)", key, result.reason);
        }
    }
    settle();
    return answer;
}

CredentialRule::Answer CredentialRule::remove(const ItemKey& key)
{
    // A removal is recorded as a value of its own, not erased from the map, so it can wait for a
    // keyring as a secret does, and later reads answer with it.
    Given& given = give(key, false, std::string());
    lookAtOwner();
    if (!_declinedByPerson)
        writeWaiting();
    else if (mayAskOwner())
    {
        // Nothing is written by itself any more, and nothing may prompt:
        // the removal is made where the keyring lets it be made as it is.
        const SecretTransport::Result result = write(key, given, false);
        if (result.outcome == Outcome::Done)
            took(key, given);
        else
            learn(key, result);
    }
    const bool held = isHeld(given);
    if (!held)
        say("the Secret Service did not remove item \"%s\" of \"%s\" (%s)", key, _lastReason);
    given.answeredNotDone = !held;
    settle();
    return Answer{held, std::string()};
}

void CredentialRule::nameChanged()
{
    if (_declinedByPerson || _given.empty())
        return;
    lookAtOwner();
    writeWaiting();
    settle();
}

CredentialRule::Given& CredentialRule::give(const ItemKey& key, bool present, const std::string& secret)
{
    Given& given = _given[key];
    wipe(given.secret);
    given.present = present;
    if (present)
        given.secret = secret;
    // Even the same secret given again has to be written again: isHeld() is false until took()
    // sets the owner.
    given.heldBy = Owner();
    given.answeredNotDone = false;
    return given;
}

void CredentialRule::lookAtOwner()
{
    _owner = _transport.ownerNow();
    if (_owner.empty())
        _lastReason = _transport.whyNoOwner();
    else if (_owner == _failedOwner)
        _lastReason = "the keyring at " + _owner.name + " failed before and is not asked again";
}

bool CredentialRule::mayAskOwner() const
{
    return !_owner.empty() && _owner != _failedOwner;
}

bool CredentialRule::isHeld(const Given& given) const
{
    // Without the first test, an item that no keyring took would count as held while nobody owns
    // the name, as both owners are empty then.
    return !_owner.empty() && given.heldBy == _owner;
}

void CredentialRule::writeWaiting()
{
    if (_declinedByPerson)
        return;
    // Goes in key order and stops at the first failure. With "a" waiting and "b" just set for the
    // same service, a failed write of "a" leaves "b" untried, and set() for "b" answers false.
    for (auto& entry : _given)
    {
        if (isHeld(entry.second))
            continue;
        if (!mayAskOwner() || _declinedByPerson)
            return;
        const SecretTransport::Result result = write(entry.first, entry.second, true);
        if (result.outcome != Outcome::Done)
        {
            learn(entry.first, result);
            return;
        }
        took(entry.first, entry.second);
    }
}

SecretTransport::Result CredentialRule::write(const ItemKey& key, const Given& given, bool mayPrompt)
{
    if (given.present)
        return _transport.store(_owner, key, given.secret);
    return _transport.clear(_owner, key, mayPrompt);
}

void CredentialRule::took(const ItemKey& key, Given& given)
{
    given.heldBy = _owner;
    if (given.answeredNotDone)
        say(given.present ? "item \"%s\" of \"%s\" is in the keyring now" : "item \"%s\" of \"%s\" is gone from the "
                                                                             "keyring now",
            key);
    given.answeredNotDone = false;
}

// An owner's failure and the person's no have lasting effect; after other outcomes just the reason
// is kept, and the same owner may be asked again.
void CredentialRule::learn(const ItemKey& key, const SecretTransport::Result& result)
{
    _lastReason = result.reason;
    if (ownerFailed(result.outcome))
    {
        _failedOwner = _owner;
        _lastReason = "the keyring at " + _owner.name + " failed: " + result.reason;
    }
    else if (result.outcome == Outcome::DismissedByPerson && !_declinedByPerson)
    {
        _declinedByPerson = true;
        _lastReason = "the keyring's prompt was dismissed";
        say("the person dismissed the keyring's prompt for item \"%s\" of \"%s\"; credentials are kept in memory "
            "for this session only",
            key);
    }
}

void CredentialRule::settle()
{
    _persistent = !_declinedByPerson && mayAskOwner();
}

// The formats name the item first and the service second, the reverse of the key's order. A format
// with two %s ignores the detail, and text beyond 1023 characters is cut.
void CredentialRule::say(const char* format, const ItemKey& key, const std::string& detail) const
{
    if (!_say)
        return;
    char line[1024];
    std::snprintf(line, sizeof(line), format, key.second.c_str(), key.first.c_str(), detail.c_str());
    _say(std::string("CredentialStore: ") + line);
}

} // namespace kiln
