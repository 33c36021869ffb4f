/*
 * Switches a node's visibility by where the action's time falls within equal slices, one for each
 * blink. The visibility found at the start is saved and put back by stop.
 */
#include "2d/Blink.h"

#include <cmath>
#include <new>

#include "2d/Node.h"
#include "base/Log.h"

namespace kiln {

Blink* Blink::create(float duration, int blinks)
{
    return autoreleaseIfInitialised(new (std::nothrow) Blink(),
                                    [=](Blink* action) { return action->initWithDuration(duration, blinks); });
}

bool Blink::initWithDuration(float duration, int blinks)
{
    // Checked before anything is stored, so a refused action stays unchanged.
    if (blinks < 0)
    {
        log("Blink: number of blinks %d is negative", blinks);
        return false;
    }
    ActionInterval::initWithDuration(duration);
    _times = blinks;
    return true;
}

Blink* Blink::clone() const
{
    return Blink::create(_duration, _times);
}

Blink* Blink::reverse() const
{
    return Blink::create(_duration, _times);
}

void Blink::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target)
        _originalState = target->isVisible();
}

void Blink::stop()
{
    // Restored ahead of the base class's stop, as it is reached through _target.
    if (_target)
        _target->setVisible(_originalState);
    ActionInterval::stop();
}

void Blink::update(float time)
{
    // The last frame writes nothing: stop puts the node's own visibility back.
    if (!_target || isDone())
        return;
    // Each slice is hidden first, then shown. With 2 blinks a slice is 0.5, so time 0.1 hides and
    // time 0.3 shows.
    const float slice = 1.0f / _times;
    const float m = std::fmod(time, slice);
    _target->setVisible(m > slice / 2);
}

} // namespace kiln
