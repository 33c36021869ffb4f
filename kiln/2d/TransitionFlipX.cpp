/*
 * Hands both scenes to transitionflip::run with no axis tilt and no zoom, once the base onEnter
 * has entered the incoming scene.
 */
#include "2d/TransitionFlipX.h"

#include <new>

#include "2d/TransitionFlipInternal.h"

namespace kiln {

TransitionFlipX* TransitionFlipX::create(float duration, Scene* scene, Orientation orientation)
{
    auto* transition = new (std::nothrow) TransitionFlipX();
    if (transition && transition->initWithDuration(duration, scene, orientation))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

TransitionFlipX* TransitionFlipX::create(float duration, Scene* scene)
{
    return create(duration, scene, Orientation::RIGHT_OVER);
}

void TransitionFlipX::onEnter()
{
    TransitionSceneOriented::onEnter();
    // The last flag picks the side: RIGHT_OVER brings the incoming scene from 270 degrees up to
    // 360, LEFT_OVER from 90 down to 0.
    transitionflip::run(this, _inScene, _outScene, _duration,
                        {0.0f, 0.0f, false, _orientation == Orientation::RIGHT_OVER});
}

} // namespace kiln
