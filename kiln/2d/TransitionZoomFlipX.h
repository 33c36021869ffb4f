#pragma once

#include "2d/TransitionSceneOriented.h"

namespace kiln {

// Turns the outgoing scene away like a card about the vertical axis, shrinking as it turns, then turns the
// incoming scene in. Without an orientation: RIGHT_OVER.
class TransitionZoomFlipX : public TransitionSceneOriented
{
public:
    static TransitionZoomFlipX* create(float duration, Scene* scene, Orientation orientation);
    static TransitionZoomFlipX* create(float duration, Scene* scene);

    void onEnter() override;

protected:
    TransitionZoomFlipX() = default;
};

} // namespace kiln
