#pragma once

#include "2d/TransitionScene.h"

namespace kiln {

class RenderTexture;

// Blends a picture of the outgoing scene into a picture of the incoming
// one. The pictures are taken once, as the transition enters: the live
// scenes are not drawn while it runs.
class TransitionCrossFade : public TransitionScene
{
public:
    static TransitionCrossFade* create(float duration, Scene* scene);

    void onEnter() override;
    void onExit() override;
    // The pictures on the cover layer are all there is to see.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    TransitionCrossFade() = default;

    // A picture of the scene as it looks now, centred on the window; null
    // when the render texture cannot be made.
    virtual RenderTexture* createPicture(Scene* scene);
};

} // namespace kiln
