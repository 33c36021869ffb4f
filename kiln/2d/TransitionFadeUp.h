#pragma once

#include "2d/TransitionFadeTR.h"

namespace kiln {

// Fades the outgoing scene's tiles out in rows from the bottom up.
class TransitionFadeUp : public TransitionFadeTR
{
public:
    static TransitionFadeUp* create(float duration, Scene* scene);

    ActionInterval* actionWithSize(const Size& gridSize) override;

protected:
    TransitionFadeUp() = default;
};

} // namespace kiln
