#include <gtest/gtest.h>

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
        kStates
    };

    Step() = default;
    Step(int kind, int key, int value, bool async, int state, bool prompter, int held0, int held1)
        : kind(static_cast<Kind>(kind))
        , key(key)
        , value(value)
        , async(async)
        , state(static_cast<State>(state))
        , prompter(prompter)
        , held{held0, held1}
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
    static const char* const kinds[] = {"Set",    "Get",   "Remove",           "RunWorker",         "KeyringTakesName",
                                        "KeyringLeaves", "LeavesUnderNextCall", "GoesSilent", "Locks",
                                        "PersonWillAccept", "PersonWillDismiss", "NameReport"};
    static const char* const states[] = {"Open", "Locked", "LockedForGood", "NoCollection", "Silent"};
    out << "{" << kinds[step.kind];
    if (step.kind <= Step::Remove)
        out << " " << kItemNames[step.key] << (step.kind == Step::Set ? " = " + secretOf(step.value) : "")
            << (step.async ? " async" : " sync");
    if (step.kind == Step::KeyringTakesName)
        out << " " << states[step.state] << (step.prompter ? "" : " no prompter") << " holding [" << step.held[0]
            << ", " << step.held[1] << "]";
    out << "}";
}

// The world behind the transport: keyrings that take and leave the name,
// and a person who answers their prompts. It records what happened, as the
// checks need to know it: who failed, what the person said, which prompts
// were shown.
class World : public SecretTransport
{
public:
    struct Keyring
    {
        std::string owner;
        std::map<ItemKey, std::string> items;
        Step::State state = Step::Open;
        bool prompter = true;
        bool leavesUnderNextCall = false;
    };

    std::unique_ptr<Keyring> keyring;
    bool personAccepts = true;
    bool personSaidNo = false;
    // Owners that answered a call of the store's with a failure.
    std::set<std::string> failed;
    int promptsShown = 0;
    int promptsAfterNo = 0;
    int callsToFailed = 0;
    int calls = 0;

    void takeName(const Step& step)
    {
        keyring = std::make_unique<Keyring>();
        keyring->owner = ":1." + std::to_string(++_owners);
        keyring->state = step.state;
        keyring->prompter = step.prompter;
        for (int key = 0; key < 2; ++key)
        {
            if (step.held[key] >= 0 && step.state != Step::NoCollection)
                keyring->items[keyOf(key)] = secretOf(step.held[key]);
        }
    }

    bool ownerHasFailed() const { return keyring && failed.count(keyring->owner); }

    std::string ownerNow() override { return keyring ? keyring->owner : std::string(); }

    Result store(const std::string& owner, const ItemKey& key, const std::string& secret) override
    {
        Result result = enter(owner);
        if (result.outcome == Outcome::Done && keyring->state == Step::NoCollection)
            result = prompt();
        if (result.outcome == Outcome::Done && keyring->state == Step::LockedForGood)
            result = fail(Outcome::RefusedByService, "locked for good");
        if (result.outcome == Outcome::Done && keyring->state == Step::Locked)
            result = prompt();
        if (result.outcome == Outcome::Done)
        {
            keyring->state = Step::Open;
            keyring->items[key] = secret;
        }
        return result;
    }

    Result find(const std::string& owner, const ItemKey& key, bool mayPrompt, bool* found,
                std::string* secret) override
    {
        *found = false;
        const Result result = reach(owner, key, mayPrompt);
        if (result.outcome == Outcome::Done && keyring && keyring->items.count(key))
        {
            *found = true;
            *secret = keyring->items[key];
        }
        return result;
    }

    Result clear(const std::string& owner, const ItemKey& key, bool mayPrompt) override
    {
        Result result = reach(owner, key, mayPrompt);
        if (result.outcome == Outcome::Done)
            keyring->items.erase(key);
        return result;
    }

private:
    // The owner itself, for one call.
    Result enter(const std::string& owner)
    {
        ++calls;
        if (failed.count(owner))
            ++callsToFailed;
        if (!keyring || keyring->owner != owner)
            return Result{Outcome::Away, "gone"};
        if (keyring->leavesUnderNextCall)
        {
            failed.insert(owner);
            keyring.reset();
            return Result{Outcome::Away, "left under the call"};
        }
        if (keyring->state == Step::Silent)
            return fail(Outcome::PastDeadline, "past its deadline");
        return Result{};
    }

    // A locked item is reached through the unlock prompt.
    Result reach(const std::string& owner, const ItemKey& key, bool mayPrompt)
    {
        Result result = enter(owner);
        if (result.outcome != Outcome::Done || !keyring->items.count(key))
            return result;
        if (keyring->state == Step::LockedForGood)
            return fail(Outcome::RefusedByService, "locked for good");
        if (keyring->state != Step::Locked)
            return result;
        if (!mayPrompt)
            return Result{Outcome::NeedsPrompt, "locked"};
        result = prompt();
        if (result.outcome == Outcome::Done)
            keyring->state = Step::Open;
        return result;
    }

    Result prompt()
    {
        if (!keyring->prompter)
            return fail(Outcome::DismissedByDaemon, "no prompter");
        ++promptsShown;
        if (personSaidNo)
            ++promptsAfterNo;
        if (personAccepts)
            return Result{};
        personSaidNo = true;
        return Result{Outcome::DismissedByPerson, "dismissed"};
    }

    Result fail(Outcome outcome, const char* reason)
    {
        failed.insert(keyring->owner);
        return Result{outcome, reason};
    }

    int _owners = 0;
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
        if (call.kind == Step::Set)
        {
            const bool ok = _rule.set(key, secretOf(call.value)).ok;
            _given[call.key] = call.value;
            checkWrite(ok, "set");
            const bool kept = _world.keyring && _world.keyring->items.count(key) &&
                              _world.keyring->items[key] == secretOf(call.value);
            if (ok && !kept)
                breaks("a set answered true while no keyring holds its value (R5)");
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
            if (ok && (!_world.keyring || _world.keyring->items.count(key)))
                breaks("a removal answered true while the keyring keeps the item, or none was reached (R5)");
        }
        else
            checkRead(call.key, _rule.get(key));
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
        if (answer.ok && !(_world.keyring && _world.keyring->items.count(keyOf(key)) &&
                           _world.keyring->items[keyOf(key)] == answer.secret))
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
            const bool gone = held == items.end() && given.second < 0;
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
                                                          {1, Step::NameReport}}),
                                gen::inRange(0, 2), gen::inRange(0, 3), gen::arbitrary<bool>(),
                                gen::inRange(0, static_cast<int>(Step::kStates)), gen::weightedElement<bool>({{4, true}, {1, false}}),
                                gen::inRange(-1, 3), gen::inRange(-1, 3));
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuleRun().run(c.steps), "") << c.what;
}
