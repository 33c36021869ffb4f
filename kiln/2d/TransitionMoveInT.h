#pragma once

#include "2d/TransitionMoveInL.h"

namespace kiln {

// The incoming scene moves in from the top over the outgoing one.
class TransitionMoveInT : public TransitionMoveInL
{
public:
    static TransitionMoveInT* create(float duration, Scene* scene);

    void initScenes() override;

protected:
    TransitionMoveInT() = default;
};

} // namespace kiln
