/*
 * Slides both scenes by the same distance and is the base for the other slide directions. onEnter
 * fixes the sequence: place the incoming scene, make a movement for each scene, ease both, then
 * finish. Subclasses change the direction through initScenes, action and sceneOrder.
 */
#include "2d/TransitionSlideInL.h"

#include <new>

#include "2d/ActionEase.h"
#include "2d/CallFunc.h"
#include "2d/MoveBy.h"
#include "2d/Sequence.h"
#include "base/Director.h"

namespace kiln {

TransitionSlideInL* TransitionSlideInL::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionSlideInL();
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

void TransitionSlideInL::onEnter()
{
    TransitionScene::onEnter();
    initScenes();
    ActionInterval* in = action();
    // A running action drives a single node, so the two scenes can't share one.
    ActionInterval* out = action();
    _inScene->runAction(easeActionWithAction(in));
    // The finish call hangs on one scene only, so it runs once.
    _outScene->runAction(Sequence::create(easeActionWithAction(out), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::finish)), nullptr));
}

void TransitionSlideInL::sceneOrder()
{
    _isInSceneOnTop = false;
}

ActionInterval* TransitionSlideInL::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

ActionInterval* TransitionSlideInL::action()
{
    return MoveBy::create(_duration, Vec2(Director::getInstance()->getWinSize().width - kSlideOverlap, 0));
}

void TransitionSlideInL::initScenes()
{
    // With a width of 960 this scene goes from x -959.5 to 0 while the outgoing one goes from 0 to
    // 959.5.
    _inScene->setPosition(-(Director::getInstance()->getWinSize().width - kSlideOverlap), 0);
}

} // namespace kiln
