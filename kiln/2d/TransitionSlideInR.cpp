/*
 * Supplies the leftward variant of the slide through three overrides. The inherited onEnter places
 * the incoming scene with initScenes, then runs a fresh, eased action on each scene.
 */
#include "2d/TransitionSlideInR.h"

#include <new>

#include "2d/MoveBy.h"
#include "base/Director.h"

namespace kiln {

TransitionSlideInR* TransitionSlideInR::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionSlideInR();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

namespace {
// Points by which a slide falls short of the window.
constexpr float kSlideOverlap = 0.5f;
} // namespace

void TransitionSlideInR::sceneOrder()
{
    _isInSceneOnTop = true;
}

ActionInterval* TransitionSlideInR::action()
{
    const Size& size = Director::getInstance()->getWinSize();
    return MoveBy::create(_duration, Vec2(-(size.width - kSlideOverlap), 0));
}

void TransitionSlideInR::initScenes()
{
    const Size& size = Director::getInstance()->getWinSize();
    // Cancels the movement in action: with a width of 960 the scene starts at x 959.5 and ends at
    // 0. Change both together, or it stops off its place.
    _inScene->setPosition(size.width - kSlideOverlap, 0);
}

} // namespace kiln
