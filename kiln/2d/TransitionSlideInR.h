#pragma once

#include "2d/TransitionSlideInL.h"

namespace kiln {

// The incoming scene slides in from the right, pushing the outgoing one.
class TransitionSlideInR : public TransitionSlideInL
{
public:
    static TransitionSlideInR* create(float duration, Scene* scene);

    void sceneOrder() override;
    ActionInterval* action() override;
    void initScenes() override;

protected:
    TransitionSlideInR() = default;
};

} // namespace kiln
