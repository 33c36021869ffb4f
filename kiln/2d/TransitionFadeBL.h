#pragma once

#include "2d/TransitionFadeTR.h"

namespace kiln {

// Fades the outgoing scene's tiles out from the top right towards the bottom left.
class TransitionFadeBL : public TransitionFadeTR
{
public:
    static TransitionFadeBL* create(float duration, Scene* scene);

    ActionInterval* actionWithSize(const Size& gridSize) override;

protected:
    TransitionFadeBL() = default;
};

} // namespace kiln
