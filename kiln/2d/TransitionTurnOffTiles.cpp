/*
 * Runs a tile effect on a grid node that draws the outgoing scene, while the incoming scene is
 * drawn directly. onEnter attaches the grid and starts the effect, followed by finish and the
 * grid's stop. draw layers the two by the flag that sceneOrder sets. onExit detaches the grid
 * before the base leaves.
 */
#include "2d/TransitionTurnOffTiles.h"

#include <new>

#include "2d/CallFunc.h"
#include "2d/NodeGrid.h"
#include "2d/Sequence.h"
#include "2d/StopGrid.h"
#include "2d/TurnOffTiles.h"
#include "base/Director.h"
#include "base/Macros.h"

namespace kiln {

TransitionTurnOffTiles* TransitionTurnOffTiles::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionTurnOffTiles();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

TransitionTurnOffTiles::TransitionTurnOffTiles()
    : _outSceneProxy(NodeGrid::create())
{
    // The grid is not a child, so it lives by this reference, given back in the destructor.
    _outSceneProxy->retain();
}

TransitionTurnOffTiles::~TransitionTurnOffTiles()
{
    KL_SAFE_RELEASE(_outSceneProxy);
}

void TransitionTurnOffTiles::onEnter()
{
    TransitionScene::onEnter();

    _outSceneProxy->setTarget(_outScene);
    _outSceneProxy->onEnter();

    // Square tiles: twelve rows, and as many columns as the aspect allows.
    const Size& size = Director::getInstance()->getWinSize();
    const float aspect = size.width / size.height;
    // The cast drops the fraction: 960 x 640 gives 1.5 * 12 = 18 columns, while 1136 x 640 gives
    // 21.3, cut to 21, so those tiles are slightly wider than high.
    const int columns = static_cast<int>(aspect * 12.0f);
    const Size gridSize(static_cast<float>(columns), 12.0f);

    ActionInterval* effect = TurnOffTiles::create(_duration, gridSize);
    _outSceneProxy->runAction(Sequence::create(easeActionWithAction(effect), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::finish)), StopGrid::create(), nullptr));
}

void TransitionTurnOffTiles::onExit()
{
    _outSceneProxy->setTarget(nullptr);
    _outSceneProxy->onExit();
    TransitionScene::onExit();
}

void TransitionTurnOffTiles::sceneOrder()
{
    // Puts the grid above the incoming scene, so that tiles turned off uncover it.
    _isInSceneOnTop = false;
}

// The grid node stands in for the outgoing scene.
void TransitionTurnOffTiles::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    // Whatever is visited later is drawn over what came before, so the order of visits is the
    // layering.
    if (_isInSceneOnTop)
    {
        _outSceneProxy->visit(renderer, transform, flags);
        _inScene->visit(renderer, transform, flags);
    }
    else
    {
        _inScene->visit(renderer, transform, flags);
        _outSceneProxy->visit(renderer, transform, flags);
    }
}

ActionInterval* TransitionTurnOffTiles::easeActionWithAction(ActionInterval* action)
{
    // Handed back unchanged, so the effect runs uneased; a subclass can override this to add a
    // curve.
    return action;
}

} // namespace kiln
