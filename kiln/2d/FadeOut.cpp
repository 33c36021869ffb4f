/*
 * Runs a FadeTo whose goal is settled only at the start: 0, or the opacity from which the fade in
 * being reversed once began.
 */
#include "2d/FadeOut.h"

#include <new>

#include "2d/FadeIn.h"
#include "2d/Node.h"
#include "base/Macros.h"

namespace kiln {

FadeOut* FadeOut::create(float duration)
{
    return autoreleaseIfInitialised(new (std::nothrow) FadeOut(),
                                    [duration](FadeOut* action) { return action->initWithDuration(duration, 0); });
}

FadeOut::~FadeOut()
{
    KL_SAFE_RELEASE(_reverseAction);
}

void FadeOut::setReverseAction(FadeTo* ac)
{
    if (ac == _reverseAction)
        return;
    // Retain before release: the old action may itself hold the last reference to the new one.
    KL_SAFE_RETAIN(ac);
    KL_SAFE_RELEASE(_reverseAction);
    _reverseAction = ac;
}

FadeOut* FadeOut::clone() const
{
    return FadeOut::create(_duration);
}

FadeTo* FadeOut::reverse() const
{
    FadeIn* action = FadeIn::create(_duration);
    if (action)
        action->setReverseAction(const_cast<FadeOut*>(this));
    return action;
}

void FadeOut::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The reversed fade must have started by now, because its starting opacity is filled in by its
    // own startWithTarget.
    _toOpacity = _reverseAction ? _reverseAction->_fromOpacity : 0;
    if (target)
        _fromOpacity = target->getOpacity();
}

} // namespace kiln
