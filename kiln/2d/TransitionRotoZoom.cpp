/*
 * Plays one shrink-and-spin sequence on the outgoing scene and its reverse on the incoming one,
 * whose sequence then calls finish.
 */
#include "2d/TransitionRotoZoom.h"

#include <new>

#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/RotateBy.h"
#include "2d/ScaleBy.h"
#include "2d/Sequence.h"
#include "2d/Spawn.h"

namespace kiln {

TransitionRotoZoom* TransitionRotoZoom::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionRotoZoom();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

void TransitionRotoZoom::onEnter()
{
    TransitionScene::onEnter();

    // Not 0: the reversed scaling multiplies, and could never grow a scene from 0.
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    _inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    const float half = _duration / 2;
    auto* rotoZoom = Sequence::create(
        Spawn::create(ScaleBy::create(half, 0.001f), RotateBy::create(half, 720.0f), nullptr),
        DelayTime::create(half), nullptr);

    _outScene->runAction(rotoZoom);
    // Reversed, the delay comes first; then the scale grows by 1 / 0.001, taking 0.001 back to 1,
    // while the scene spins two full turns the other way.
    _inScene->runAction(Sequence::create(rotoZoom->reverse(), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::finish)), nullptr));
}

} // namespace kiln
