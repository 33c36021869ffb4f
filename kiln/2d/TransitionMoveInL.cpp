/*
 * Slides the incoming scene to the origin and then calls finish. onEnter runs the virtual steps in
 * order: initScenes sets the start, action builds the move and easeActionWithAction wraps it.
 */
#include "2d/TransitionMoveInL.h"

#include <new>

#include "2d/ActionEase.h"
#include "2d/CallFunc.h"
#include "2d/MoveTo.h"
#include "2d/Sequence.h"
#include "base/Director.h"

namespace kiln {

TransitionMoveInL* TransitionMoveInL::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionMoveInL();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

void TransitionMoveInL::onEnter()
{
    TransitionScene::onEnter();
    initScenes();
    ActionInterval* move = action();
    _inScene->runAction(Sequence::create(easeActionWithAction(move), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::finish)), nullptr));
}

ActionInterval* TransitionMoveInL::action()
{
    // The target is absolute, so a subclass can change the direction by overriding initScenes
    // alone.
    return MoveTo::create(_duration, Vec2(0, 0));
}

ActionInterval* TransitionMoveInL::easeActionWithAction(ActionInterval* action)
{
    // Eased out: the scene starts fast and slows as it reaches its place.
    return EaseOut::create(action, 2.0f);
}

void TransitionMoveInL::initScenes()
{
    _inScene->setPosition(-Director::getInstance()->getWinSize().width, 0);
}

} // namespace kiln
