/*
 * Starts a flip with both angles at zero once the base has entered. The shared transitionflip::run
 * builds the motion from the two scenes, the duration and these settings.
 */
#include "2d/TransitionZoomFlipX.h"

#include <new>

#include "2d/TransitionFlipInternal.h"

namespace kiln {

TransitionZoomFlipX* TransitionZoomFlipX::create(float duration, Scene* scene, Orientation orientation)
{
    auto* transition = new (std::nothrow) TransitionZoomFlipX();
    if (transition && transition->initWithDuration(duration, scene, orientation))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

TransitionZoomFlipX* TransitionZoomFlipX::create(float duration, Scene* scene)
{
    // Goes through the oriented overload, so both ways of creating share one failure path.
    return create(duration, scene, Orientation::RIGHT_OVER);
}

void TransitionZoomFlipX::onEnter()
{
    TransitionSceneOriented::onEnter();
    // The direction is read here, on entering, from the orientation stored at initialisation;
    // anything but RIGHT_OVER gives false.
    transitionflip::run(this, _inScene, _outScene, _duration,
                        {0.0f, 0.0f, true, _orientation == Orientation::RIGHT_OVER});
}

} // namespace kiln
