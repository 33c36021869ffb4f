#pragma once

#include "2d/TransitionSceneOriented.h"

namespace kiln {

// Turns the outgoing scene away like a card about an axis tilted by 45 degrees,
// shrinking as it turns, then turns the
// incoming scene in. Without an orientation: RIGHT_OVER.
class TransitionZoomFlipAngular : public TransitionSceneOriented
{
public:
    static TransitionZoomFlipAngular* create(float duration, Scene* scene, Orientation orientation);
    static TransitionZoomFlipAngular* create(float duration, Scene* scene);

    void onEnter() override;

protected:
    TransitionZoomFlipAngular() = default;
};

} // namespace kiln
