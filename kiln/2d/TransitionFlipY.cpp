/*
 * Hands both scenes to transitionflip::run with the axis tilted by 90 degrees for each and no
 * zoom, after the base onEnter.
 */
#include "2d/TransitionFlipY.h"

#include <new>

#include "2d/TransitionFlipInternal.h"

namespace kiln {

TransitionFlipY* TransitionFlipY::create(float duration, Scene* scene, Orientation orientation)
{
    auto* transition = new (std::nothrow) TransitionFlipY();
    if (transition && transition->initWithDuration(duration, scene, orientation))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

TransitionFlipY* TransitionFlipY::create(float duration, Scene* scene)
{
    return create(duration, scene, Orientation::UP_OVER);
}

void TransitionFlipY::onEnter()
{
    TransitionSceneOriented::onEnter();
    // UP_OVER has the value 0 yet sets the last flag, so the incoming scene turns from 270 to 360
    // degrees; DOWN_OVER turns it from 90 to 0.
    transitionflip::run(this, _inScene, _outScene, _duration,
                        {90.0f, 90.0f, false, _orientation == Orientation::UP_OVER});
}

} // namespace kiln
