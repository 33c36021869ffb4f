#pragma once

#include "2d/TransitionSceneOriented.h"

namespace kiln {

// Turns the outgoing scene away like a card about the horizontal axis, shrinking as it turns, then turns the
// incoming scene in. Without an orientation: UP_OVER.
// The Y flips turn the other way round for the same orientation value.
class TransitionZoomFlipY : public TransitionSceneOriented
{
public:
    static TransitionZoomFlipY* create(float duration, Scene* scene, Orientation orientation);
    static TransitionZoomFlipY* create(float duration, Scene* scene);

    void onEnter() override;

protected:
    TransitionZoomFlipY() = default;
};

} // namespace kiln
