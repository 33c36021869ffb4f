#pragma once

#include "2d/TransitionScene.h"

namespace kiln {

// The outgoing scene shrinks and jumps out to the left; the incoming scene
// jumps in from the right at half size and grows.
class TransitionJumpZoom : public TransitionScene
{
public:
    static TransitionJumpZoom* create(float duration, Scene* scene);

    void onEnter() override;

protected:
    TransitionJumpZoom() = default;
};

} // namespace kiln
