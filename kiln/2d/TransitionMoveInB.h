#pragma once

#include "2d/TransitionMoveInL.h"

namespace kiln {

// The incoming scene moves in from the bottom over the outgoing one.
class TransitionMoveInB : public TransitionMoveInL
{
public:
    static TransitionMoveInB* create(float duration, Scene* scene);

    void initScenes() override;

protected:
    TransitionMoveInB() = default;
};

} // namespace kiln
