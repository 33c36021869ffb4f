#pragma once

#include "2d/TransitionScene.h"
#include "base/Types.h"

namespace kiln {

// Covers the outgoing scene with a colour, swaps the scenes behind it and
// uncovers the incoming scene.
class TransitionFade : public TransitionScene
{
public:
    static TransitionFade* create(float duration, Scene* scene);

    // Black.
    static TransitionFade* create(float duration, Scene* scene, const Color3B& color);

    // Black.
    bool initWithDuration(float duration, Scene* scene);
    bool initWithDuration(float duration, Scene* scene, const Color3B& color);

    void onEnter() override;
    void onExit() override;

protected:
    TransitionFade() = default;

    Color4B _color;
};

} // namespace kiln
