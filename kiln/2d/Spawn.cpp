/*
 * Runs two actions over one shared duration by forwarding start, stop and progress to both. The
 * creators reduce a null-ended list or a vector to pairs, and initWithTwoActions evens out the
 * lengths by following the shorter action with a delay, then retains the results in _one and _two.
 * Both members must have been set by a successful init before the spawn is started; clone and
 * reverse build a new spawn from the pair already stored.
 */
#include "2d/Spawn.h"

#include <new>

#include "2d/DelayTime.h"
#include "2d/ActionPairingInternal.h"
#include "2d/ExtraAction.h"
#include "2d/Sequence.h"
#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

Spawn* Spawn::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    Spawn* spawn = createWithVariableList(action1, args);
    va_end(args);
    return spawn;
}

Spawn* Spawn::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return actionpairing::pairActions<Spawn>("Spawn", action1, args);
}

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    return autoreleaseIfInitialised(new (std::nothrow) Spawn(),
                                    [&arrayOfActions](Spawn* action) { return action->init(arrayOfActions); });
}

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    return autoreleaseIfInitialised(new (std::nothrow) Spawn(), [action1, action2](Spawn* action) {
        return action->initWithTwoActions(action1, action2);
    });
}

Spawn::Spawn()
    : _one(nullptr)
    , _two(nullptr)
{
}

Spawn::~Spawn()
{
    KL_SAFE_RELEASE(_one);
    KL_SAFE_RELEASE(_two);
}

bool Spawn::init(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    const int64_t count = arrayOfActions.size();
    if (count == 0)
    {
        log("Spawn: no actions given");
        return false;
    }
    // A lone action still needs a partner, because startWithTarget uses both members without a
    // null test.
    if (count == 1)
        return initWithTwoActions(arrayOfActions.at(0), ExtraAction::create());

    FiniteTimeAction* built = arrayOfActions.at(0);
    // The last action is held back for this object itself. For a, b, c, d the loop builds ((a, b),
    // c) and the final call pairs that with d. A failed pair ends the loop, and initWithTwoActions
    // then rejects the null.
    for (int64_t i = 1; i < count - 1 && built; ++i)
        built = createWithTwoActions(built, arrayOfActions.at(i));
    return initWithTwoActions(built, arrayOfActions.at(count - 1));
}

bool Spawn::initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    if (!action1 || !action2)
    {
        log("Spawn: a null action given (first %p, second %p)", static_cast<void*>(action1),
            static_cast<void*>(action2));
        return false;
    }
    const float d1 = action1->getDuration();
    const float d2 = action2->getDuration();
    ActionInterval::initWithDuration(d2 > d1 ? d2 : d1);

    FiniteTimeAction* one = action1;
    FiniteTimeAction* two = action2;
    // With durations 3 and 1 the second action becomes a sequence of itself and a delay of 2.
    // Equal durations need no wrapping.
    if (d1 > d2)
        two = Sequence::createWithTwoActions(action2, DelayTime::create(d1 - d2));
    else if (d1 < d2)
        one = Sequence::createWithTwoActions(action1, DelayTime::create(d2 - d1));
    // Tested before the members are touched, so a failed wrap leaves an earlier pair in place.
    if (!one || !two)
        return false;

    // Retaining comes before releasing, since a repeated init may be given the very actions
    // already held.
    one->retain();
    two->retain();
    KL_SAFE_RELEASE(_one);
    KL_SAFE_RELEASE(_two);
    _one = one;
    _two = two;
    return true;
}

Spawn* Spawn::clone() const
{
    if (!_one || !_two)
        return nullptr;
    return createWithTwoActions(static_cast<FiniteTimeAction*>(_one->clone()),
                                static_cast<FiniteTimeAction*>(_two->clone()));
}

Spawn* Spawn::reverse() const
{
    if (!_one || !_two)
        return nullptr;
    return createWithTwoActions(static_cast<FiniteTimeAction*>(_one->reverse()),
                                static_cast<FiniteTimeAction*>(_two->reverse()));
}

void Spawn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void Spawn::stop()
{
    if (_one)
        _one->stop();
    if (_two)
        _two->stop();
    ActionInterval::stop();
}

void Spawn::updateInner(FiniteTimeAction* action, float time)
{
    // The script gets the update first; a true result means it was handled there and the action's
    // own update is skipped.
    if (action && !sendUpdateEventToScript(time, action))
        action->update(time);
}

void Spawn::update(float time)
{
    updateInner(_one, time);
    updateInner(_two, time);
}

} // namespace kiln
