/*
 * Uses FadeOutBLTiles as the tile action, over the full _duration and the given grid; apart from
 * create, the other behaviour comes from TransitionFadeTR.
 */
#include "2d/TransitionFadeBL.h"

#include <new>

#include "2d/FadeOutBLTiles.h"

namespace kiln {

TransitionFadeBL* TransitionFadeBL::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionFadeBL();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

ActionInterval* TransitionFadeBL::actionWithSize(const Size& gridSize)
{
    return FadeOutBLTiles::create(_duration, gridSize);
}

} // namespace kiln
