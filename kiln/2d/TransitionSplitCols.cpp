/*
 * Plays a split and its reverse on a grid node that shows one scene at a time. onEnter aims the
 * grid at the outgoing scene, and a callback between the two halves aims it at the incoming one.
 * draw visits the grid on each frame, and onExit detaches it.
 */
#include "2d/TransitionSplitCols.h"

#include <new>

#include "2d/ActionEase.h"
#include "2d/CallFunc.h"
#include "2d/NodeGrid.h"
#include "2d/Sequence.h"
#include "2d/SplitCols.h"
#include "2d/StopGrid.h"
#include "base/Macros.h"

namespace kiln {

TransitionSplitCols* TransitionSplitCols::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionSplitCols();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

TransitionSplitCols::TransitionSplitCols()
    : _gridProxy(NodeGrid::create())
{
    // No parent holds the grid, so this reference keeps it alive until the destructor releases it.
    _gridProxy->retain();
}

TransitionSplitCols::~TransitionSplitCols()
{
    KL_SAFE_RELEASE(_gridProxy);
}

void TransitionSplitCols::onEnter()
{
    TransitionScene::onEnter();

    _gridProxy->setTarget(_outScene);
    // As the grid is not a child, entering and leaving have to be passed on to it by hand.
    _gridProxy->onEnter();

    ActionInterval* split = action();
    auto* switchTarget = CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionSplitCols::switchTargetToInscene));
    // With a duration of 1 second the split takes 0.5, the switch no time and the reverse 0.5. The
    // easing wraps the whole sequence, so both halves share one curve.
    auto* openAndClose = Sequence::create(split, switchTarget, split->reverse(), nullptr);
    _gridProxy->runAction(
        Sequence::create(easeActionWithAction(openAndClose), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::finish)), StopGrid::create(), nullptr));
}

void TransitionSplitCols::onExit()
{
    _gridProxy->setTarget(nullptr);
    _gridProxy->onExit();
    TransitionScene::onExit();
}

void TransitionSplitCols::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    _gridProxy->visit(renderer, transform, flags);
}

ActionInterval* TransitionSplitCols::action()
{
    return SplitCols::create(_duration / 2, 3);
}

ActionInterval* TransitionSplitCols::easeActionWithAction(ActionInterval* action)
{
    return EaseInOut::create(action, 3.0f);
}

void TransitionSplitCols::switchTargetToInscene()
{
    _gridProxy->setTarget(_inScene);
}

} // namespace kiln
