#pragma once

#include "2d/TransitionEaseScene.h"
#include "2d/TransitionScene.h"

namespace kiln {

// The outgoing scene shrinks towards the left third while the incoming
// scene grows out of the right third.
class TransitionShrinkGrow : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionShrinkGrow* create(float duration, Scene* scene);

    void onEnter() override;
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    TransitionShrinkGrow() = default;
};

} // namespace kiln
