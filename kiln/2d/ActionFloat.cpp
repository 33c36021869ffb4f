/*
 * Turns progress into a number between two ends and gives it to a callback. startWithTarget fixes
 * the span in _delta, which update then scales; reverse swaps the ends and keeps the callback.
 */
#include "2d/ActionFloat.h"

#include <new>
#include <utility>

namespace kiln {

ActionFloat* ActionFloat::create(float duration, float from, float to, ActionFloatCallback callback)
{
    return autoreleaseIfInitialised(new (std::nothrow) ActionFloat(), [&](ActionFloat* action) {
        return action->initWithDuration(duration, from, to, std::move(callback));
    });
}

ActionFloat::ActionFloat()
    : _from(0.0f)
    , _to(0.0f)
    , _delta(0.0f)
{
}

bool ActionFloat::initWithDuration(float duration, float from, float to, ActionFloatCallback callback)
{
    ActionInterval::initWithDuration(duration);
    _from = from;
    _to = to;
    _callback = std::move(callback);
    return true;
}

ActionFloat* ActionFloat::clone() const
{
    return ActionFloat::create(_duration, _from, _to, _callback);
}

ActionFloat* ActionFloat::reverse() const
{
    return ActionFloat::create(_duration, _to, _from, _callback);
}

void ActionFloat::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _delta = _to - _from;
}

// From 10 to 20, progress 0.25 gives 20 - 0.75 * 10 = 12.5. With an empty callback the update does
// nothing.
void ActionFloat::update(float time)
{
    // Counted back from the end value, so that progress 1 gives it exactly.
    if (_callback)
        _callback(_to - (1.0f - time) * _delta);
}

} // namespace kiln
