#pragma once

#include "2d/TransitionSlideInL.h"

namespace kiln {

// The incoming scene slides in from the top, pushing the outgoing one.
class TransitionSlideInT : public TransitionSlideInL
{
public:
    static TransitionSlideInT* create(float duration, Scene* scene);

    void sceneOrder() override;
    ActionInterval* action() override;
    void initScenes() override;

protected:
    TransitionSlideInT() = default;
};

} // namespace kiln
