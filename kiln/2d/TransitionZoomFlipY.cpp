/*
 * Starts a flip with both angles at 90 degrees once the base has entered, leaving the motion to
 * the shared transitionflip::run.
 */
#include "2d/TransitionZoomFlipY.h"

#include <new>

#include "2d/TransitionFlipInternal.h"

namespace kiln {

TransitionZoomFlipY* TransitionZoomFlipY::create(float duration, Scene* scene, Orientation orientation)
{
    auto* transition = new (std::nothrow) TransitionZoomFlipY();
    if (transition && transition->initWithDuration(duration, scene, orientation))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

TransitionZoomFlipY* TransitionZoomFlipY::create(float duration, Scene* scene)
{
    return create(duration, scene, Orientation::UP_OVER);
}

void TransitionZoomFlipY::onEnter()
{
    TransitionSceneOriented::onEnter();
    // The direction is tested against UP_OVER, not RIGHT_OVER as in the X and angular flips, to
    // match the default that create passes.
    transitionflip::run(this, _inScene, _outScene, _duration,
                        {90.0f, 90.0f, true, _orientation == Orientation::UP_OVER});
}

} // namespace kiln
