/*
 * Starts a flip with tilted angles once the base has entered. The flip itself is done by
 * transitionflip::run, shared with the other zoom flips; this class supplies the angles and the
 * direction.
 */
#include "2d/TransitionZoomFlipAngular.h"

#include <new>

#include "2d/TransitionFlipInternal.h"

namespace kiln {

TransitionZoomFlipAngular* TransitionZoomFlipAngular::create(float duration, Scene* scene, Orientation orientation)
{
    auto* transition = new (std::nothrow) TransitionZoomFlipAngular();
    if (transition && transition->initWithDuration(duration, scene, orientation))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

TransitionZoomFlipAngular* TransitionZoomFlipAngular::create(float duration, Scene* scene)
{
    // Passed explicitly, since the inherited member would otherwise stay at LEFT_OVER.
    return create(duration, scene, Orientation::RIGHT_OVER);
}

void TransitionZoomFlipAngular::onEnter()
{
    TransitionSceneOriented::onEnter();
    // Only the last value varies: it is true for RIGHT_OVER and false for every other orientation.
    transitionflip::run(this, _inScene, _outScene, _duration,
                        {-45.0f, 45.0f, true, _orientation == Orientation::RIGHT_OVER});
}

} // namespace kiln
