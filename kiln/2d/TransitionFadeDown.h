#pragma once

#include "2d/TransitionFadeTR.h"

namespace kiln {

// Fades the outgoing scene's tiles out in rows from the top down.
class TransitionFadeDown : public TransitionFadeTR
{
public:
    static TransitionFadeDown* create(float duration, Scene* scene);

    ActionInterval* actionWithSize(const Size& gridSize) override;

protected:
    TransitionFadeDown() = default;
};

} // namespace kiln
