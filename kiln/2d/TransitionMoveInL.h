#pragma once

#include "2d/TransitionEaseScene.h"
#include "2d/TransitionScene.h"

namespace kiln {

// The incoming scene moves in from the left over the outgoing one, which
// stays where it is.
class TransitionMoveInL : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionMoveInL* create(float duration, Scene* scene);

    void onEnter() override;

    // Moves a scene to its place.
    virtual ActionInterval* action();
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    // Puts the incoming scene where it starts.
    virtual void initScenes();

protected:
    TransitionMoveInL() = default;
};

} // namespace kiln
