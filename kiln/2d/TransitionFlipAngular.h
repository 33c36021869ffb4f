#pragma once

#include "2d/TransitionSceneOriented.h"

namespace kiln {

// Turns the outgoing scene away like a card about an axis tilted by 45 degrees, then turns the
// incoming scene in. Without an orientation: RIGHT_OVER.
class TransitionFlipAngular : public TransitionSceneOriented
{
public:
    static TransitionFlipAngular* create(float duration, Scene* scene, Orientation orientation);
    static TransitionFlipAngular* create(float duration, Scene* scene);

    void onEnter() override;

protected:
    TransitionFlipAngular() = default;
};

} // namespace kiln
