#pragma once

#include "2d/TransitionScene.h"

namespace kiln {

// A transition with a direction, chosen by the orientation.
class TransitionSceneOriented : public TransitionScene
{
public:
    static TransitionSceneOriented* create(float duration, Scene* scene, Orientation orientation);

    bool initWithDuration(float duration, Scene* scene, Orientation orientation);

    Orientation getOrientation() const { return _orientation; }

protected:
    TransitionSceneOriented() = default;

    Orientation _orientation = Orientation::LEFT_OVER;
};

} // namespace kiln
