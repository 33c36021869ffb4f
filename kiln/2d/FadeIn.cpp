/*
 * Runs a FadeTo whose goal is settled only at the start: 255, or the opacity from which the fade
 * being reversed once began.
 */
#include "2d/FadeIn.h"

#include <new>

#include "2d/FadeOut.h"
#include "2d/Node.h"
#include "base/Macros.h"

namespace kiln {

FadeIn* FadeIn::create(float duration)
{
    return autoreleaseIfInitialised(new (std::nothrow) FadeIn(),
                                    [duration](FadeIn* action) { return action->initWithDuration(duration, 255); });
}

FadeIn::~FadeIn()
{
    KL_SAFE_RELEASE(_reverseAction);
}

void FadeIn::setReverseAction(FadeTo* ac)
{
    if (ac == _reverseAction)
        return;
    // The new action is retained first because releasing the old one could drop the last reference
    // to it.
    KL_SAFE_RETAIN(ac);
    KL_SAFE_RELEASE(_reverseAction);
    _reverseAction = ac;
}

FadeIn* FadeIn::clone() const
{
    return FadeIn::create(_duration);
}

FadeTo* FadeIn::reverse() const
{
    FadeOut* action = FadeOut::create(_duration);
    if (action)
        action->setReverseAction(const_cast<FadeIn*>(this));
    return action;
}

void FadeIn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Read now rather than in reverse(), as the other fade records its opacity only when it
    // starts.
    _toOpacity = _reverseAction ? _reverseAction->_fromOpacity : 255;
    if (target)
        _fromOpacity = target->getOpacity();
}

} // namespace kiln
