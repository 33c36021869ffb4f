#pragma once

#include "2d/TransitionSlideInL.h"

namespace kiln {

// The incoming scene slides in from the bottom, pushing the outgoing one.
class TransitionSlideInB : public TransitionSlideInL
{
public:
    static TransitionSlideInB* create(float duration, Scene* scene);

    void sceneOrder() override;
    ActionInterval* action() override;
    void initScenes() override;

protected:
    TransitionSlideInB() = default;
};

} // namespace kiln
