/*
 * Creates timed scene changes that also carry an orientation, kept here for subclasses to read
 * when they enter.
 */
#include "2d/TransitionSceneOriented.h"

#include <new>

namespace kiln {

TransitionSceneOriented* TransitionSceneOriented::create(float duration, Scene* scene, Orientation orientation)
{
    auto* transition = new (std::nothrow) TransitionSceneOriented();
    if (transition && transition->initWithDuration(duration, scene, orientation))
    {
        transition->autorelease();
        return transition;
    }
    // Reached when allocation fails, where deleting null does nothing, or when initialisation
    // refuses.
    delete transition;
    return nullptr;
}

bool TransitionSceneOriented::initWithDuration(float duration, Scene* scene, Orientation orientation)
{
    if (!TransitionScene::initWithDuration(duration, scene))
        return false;
    _orientation = orientation;
    return true;
}

} // namespace kiln
