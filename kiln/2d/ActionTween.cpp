/*
 * Computes a float between two ends on each step and passes it with its key to the target's
 * ActionTweenDelegate side, using a delta taken when the action starts.
 */
#include "2d/ActionTween.h"

#include <new>

#include "2d/Node.h"
#include "base/Log.h"

namespace kiln {

ActionTween* ActionTween::create(float duration, const std::string& key, float from, float to)
{
    return autoreleaseIfInitialised(new (std::nothrow) ActionTween(), [&](ActionTween* tween) {
        return tween->initWithDuration(duration, key, from, to);
    });
}

bool ActionTween::initWithDuration(float duration, const std::string& key, float from, float to)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _key = key;
    _from = from;
    _to = to;
    return true;
}

ActionTween* ActionTween::clone() const
{
    return create(_duration, _key, _from, _to);
}

ActionTween* ActionTween::reverse() const
{
    return create(_duration, _key, _to, _from);
}

void ActionTween::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _delta = _to - _from;
    if (target && !dynamic_cast<ActionTweenDelegate*>(target))
        log("ActionTween: target does not take tween updates; key '%s' will not be animated", _key.c_str());
}

void ActionTween::update(float time)
{
    // A cross-cast: the interface is a second base beside Node, and a null target also yields null
    // here.
    auto* delegate = dynamic_cast<ActionTweenDelegate*>(_target);
    if (!delegate)
        return;
    // The delegate gets its own copy of the key: it may stop this tween, and
    // so release it, while it handles the value.
    const std::string key = _key;
    // Counting back from _to makes time 1 give exactly _to, since the delta term is then zero.
    // From 10 to 30, time 0.25 gives 30 - 20 * 0.75 = 15.
    delegate->updateTweenAction(_to - _delta * (1 - time), key);
}

} // namespace kiln
