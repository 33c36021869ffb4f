/*
 * Changes only where the incoming scene starts, one window width to the right; the inherited
 * TransitionMoveInL::onEnter calls initScenes before it runs the move to (0, 0).
 */
#include "2d/TransitionMoveInR.h"

#include <new>

#include "base/Director.h"

namespace kiln {

TransitionMoveInR* TransitionMoveInR::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionMoveInR();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

void TransitionMoveInR::initScenes()
{
    const Size& size = Director::getInstance()->getWinSize();
    _inScene->setPosition(size.width, 0);
}

} // namespace kiln
