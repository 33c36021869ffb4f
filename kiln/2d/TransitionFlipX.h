#pragma once

#include "2d/TransitionSceneOriented.h"

namespace kiln {

// Turns the outgoing scene away like a card about the vertical axis, then turns the
// incoming scene in. Without an orientation: RIGHT_OVER.
class TransitionFlipX : public TransitionSceneOriented
{
public:
    static TransitionFlipX* create(float duration, Scene* scene, Orientation orientation);
    static TransitionFlipX* create(float duration, Scene* scene);

    void onEnter() override;

protected:
    TransitionFlipX() = default;
};

} // namespace kiln
