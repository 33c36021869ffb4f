#pragma once

#include "2d/TransitionScene.h"

namespace kiln {

// The outgoing scene spins away into a point during the first half; the
// incoming scene spins out of a point during the second.
class TransitionRotoZoom : public TransitionScene
{
public:
    static TransitionRotoZoom* create(float duration, Scene* scene);

    void onEnter() override;

protected:
    TransitionRotoZoom() = default;
};

} // namespace kiln
