/*
 * Changes only where the incoming scene starts, one window height above its place; the inherited
 * TransitionMoveInL::onEnter then brings it down to (0, 0) and finishes.
 */
#include "2d/TransitionMoveInT.h"

#include <new>

#include "base/Director.h"

namespace kiln {

TransitionMoveInT* TransitionMoveInT::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionMoveInT();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

void TransitionMoveInT::initScenes()
{
    const Size& size = Director::getInstance()->getWinSize();
    _inScene->setPosition(0, size.height);
}

} // namespace kiln
