/*
 * Changes only where the incoming scene starts, one window height below its place; the inherited
 * TransitionMoveInL::onEnter calls initScenes and then moves the scene to (0, 0).
 */
#include "2d/TransitionMoveInB.h"

#include <new>

#include "base/Director.h"

namespace kiln {

TransitionMoveInB* TransitionMoveInB::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionMoveInB();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

void TransitionMoveInB::initScenes()
{
    const Size& size = Director::getInstance()->getWinSize();
    _inScene->setPosition(0, -size.height);
}

} // namespace kiln
