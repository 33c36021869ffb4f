#pragma once

#include "2d/TransitionEaseScene.h"
#include "2d/TransitionScene.h"

namespace kiln {

// The incoming scene slides in from the left and pushes the outgoing scene
// out to the right. The distance is half a point short of the window, so
// the two scenes overlap by that much on their shared edge.
class TransitionSlideInL : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionSlideInL* create(float duration, Scene* scene);

    void onEnter() override;
    void sceneOrder() override;

    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    // Moves a scene by the slide; each call makes a new action.
    virtual ActionInterval* action();
    // Puts the incoming scene where it starts.
    virtual void initScenes();

protected:
    TransitionSlideInL() = default;
};

} // namespace kiln
