#pragma once

#include "2d/TransitionEaseScene.h"
#include "2d/TransitionScene.h"

namespace kiln {

class NodeGrid;

// Turns the outgoing scene's tiles off one by one in random order, showing
// the incoming scene beneath.
class TransitionTurnOffTiles : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionTurnOffTiles* create(float duration, Scene* scene);

    ~TransitionTurnOffTiles() override;

    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void sceneOrder() override;

    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    TransitionTurnOffTiles();

    // Draws the outgoing scene through the grid; not a child.
    NodeGrid* _outSceneProxy;
};

} // namespace kiln
