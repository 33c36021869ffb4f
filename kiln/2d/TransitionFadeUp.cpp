/*
 * Differs from its base TransitionFadeTR in the tile action alone: actionWithSize returns
 * FadeOutUpTiles, sized to the given grid and lasting the full _duration.
 */
#include "2d/TransitionFadeUp.h"

#include <new>

#include "2d/FadeOutUpTiles.h"

namespace kiln {

TransitionFadeUp* TransitionFadeUp::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionFadeUp();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

ActionInterval* TransitionFadeUp::actionWithSize(const Size& gridSize)
{
    return FadeOutUpTiles::create(_duration, gridSize);
}

} // namespace kiln
