/*
 * Runs two eased scalings side by side, one on each scene and both lasting the whole transition.
 * onEnter sets the starting scales and anchors before it starts either action. The outgoing
 * scene's sequence also ends the transition.
 */
#include "2d/TransitionShrinkGrow.h"

#include <new>

#include "2d/ActionEase.h"
#include "2d/CallFunc.h"
#include "2d/ScaleTo.h"
#include "2d/Sequence.h"

namespace kiln {

TransitionShrinkGrow* TransitionShrinkGrow::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionShrinkGrow();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

void TransitionShrinkGrow::onEnter()
{
    TransitionScene::onEnter();

    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    // Scaling works about the anchor: in scenes 900 points wide, the incoming one grows out of its
    // x 600 and the outgoing one shrinks into its x 300, both at mid-height.
    _inScene->setAnchorPoint(Vec2(2 / 3.0f, 0.5f));
    _outScene->setAnchorPoint(Vec2(1 / 3.0f, 0.5f));

    _inScene->runAction(easeActionWithAction(ScaleTo::create(_duration, 1.0f)));
    _outScene->runAction(
        Sequence::create(easeActionWithAction(ScaleTo::create(_duration, 0.01f)), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::finish)), nullptr));
}

ActionInterval* TransitionShrinkGrow::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

} // namespace kiln
