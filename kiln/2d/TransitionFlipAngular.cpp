/*
 * Hands both scenes to transitionflip::run with axis tilts of -45 degrees for the incoming and 45
 * for the outgoing, without zoom; run's actions end in finish.
 */
#include "2d/TransitionFlipAngular.h"

#include <new>

#include "2d/TransitionFlipInternal.h"

namespace kiln {

TransitionFlipAngular* TransitionFlipAngular::create(float duration, Scene* scene, Orientation orientation)
{
    auto* transition = new (std::nothrow) TransitionFlipAngular();
    if (transition && transition->initWithDuration(duration, scene, orientation))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

TransitionFlipAngular* TransitionFlipAngular::create(float duration, Scene* scene)
{
    return create(duration, scene, Orientation::RIGHT_OVER);
}

void TransitionFlipAngular::onEnter()
{
    TransitionSceneOriented::onEnter();
    // RIGHT_OVER turns the incoming scene from 270 degrees by 90 to 360; LEFT_OVER turns it from
    // 90 by -90 to 0.
    transitionflip::run(this, _inScene, _outScene, _duration,
                        {-45.0f, 45.0f, false, _orientation == Orientation::RIGHT_OVER});
}

} // namespace kiln
