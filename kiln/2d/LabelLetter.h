#pragma once

#include <string>

#include "2d/Sprite.h"

namespace kiln {

class Texture2D;

// The handle to one letter of an atlas label. The letter's quad lives in the
// label's page atlas, so the sprite never draws: moving, scaling or
// colouring it rewrites that quad at its atlas index instead.
class LabelLetter : public Sprite
{
public:
    // A letter without texture, for letters that have nothing to show.
    static LabelLetter* create();
    // Invisible from the start: the label draws the quad, not the sprite.
    static LabelLetter* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void updateTransform() override;

protected:
    // The label's shadow pass lends the letters its shadow opacity.
    friend class Label;

    LabelLetter();

    void updateColor() override;
};

} // namespace kiln
