#pragma once

#include "2d/CallFunc.h"
#include "2d/DelayTime.h"
#include "2d/Hide.h"
#include "2d/OrbitCamera.h"
#include "2d/ScaleTo.h"
#include "2d/Sequence.h"
#include "2d/Show.h"
#include "2d/Spawn.h"
#include "2d/TransitionSceneOriented.h"

namespace kiln {
namespace transitionflip {

// How one flip turns its scenes: the axis tilt of each scene's turn in
// degrees, whether it zooms, and whether the incoming scene comes round
// from 270 degrees (rather than from 90).
struct Turn
{
    float inAngleX;
    float outAngleX;
    bool zoom;
    bool fromBehind;
};

// The outgoing scene turns away during the first half and is hidden; the
// incoming scene is shown and turns in during the second half, then the
// transition finishes.
inline void run(TransitionScene* transition, Scene* inScene, Scene* outScene, float duration, const Turn& turn)
{
    const float half = duration / 2;
    const float inAngleZ = turn.fromBehind ? 270.0f : 90.0f;
    const float deltaAngleZ = turn.fromBehind ? 90.0f : -90.0f;

    inScene->setVisible(false);
    auto* inTurn = OrbitCamera::create(half, 1, 0, inAngleZ, deltaAngleZ, turn.inAngleX, 0);
    auto* outTurn = OrbitCamera::create(half, 1, 0, 0, deltaAngleZ, turn.outAngleX, 0);
    auto* finish = CallFunc::create(transition, KL_CALLFUNC_SELECTOR(TransitionScene::finish));

    if (turn.zoom)
    {
        inScene->setScale(0.5f);
        inScene->runAction(Sequence::create(DelayTime::create(half),
                                            Spawn::create(inTurn, ScaleTo::create(half, 1.0f), Show::create(), nullptr),
                                            finish, nullptr));
        outScene->runAction(Sequence::create(Spawn::create(outTurn, ScaleTo::create(half, 0.5f), nullptr),
                                             Hide::create(), DelayTime::create(half), nullptr));
    }
    else
    {
        inScene->runAction(Sequence::create(DelayTime::create(half), Show::create(), inTurn, finish, nullptr));
        outScene->runAction(Sequence::create(outTurn, Hide::create(), DelayTime::create(half), nullptr));
    }
}

} // namespace transitionflip
} // namespace kiln
