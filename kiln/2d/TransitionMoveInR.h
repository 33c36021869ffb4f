#pragma once

#include "2d/TransitionMoveInL.h"

namespace kiln {

// The incoming scene moves in from the right over the outgoing one.
class TransitionMoveInR : public TransitionMoveInL
{
public:
    static TransitionMoveInR* create(float duration, Scene* scene);

    void initScenes() override;

protected:
    TransitionMoveInR() = default;
};

} // namespace kiln
