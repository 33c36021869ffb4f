/*
 * Splits one run of progress from 0 to 1 into equal cycles and plays the inner action through once
 * in each. startWithTarget resets the count and the first boundary; update moves both on and
 * restarts the inner action at each boundary it passes. isDone looks at the count alone, so it is
 * update that ends the run.
 */
#include "2d/Repeat.h"

#include <cmath>
#include <new>

#include "2d/ActionInstant.h"
#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times)
{
    return autoreleaseIfInitialised(new (std::nothrow) Repeat(),
                                    [action, times](Repeat* repeat) { return repeat->initWithAction(action, times); });
}

Repeat::Repeat()
    : _times(0)
    , _total(0)
    , _nextDt(0.0f)
    , _actionInstant(false)
    , _innerAction(nullptr)
{
}

Repeat::~Repeat()
{
    KL_SAFE_RELEASE(_innerAction);
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times)
{
    if (!action)
    {
        log("Repeat: no action given to repeat %u times", times);
        return false;
    }
    ActionInterval::initWithDuration(action->getDuration() * times);

    // An instant action is performed exactly times times: each cycle boundary
    // performs it once, and all boundaries lie at progress 0.
    _times = times;
    // Retained before the old action is released, so passing the one already held cannot destroy
    // it.
    action->retain();
    KL_SAFE_RELEASE(_innerAction);
    _innerAction = action;
    _actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
    _total = 0;
    return true;
}

Repeat* Repeat::clone() const
{
    return Repeat::create(static_cast<FiniteTimeAction*>(_innerAction->clone()), _times);
}

Repeat* Repeat::reverse() const
{
    // An inner action without a reverse, such as RotateTo, gives null here, which create turns
    // into a null result.
    return Repeat::create(static_cast<FiniteTimeAction*>(_innerAction->reverse()), _times);
}

bool Repeat::isDone() const
{
    return _total == _times;
}

void Repeat::startWithTarget(Node* target)
{
    _total = 0;
    ActionInterval::startWithTarget(target);
    _nextDt = _innerAction->getDuration() / _duration;
    _innerAction->startWithTarget(target);
}

void Repeat::stop()
{
    _innerAction->stop();
    ActionInterval::stop();
}

void Repeat::updateInner(float time)
{
    // A true result from the script call takes the place of the action's own update.
    if (!sendUpdateEventToScript(time, _innerAction))
        _innerAction->update(time);
}

void Repeat::update(float time)
{
    // Still inside the current cycle (NaN stays here too).
    if (!(time >= _nextDt))
    {
        // With 3 cycles, progress 0.25 is 0.75 of the first cycle.
        updateInner(std::fmod(time * _times, 1.0f));
        return;
    }

    // One cycle's share of the whole progress.
    const float cycle = _innerAction->getDuration() / _duration;
    if (time > _nextDt)
    {
        // One long step may pass several boundaries, and each cycle passed still gets its end and
        // a restart. With 3 cycles, progress 0.5 ends one cycle and moves _nextDt to 2/3; the last
        // line of update then gives the inner action (0.5 - 1/3) / (1/3) = 0.5.
        while (_total < _times)
        {
            updateInner(1.0f);
            ++_total;
            _innerAction->stop();
            _innerAction->startWithTarget(_target);
            _nextDt = cycle * (_total + 1);
            if (!(time > _nextDt))
                break;
        }
    }

    // Progress 1 can meet the last boundary without passing it, which leaves the final cycle
    // uncounted by the loop.
    if (time >= 1.0f && _total < _times)
        ++_total;

    // The loop alone performs an instant action; going on would perform it once more.
    if (_actionInstant)
        return;

    if (_total == _times)
    {
        updateInner(1.0f);
        _innerAction->stop();
    }
    else
    {
        // The inner action expects its own progress, not the repeat's.
        updateInner((time - (_nextDt - cycle)) / cycle);
    }
}

} // namespace kiln
