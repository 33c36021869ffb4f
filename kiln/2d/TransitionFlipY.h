#pragma once

#include "2d/TransitionSceneOriented.h"

namespace kiln {

// Turns the outgoing scene away like a card about the horizontal axis, then turns the
// incoming scene in. Without an orientation: UP_OVER.
// The Y flips turn the other way round for the same orientation value.
class TransitionFlipY : public TransitionSceneOriented
{
public:
    static TransitionFlipY* create(float duration, Scene* scene, Orientation orientation);
    static TransitionFlipY* create(float duration, Scene* scene);

    void onEnter() override;

protected:
    TransitionFlipY() = default;
};

} // namespace kiln
