/*
 * Plays two actions back to back by mapping one progress value onto whichever of them is due. The
 * vector and two-action factories end in initWithTwoActions, which retains the pair and sums the
 * durations; longer lists become nested pairs. startWithTarget works out the first action's share
 * of the time, so it has to run before update. From then on update starts, drives and stops the
 * inner actions itself, and _last remembers which of them is current.
 */
#include "2d/Sequence.h"

#include <new>

#include "2d/ActionPairingInternal.h"
#include "2d/ExtraAction.h"
#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

Sequence* Sequence::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    Sequence* sequence = createWithVariableList(action1, args);
    va_end(args);
    return sequence;
}

Sequence* Sequence::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return actionpairing::pairActions<Sequence>("Sequence", action1, args);
}

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    return autoreleaseIfInitialised(new (std::nothrow) Sequence(),
                                    [&arrayOfActions](Sequence* action) { return action->init(arrayOfActions); });
}

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    return autoreleaseIfInitialised(new (std::nothrow) Sequence(), [actionOne, actionTwo](Sequence* action) {
        return action->initWithTwoActions(actionOne, actionTwo);
    });
}

Sequence::Sequence()
    : _actions{nullptr, nullptr}
    , _split(0.0f)
    , _last(-1)
{
}

Sequence::~Sequence()
{
    KL_SAFE_RELEASE(_actions[0]);
    KL_SAFE_RELEASE(_actions[1]);
}

bool Sequence::init(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    const int64_t count = arrayOfActions.size();
    if (count == 0)
    {
        log("Sequence: no actions given");
        return false;
    }
    // A lone action is paired with an ExtraAction, because the other methods need both slots
    // filled.
    if (count == 1)
        return initWithTwoActions(arrayOfActions.at(0), ExtraAction::create());

    // Pairs from the left: for (a, b, c, d) the loop builds ((a, b), c), and d is joined below, so
    // this object is the outermost pair. A null from a failed pair ends the loop and is then
    // refused by initWithTwoActions.
    FiniteTimeAction* built = arrayOfActions.at(0);
    for (int64_t i = 1; i < count - 1 && built; ++i)
        built = createWithTwoActions(built, arrayOfActions.at(i));
    return initWithTwoActions(built, arrayOfActions.at(count - 1));
}

bool Sequence::initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    if (!actionOne || !actionTwo)
    {
        log("Sequence: a null action given (first %p, second %p)", static_cast<void*>(actionOne),
            static_cast<void*>(actionTwo));
        return false;
    }
    ActionInterval::initWithDuration(actionOne->getDuration() + actionTwo->getDuration());

    // Retain comes before release so that initialising again with an action already held cannot
    // destroy it in between.
    actionOne->retain();
    actionTwo->retain();
    KL_SAFE_RELEASE(_actions[0]);
    KL_SAFE_RELEASE(_actions[1]);
    _actions[0] = actionOne;
    _actions[1] = actionTwo;
    return true;
}

Sequence* Sequence::clone() const
{
    if (!_actions[0] || !_actions[1])
        return nullptr;
    return createWithTwoActions(static_cast<FiniteTimeAction*>(_actions[0]->clone()),
                                static_cast<FiniteTimeAction*>(_actions[1]->clone()));
}

Sequence* Sequence::reverse() const
{
    if (!_actions[0] || !_actions[1])
        return nullptr;
    // (a, b) becomes b reversed, then a reversed. An inner action whose reverse is null, such as a
    // SkewTo, makes the whole result null.
    return createWithTwoActions(static_cast<FiniteTimeAction*>(_actions[1]->reverse()),
                                static_cast<FiniteTimeAction*>(_actions[0]->reverse()));
}

void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Durations of 1 and 3 seconds give a split of 0.25.
    _split = _actions[0]->getDuration() / _duration;
    _last = -1;
}

void Sequence::stop()
{
    // At -1 no inner action has been started by update, so there is none to stop.
    if (_last != -1)
        _actions[_last]->stop();
    ActionInterval::stop();
}

void Sequence::updateInner(int index, float time)
{
    if (!sendUpdateEventToScript(time, _actions[index]))
        _actions[index]->update(time);
}

void Sequence::update(float time)
{
    int found = 0;
    float newTime = 0.0f;

    if (time < _split)
    {
        found = 0;
        // With a split of 0.25, a time of 0.125 is 0.5 of the first action. The check for zero
        // avoids a division by zero when time falls below 0.
        newTime = _split != 0.0f ? time / _split : 1.0f;
        // Time ran back across the split (an overshooting ease): the second
        // action is rewound before the first takes over again.
        if (_last == 1)
        {
            updateInner(1, 0.0f);
            _actions[1]->stop();
        }
    }
    else
    {
        found = 1;
        // With a split of 0.25, a time of 0.625 gives 0.375 / 0.75, so 0.5 of the second action. A
        // split of 1 means the second action has no duration, so it goes straight to its end
        // instead of dividing by zero.
        newTime = _split == 1.0f ? 1.0f : (time - _split) / (1.0f - _split);
        // The first action must have shown its end before the second starts,
        // even when no update ever fell inside it.
        if (_last == -1)
        {
            _actions[0]->startWithTarget(_target);
            updateInner(0, 1.0f);
            _actions[0]->stop();
        }
        else if (_last == 0)
        {
            updateInner(0, 1.0f);
            _actions[0]->stop();
        }
    }

    // An instant action acts once, when the sequence reaches it.
    if (found == _last && _actions[found]->isDone())
        return;

    // _last still names the previous action here, so an inner action is started only when the turn
    // passes to it.
    if (found != _last)
        _actions[found]->startWithTarget(_target);

    updateInner(found, newTime);
    _last = found;
}

} // namespace kiln
