#pragma once

#include "2d/Scene.h"

namespace kiln {

// A scene that leads from the running scene to an incoming one. It takes
// over the exit of the old scene and the entry of the new one, so the
// director recognises it at a scene switch.
class TransitionScene : public Scene
{
protected:
    TransitionScene() = default;
};

} // namespace kiln
