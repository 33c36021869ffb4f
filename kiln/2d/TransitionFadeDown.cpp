/*
 * Overrides actionWithSize to return a FadeOutDownTiles action that lasts the whole _duration on
 * the given grid; apart from create, the rest is inherited from TransitionFadeTR.
 */
#include "2d/TransitionFadeDown.h"

#include <new>

#include "2d/FadeOutDownTiles.h"

namespace kiln {

TransitionFadeDown* TransitionFadeDown::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionFadeDown();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

ActionInterval* TransitionFadeDown::actionWithSize(const Size& gridSize)
{
    return FadeOutDownTiles::create(_duration, gridSize);
}

} // namespace kiln
