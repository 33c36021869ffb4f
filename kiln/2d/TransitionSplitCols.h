#pragma once

#include "2d/TransitionEaseScene.h"
#include "2d/TransitionScene.h"

namespace kiln {

class NodeGrid;

// Splits the outgoing scene into columns that part, then closes them again
// on the incoming scene. Only the grid node is drawn, so the two scenes are
// never seen at once.
class TransitionSplitCols : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionSplitCols* create(float duration, Scene* scene);

    ~TransitionSplitCols() override;

    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // The half of the split that parts the scene.
    virtual ActionInterval* action();
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

    // From here on the grid shows the incoming scene.
    void switchTargetToInscene();

protected:
    TransitionSplitCols();

    // Draws the scene of the moment through the grid; not a child.
    NodeGrid* _gridProxy;
};

} // namespace kiln
