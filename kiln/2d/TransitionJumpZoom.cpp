/*
 * Chains quarter-duration steps on each scene so that the outgoing one has left before the
 * incoming one starts to move. Only the incoming scene's sequence calls finish, which puts
 * positions and scales back.
 */
#include "2d/TransitionJumpZoom.h"

#include <new>

#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/JumpBy.h"
#include "2d/ScaleTo.h"
#include "2d/Sequence.h"
#include "base/Director.h"

namespace kiln {

TransitionJumpZoom* TransitionJumpZoom::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionJumpZoom();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

void TransitionJumpZoom::onEnter()
{
    TransitionScene::onEnter();

    const Size& size = Director::getInstance()->getWinSize();
    _inScene->setScale(0.5f);
    // One window width to the right, so that the jump by -size.width lands at x 0.
    _inScene->setPosition(size.width, 0);
    _inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    const float quarter = _duration / 4;
    // Each scene needs a jump of its own: an action runs on one node.
    auto jump = [&]() { return JumpBy::create(quarter, Vec2(-size.width, 0), size.width / 4, 2); };

    // With a _duration of 4 the outgoing scene shrinks in second 1 and jumps in second 2; the
    // incoming scene jumps in second 3 and grows in second 4.
    _inScene->runAction(Sequence::create(DelayTime::create(_duration / 2), jump(), ScaleTo::create(quarter, 1.0f),
                                         CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::finish)), nullptr));
    _outScene->runAction(Sequence::create(ScaleTo::create(quarter, 0.5f), jump(), nullptr));
}

} // namespace kiln
