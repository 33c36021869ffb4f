/*
 * Supplies the upward variant of the slide through three overrides. The inherited onEnter calls
 * initScenes once, then action once for each scene, so both move by the same vector.
 */
#include "2d/TransitionSlideInB.h"

#include <new>

#include "2d/MoveBy.h"
#include "base/Director.h"

namespace kiln {

TransitionSlideInB* TransitionSlideInB::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionSlideInB();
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

void TransitionSlideInB::sceneOrder()
{
    _isInSceneOnTop = true;
}

ActionInterval* TransitionSlideInB::action()
{
    const Size& size = Director::getInstance()->getWinSize();
    return MoveBy::create(_duration, Vec2(0, size.height - kSlideOverlap));
}

void TransitionSlideInB::initScenes()
{
    const Size& size = Director::getInstance()->getWinSize();
    // Must be the exact opposite of the movement in action: with a height of 640 the scene starts
    // at y -639.5 and ends at 0.
    _inScene->setPosition(0, -(size.height - kSlideOverlap));
}

} // namespace kiln
