#pragma once

#include "2d/TransitionEaseScene.h"
#include "2d/TransitionScene.h"

namespace kiln {

class NodeGrid;

// Fades the outgoing scene's tiles out from the bottom left towards the top
// right, showing the incoming scene beneath.
class TransitionFadeTR : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionFadeTR* create(float duration, Scene* scene);

    ~TransitionFadeTR() override;

    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void sceneOrder() override;

    virtual ActionInterval* actionWithSize(const Size& gridSize);
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    TransitionFadeTR();

    // Draws the outgoing scene through the grid; not a child.
    NodeGrid* _outSceneProxy;
};

} // namespace kiln
