/*
 * Supplies the downward variant of the slide through three overrides. The inherited onEnter does
 * the rest: it positions, eases, runs both movements and finishes the transition.
 */
#include "2d/TransitionSlideInT.h"

#include <new>

#include "2d/MoveBy.h"
#include "base/Director.h"

namespace kiln {

TransitionSlideInT* TransitionSlideInT::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionSlideInT();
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

void TransitionSlideInT::sceneOrder()
{
    // The outgoing scene lies on top here, so it covers the half point where the two overlap.
    _isInSceneOnTop = false;
}

ActionInterval* TransitionSlideInT::action()
{
    const Size& size = Director::getInstance()->getWinSize();
    return MoveBy::create(_duration, Vec2(0, -(size.height - kSlideOverlap)));
}

void TransitionSlideInT::initScenes()
{
    const Size& size = Director::getInstance()->getWinSize();
    // Paired with action: with a height of 640 the scene starts at y 639.5 and the movement of
    // -639.5 brings it to 0.
    _inScene->setPosition(0, size.height - kSlideOverlap);
}

} // namespace kiln
