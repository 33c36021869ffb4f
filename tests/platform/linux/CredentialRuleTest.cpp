#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/CredentialRule.h"
#include "support/PropertyCheck.h"

using kiln::CredentialRule;
using kiln::SecretTransport;
using Outcome = SecretTransport::Outcome;
using ItemKey = SecretTransport::ItemKey;

namespace {

// One step of a generated run: a call of the application's, made at once
// (sync) or queued for the worker (async), or something the world does.
struct Step
{
    enum Kind
    {
        Set,
        Get,
        Remove,
        // The worker performs the oldest queued call.
        RunWorker,
        // A keyring takes the name, holding items of its own (older ones,
        // say); the one before leaves. The worker hears of it between calls.
        KeyringTakesName,
        // The owner leaves between calls: nobody owns the name.
        KeyringLeaves,
        // The owner leaves under the next call made to it.
        LeavesUnderNextCall,
        // The owner answers nothing from now on: each call passes its
        // deadline.
        GoesSilent,
        Locks,
        PersonWillAccept,
        PersonWillDismiss,
        // The name watch reports with no change of owner.
        NameReport,
        // While the owner's next prompt is open, it hands the name to a new
        // keyring (set up as KeyringTakesName sets one up) and stays on the
        // bus; the person then answers that prompt.
        HandsOverUnderNextPrompt,
        // The session bus restarts: every keyring goes, and a new one takes
        // the name, its daemon holding the unique name the first owner on
        // the old bus held.
        BusRestarts,
        // While the session is locked, the desktop ends every prompt before
        // anyone sees it.
        SessionLocks,
        SessionUnlocks,
        kKinds
    };
    // The keyring's state when it takes the name.
    enum State
    {
        Open,
        Locked,
        LockedForGood,
        NoCollection,
        Silent,
        // Answers every store as done, and keeps none of them.
        Forgetful,
        kStates
    };

    Step() = default;
    Step(int kind, int key, int value, bool async, int state, bool prompter, int held0, int held1,
         bool older = false)
        : kind(static_cast<Kind>(kind))
        , key(key)
        , value(value)
        , async(async)
        , state(static_cast<State>(state))
        , prompter(prompter)
        , held{held0, held1}
        , older(older)
    {
    }

    Kind kind = Get;
    int key = 0;
    int value = 0;
    bool async = false;
    State state = Open;
    // Whether the keyring can show its prompts to the person.
    bool prompter = true;
    // The value the keyring holds for each item; -1 for none.
    int held[2] = {-1, -1};
    // Whether the keyring also holds, in an older collection of its own that
    // is locked, value `value` for item `key`.
    bool older = false;
};

const char* const kItemNames[] = {"code", "token"};

ItemKey keyOf(int key)
{
    return ItemKey("tolvarun", kItemNames[key]);
}

std::string secretOf(int value)
{
    return "secret-" + std::to_string(value);
}

void showValue(const Step& step, std::ostream& out)
{
    static const char* const kinds[] = {"Set",
                                        "Get",
                                        "Remove",
                                        "RunWorker",
                                        "KeyringTakesName",
                                        "KeyringLeaves",
                                        "LeavesUnderNextCall",
                                        "GoesSilent",
                                        "Locks",
                                        "PersonWillAccept",
                                        "PersonWillDismiss",
                                        "NameReport",
                                        "HandsOverUnderNextPrompt",
                                        "BusRestarts",
                                        "SessionLocks",
                                        "SessionUnlocks"};
    static const char* const states[] = {"Open", "Locked", "LockedForGood", "NoCollection", "Silent", "Forgetful"};
    out << "{" << kinds[step.kind];
    if (step.kind <= Step::Remove)
        out << " " << kItemNames[step.key] << (step.kind == Step::Set ? " = " + secretOf(step.value) : "")
            << (step.async ? " async" : " sync");
    if (step.kind == Step::KeyringTakesName || step.kind == Step::HandsOverUnderNextPrompt ||
        step.kind == Step::BusRestarts)
    {
        out << " " << states[step.state] << (step.prompter ? "" : " no prompter") << " holding [" << step.held[0]
            << ", " << step.held[1] << "]";
        if (step.older)
            out << " and, locked, " << kItemNames[step.key] << " = " << secretOf(step.value);
    }
    out << "}";
}

// The world behind the transport: keyrings that take and leave the name,
// and a person who answers their prompts. It records what happened, as the
// checks need to know it: who failed, what the person said, which prompts
// were shown.
class World : public SecretTransport
{
public:
    using Items = std::map<ItemKey, std::string>;

    struct Keyring
    {
        Owner owner;
        // The default collection's items, and those of an older one.
        Items items;
        Items older;
        bool olderLocked = true;
        Step::State state = Step::Open;
        bool prompter = true;
        bool leavesUnderNextCall = false;
        // Set up as the keyring that takes the name at its next prompt.
        std::unique_ptr<Step> handsOverTo;

        bool holds(const ItemKey& key, const std::string& secret) const
        {
            const auto found = items.find(key);
            const auto kept = older.find(key);
            return (found != items.end() && found->second == secret) || (kept != older.end() && kept->second == secret);
        }
        bool keepsAny(const ItemKey& key) const { return items.count(key) || older.count(key); }
    };

    std::unique_ptr<Keyring> keyring;
    // The keyring that handed over the name with its prompt open, still on
    // the bus.
    std::unique_ptr<Keyring> former;
    bool personAccepts = true;
    bool personSaidNo = false;
    bool sessionLocked = false;
    // The name changed hands during the last call.
    bool handedOver = false;
    // The keyring the last call reached, owner or not by now.
    Keyring* lastReached = nullptr;
    // Owners that answered a call of the store's with a failure.
    std::vector<Owner> failed;
    int promptsShown = 0;
    int promptsAfterNo = 0;
    int callsToFailed = 0;
    int calls = 0;

    void takeName(const Step& step)
    {
        keyring = std::make_unique<Keyring>();
        keyring->owner = Owner{":1." + std::to_string(++_names), _bus};
        keyring->state = step.state;
        keyring->prompter = step.prompter;
        for (int key = 0; key < 2; ++key)
        {
            if (step.held[key] >= 0 && step.state != Step::NoCollection)
                keyring->items[keyOf(key)] = secretOf(step.held[key]);
        }
        if (step.older)
            keyring->older[keyOf(step.key)] = secretOf(step.value);
    }

    void restartBus(const Step& step)
    {
        keyring.reset();
        former.reset();
        ++_bus;
        _names = 0;
        takeName(step);
    }

    bool hasFailed(const Owner& owner) const { return std::find(failed.begin(), failed.end(), owner) != failed.end(); }
    bool ownerHasFailed() const { return keyring && hasFailed(keyring->owner); }
    // Some keyring on the bus, owner or not, holds the value.
    bool anyHolds(const ItemKey& key, const std::string& secret) const
    {
        return (keyring && keyring->holds(key, secret)) || (former && former->holds(key, secret));
    }

    Owner ownerNow() override { return keyring ? keyring->owner : Owner(); }

    Result store(const Owner& owner, const ItemKey& key, const std::string& secret) override
    {
        Keyring* at = nullptr;
        Result result = enter(owner, &at);
        if (result.outcome == Outcome::Done && at->state == Step::NoCollection)
            result = prompt(at);
        if (result.outcome == Outcome::Done && at->state == Step::LockedForGood)
            result = fail(at, Outcome::RefusedByService, "locked for good");
        if (result.outcome == Outcome::Done && at->state == Step::Locked)
            result = prompt(at);
        if (result.outcome == Outcome::Done && at->state == Step::Forgetful)
            return fail(at, Outcome::RefusedByService, "asked again, it does not hold it");
        if (result.outcome == Outcome::Done)
        {
            at->state = Step::Open;
            at->items[key] = secret;
        }
        return result;
    }

    Result find(const Owner& owner, const ItemKey& key, bool mayPrompt, bool* found, std::string* secret) override
    {
        *found = false;
        Keyring* at = nullptr;
        Result result = enter(owner, &at);
        const bool inDefault = at && at->items.count(key);
        if (result.outcome == Outcome::Done && inDefault)
            result = reachDefault(at, mayPrompt);
        else if (result.outcome == Outcome::Done && at->older.count(key))
            result = reachOlder(at, mayPrompt);
        else
            return result;
        if (result.outcome == Outcome::Done)
        {
            *found = true;
            *secret = inDefault ? at->items[key] : at->older[key];
        }
        return result;
    }

    Result clear(const Owner& owner, const ItemKey& key, bool mayPrompt) override
    {
        Keyring* at = nullptr;
        Result result = enter(owner, &at);
        if (result.outcome == Outcome::Done && at->items.count(key))
            result = reachDefault(at, mayPrompt);
        if (result.outcome == Outcome::Done && at->older.count(key))
            result = reachOlder(at, mayPrompt);
        if (result.outcome == Outcome::Done)
        {
            at->items.erase(key);
            at->older.erase(key);
        }
        return result;
    }

private:
    // The owner itself, for one call; the call goes on at that keyring, also
    // if it hands over the name under its prompt.
    Result enter(const Owner& owner, Keyring** at)
    {
        ++calls;
        if (hasFailed(owner))
            ++callsToFailed;
        if (!keyring || keyring->owner != owner)
            return Result{Outcome::Away, "gone"};
        if (keyring->leavesUnderNextCall)
        {
            failed.push_back(owner);
            keyring.reset();
            return Result{Outcome::Away, "left under the call"};
        }
        *at = keyring.get();
        lastReached = *at;
        if (keyring->state == Step::Silent)
            return fail(*at, Outcome::PastDeadline, "past its deadline");
        return Result{};
    }

    // A locked item is reached through the unlock prompt.
    Result reachDefault(Keyring* at, bool mayPrompt)
    {
        if (at->state == Step::LockedForGood)
            return fail(at, Outcome::RefusedByService, "locked for good");
        if (at->state != Step::Locked)
            return Result{};
        if (!mayPrompt)
            return Result{Outcome::NeedsPrompt, "locked"};
        const Result result = prompt(at);
        if (result.outcome == Outcome::Done)
            at->state = Step::Open;
        return result;
    }

    Result reachOlder(Keyring* at, bool mayPrompt)
    {
        if (!at->olderLocked)
            return Result{};
        if (!mayPrompt)
            return Result{Outcome::NeedsPrompt, "locked"};
        const Result result = prompt(at);
        if (result.outcome == Outcome::Done)
            at->olderLocked = false;
        return result;
    }

    Result prompt(Keyring* at)
    {
        if (!at->prompter)
            return fail(at, Outcome::DismissedByDaemon, "no prompter");
        if (sessionLocked)
            return fail(at, Outcome::DismissedByDaemon, "the session was locked");
        ++promptsShown;
        if (personSaidNo)
            ++promptsAfterNo;
        if (at->handsOverTo)
        {
            const Step next = *at->handsOverTo;
            at->handsOverTo.reset();
            former = std::move(keyring);
            takeName(next);
            handedOver = true;
        }
        if (personAccepts)
            return Result{};
        personSaidNo = true;
        return Result{Outcome::DismissedByPerson, "dismissed"};
    }

    Result fail(Keyring* at, Outcome outcome, const char* reason)
    {
        // A keyring that no longer owns the name is not asked again anyway.
        if (at == keyring.get())
            failed.push_back(at->owner);
        return Result{outcome, reason};
    }

    unsigned long _bus = 1;
    int _names = 0;
};

// The rule over one generated run, beside a plain model of what the run
// gave; each step checked against R1 to R6. Answers the first invariant
// broken, empty when none was.
class RuleRun
{
public:
    RuleRun()
        : _rule(_world, [this](const std::string& line) { _lines += line + "\n"; })
    {
    }

    std::string run(const std::vector<Step>& steps)
    {
        for (size_t at = 0; at < steps.size() && _broken.empty(); ++at)
        {
            step(steps[at]);
            checkAlways();
            if (!_broken.empty())
                _broken = "step " + std::to_string(at) + ": " + _broken;
        }
        return _broken;
    }

private:
    void step(const Step& step)
    {
        switch (step.kind)
        {
        case Step::Set:
        case Step::Get:
        case Step::Remove:
            _queue.push_back(step);
            if (!step.async)
                while (!_queue.empty())
                    performNext();
            break;
        case Step::RunWorker:
            if (!_queue.empty())
                performNext();
            break;
        case Step::KeyringTakesName:
            _world.takeName(step);
            quietly([this] { _rule.nameChanged(); });
            break;
        case Step::KeyringLeaves:
            _world.keyring.reset();
            break;
        case Step::LeavesUnderNextCall:
        case Step::GoesSilent:
        case Step::Locks:
            if (_world.keyring && step.kind == Step::LeavesUnderNextCall)
                _world.keyring->leavesUnderNextCall = true;
            if (_world.keyring && step.kind == Step::GoesSilent)
                _world.keyring->state = Step::Silent;
            if (_world.keyring && step.kind == Step::Locks && _world.keyring->state == Step::Open)
                _world.keyring->state = Step::Locked;
            break;
        case Step::PersonWillAccept:
        case Step::PersonWillDismiss:
            _world.personAccepts = step.kind == Step::PersonWillAccept;
            break;
        case Step::HandsOverUnderNextPrompt:
            if (_world.keyring)
                _world.keyring->handsOverTo = std::make_unique<Step>(step);
            break;
        case Step::BusRestarts:
            _world.restartBus(step);
            quietly([this] { _rule.nameChanged(); });
            break;
        case Step::SessionLocks:
        case Step::SessionUnlocks:
            _world.sessionLocked = step.kind == Step::SessionLocks;
            break;
        case Step::NameReport:
        {
            // Nothing new waits: nothing may be asked of anyone.
            const int calls = _world.calls;
            quietly([this] { _rule.nameChanged(); });
            if (_world.calls != calls)
                breaks("a report of the name with no new owner called the keyring (R4)");
            break;
        }
        case Step::kKinds:
            break;
        }
    }

    // A call of the worker's between calls: shows no prompt to the person
    // while nothing waits.
    template <typename Report>
    void quietly(Report report)
    {
        const int shown = _world.promptsShown;
        report();
        if (_given.empty() && _world.promptsShown != shown)
            breaks("a prompt showed while nothing waited and no call was under way (R4)");
    }

    void performNext()
    {
        const Step call = _queue.front();
        _queue.pop_front();
        const ItemKey key = keyOf(call.key);
        _lines.clear();
        _world.lastReached = nullptr;
        if (call.kind == Step::Set)
        {
            const bool ok = _rule.set(key, secretOf(call.value)).ok;
            _given[call.key] = call.value;
            checkWrite(ok, "set");
            // The keyring the set was made to holds it, also when it has
            // handed over the name since (the next owner is given it by
            // itself: checkAlways).
            World::Keyring* reached = _world.lastReached;
            const bool kept = reached && reached->items.count(key) && reached->items[key] == secretOf(call.value);
            if (ok && !kept)
                breaks("a set answered true while the keyring it was made to does not hold its value (R5)");
            if (!ok && _world.personSaidNo && _lines.find("only until the process ends") == std::string::npos)
                breaks("a set kept only for the session did not say so (R5): " + _lines);
            if (!ok && !_world.personSaidNo && _lines.find("until a keyring takes it") == std::string::npos)
                breaks("a set that waits for a keyring did not say so (R5): " + _lines);
        }
        else if (call.kind == Step::Remove)
        {
            const bool ok = _rule.remove(key).ok;
            _given[call.key] = -1;
            checkWrite(ok, "removal");
            if (ok && (!_world.lastReached || _world.lastReached->keepsAny(key)))
                breaks("a removal answered true while a collection of the keyring keeps the item, or none was "
                       "reached (R5)");
        }
        else
            checkRead(call.key, _rule.get(key));
        // The worker hears of a name that changed hands under the call.
        if (_world.handedOver)
        {
            _world.handedOver = false;
            quietly([this] { _rule.nameChanged(); });
        }
        const bool mayAsk = _world.keyring && !_world.ownerHasFailed() && !_world.personSaidNo;
        if (_rule.isPersistent() != mayAsk)
            breaks("isPersistent() says " + std::to_string(_rule.isPersistent()) + " (R2)");
    }

    // A write not taken is one the world had no keyring for: none there, it
    // failed, or the person said no.
    void checkWrite(bool ok, const char* what)
    {
        const bool couldTake = _world.keyring && !_world.ownerHasFailed() && !_world.personSaidNo;
        if (!ok && couldTake)
            breaks(std::string("a ") + what + " answered false with a working keyring on the name (R2)");
    }

    void checkRead(int key, const CredentialRule::Answer& answer)
    {
        const auto given = _given.find(key);
        if (given != _given.end())
        {
            const bool present = given->second >= 0;
            if (answer.ok != present || (present && answer.secret != secretOf(given->second)))
                breaks("a read did not answer with the run's newest value (R1)");
            return;
        }
        if (answer.ok && !_world.anyHolds(keyOf(key), answer.secret))
            breaks("a read of an item the run never gave answered what no keyring holds (R1)");
    }

    void checkAlways()
    {
        if (_world.promptsAfterNo > 0)
            breaks("a prompt showed after the person's no (R4)");
        if (_world.callsToFailed > 0)
            breaks("a keyring that failed was asked again while it owned the name (R2)");
        if (_rule.isDeclinedByPerson() != _world.personSaidNo)
            breaks("isDeclinedByPerson() is not whether the person dismissed a prompt shown to them (R3)");
        // What the run gave is where the working owner is.
        if (!_world.keyring || _world.ownerHasFailed() || _world.personSaidNo)
            return;
        for (const auto& given : _given)
        {
            const auto& items = _world.keyring->items;
            const auto held = items.find(keyOf(given.first));
            const bool holds = held != items.end() && given.second >= 0 && held->second == secretOf(given.second);
            const bool gone = !_world.keyring->keepsAny(keyOf(given.first)) && given.second < 0;
            if (!holds && !gone)
                breaks(std::string("the working keyring does not hold the run's newest ") + kItemNames[given.first] +
                       " (R2)");
        }
    }

    void breaks(const std::string& what)
    {
        if (_broken.empty())
            _broken = what;
    }

    World _world;
    CredentialRule _rule;
    std::deque<Step> _queue;
    // The run's newest value for each item it gave: a value, or -1 once
    // removed.
    std::map<int, int> _given;
    std::string _lines;
    std::string _broken;
};

rc::Gen<Step> stepGen()
{
    using namespace rc;
    return gen::construct<Step>(gen::weightedElement<int>({{6, Step::Set},
                                                          {5, Step::Get},
                                                          {3, Step::Remove},
                                                          {4, Step::RunWorker},
                                                          {4, Step::KeyringTakesName},
                                                          {2, Step::KeyringLeaves},
                                                          {1, Step::LeavesUnderNextCall},
                                                          {1, Step::GoesSilent},
                                                          {2, Step::Locks},
                                                          {2, Step::PersonWillAccept},
                                                          {2, Step::PersonWillDismiss},
                                                          {1, Step::NameReport},
                                                          {1, Step::HandsOverUnderNextPrompt},
                                                          {1, Step::BusRestarts},
                                                          {1, Step::SessionLocks},
                                                          {1, Step::SessionUnlocks}}),
                                gen::inRange(0, 2), gen::inRange(0, 3), gen::arbitrary<bool>(),
                                gen::inRange(0, static_cast<int>(Step::kStates)),
                                gen::weightedElement<bool>({{4, true}, {1, false}}), gen::inRange(-1, 3),
                                gen::inRange(-1, 3), gen::weightedElement<bool>({{3, false}, {1, true}}));
}

} // namespace

// Any sequence of the application's calls and the keyrings' and the
// person's doings keeps R1 to R6.
TEST(CredentialRuleProperty, everySequenceKeepsTheRule)
{
    kiln::testing::checkProperty(2000, [] {
        const std::vector<Step> steps = *rc::gen::container<std::vector<Step>>(stepGen());
        const std::string broken = RuleRun().run(steps);
        RC_LOG() << broken << "\n";
        RC_ASSERT(broken.empty());
    });
}

// Cases the property shrank to from rules that broke R1 to R6, and the
// faults the rule was made for, each as its shortest sequence.
TEST(CredentialRule, shortestBreakingSequencesKeepTheRule)
{
    const Step takesOpen(Step::KeyringTakesName, 0, 0, false, Step::Open, true, -1, -1);
    const Step setCode(Step::Set, 0, 0, false, 0, true, -1, -1);
    const Step setNewerCode(Step::Set, 0, 1, false, 0, true, -1, -1);
    const Step removeCode(Step::Remove, 0, 0, false, 0, true, -1, -1);
    const Step getCode(Step::Get, 0, 0, false, 0, true, -1, -1);
    const Step getToken(Step::Get, 1, 0, false, 0, true, -1, -1);
    const Step dismiss(Step::PersonWillDismiss, 0, 0, false, 0, true, -1, -1);
    const Step accept(Step::PersonWillAccept, 0, 0, false, 0, true, -1, -1);
    const Step leaves(Step::KeyringLeaves, 0, 0, false, 0, true, -1, -1);
    const Step report(Step::NameReport, 0, 0, false, 0, true, -1, -1);
    const struct
    {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        // The newest value is given to a new owner, however it was written
        // to the one before.
        {"a new keyring gets what an earlier one took",
         {takesOpen, setCode, setNewerCode, Step(Step::KeyringTakesName, 0, 0, false, Step::Open, true, 0, -1),
          getCode}},
        {"a removal holds over a later keyring that has the item",
         {takesOpen, setCode, removeCode, leaves, Step(Step::KeyringTakesName, 0, 0, false, Step::Open, true, 0, 0),
          getCode}},
        // A keyring ending its prompt itself, or refusing on its own, is
        // no person's no, and what it did not take waits for the next.
        {"a prompt with no prompter is the keyring failing",
         {Step(Step::KeyringTakesName, 0, 0, false, Step::Locked, false, -1, -1), setCode, takesOpen}},
        {"a keyring locked for good ends nothing",
         {Step(Step::KeyringTakesName, 0, 0, false, Step::LockedForGood, true, -1, -1), setCode, takesOpen,
          Step(Step::Set, 1, 2, false, 0, true, -1, -1)}},
        // A dismissed unlock for a removal is asked no more.
        {"a dismissed removal shows no more prompts",
         {Step(Step::KeyringTakesName, 0, 0, false, Step::Locked, true, 0, -1), dismiss, removeCode, accept, getToken,
          getCode, report, getToken}},
        // A removal the locked keyring did not make answers false.
        {"a removal not made answers false",
         {Step(Step::KeyringTakesName, 0, 0, false, Step::Locked, true, 1, -1), dismiss, setCode, removeCode}},
        // A restarted bus numbers its names afresh: the daemon holding the
        // first owner's name is a new owner all the same.
        {"a daemon on a restarted bus is a new owner",
         {setCode, takesOpen, Step(Step::BusRestarts, 0, 0, false, Step::Open, true, -1, -1)}},
        // The name handed over under the call's prompt: the new owner is
        // given what the old one took, and the person's no at the old one
        // ends everything.
        {"what a keyring took under its prompt goes to the owner after it",
         {Step(Step::KeyringTakesName, 0, 0, false, Step::Locked, true, -1, -1),
          Step(Step::HandsOverUnderNextPrompt, 0, 0, false, Step::Open, true, -1, -1, true), setCode}},
        {"a dismissal at the keyring that handed over its name is the person's no",
         {Step(Step::KeyringTakesName, 0, 0, false, Step::Locked, true, -1, -1), dismiss,
          Step(Step::HandsOverUnderNextPrompt, 0, 0, false, Step::Locked, true, -1, -1), setCode, accept,
          Step(Step::Set, 1, 0, false, 0, true, -1, -1), report}},
        // A removal reaches the item in every collection.
        {"a removal takes the item from a locked older collection too",
         {Step(Step::KeyringTakesName, 0, 2, false, Step::Open, true, -1, -1, true), setCode, removeCode, getCode}},
        {"prompts ended unseen while the session is locked are no one's no",
         {Step(Step::SessionLocks, 0, 0, false, 0, true, -1, -1),
          Step(Step::KeyringTakesName, 0, 0, false, Step::Locked, true, -1, -1), dismiss, setCode,
          Step(Step::SessionUnlocks, 0, 0, false, 0, true, -1, -1), takesOpen}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuleRun().run(c.steps), "") << c.what;
}
