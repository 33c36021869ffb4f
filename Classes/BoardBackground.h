#pragma once

namespace kiln {
class Sprite;
}

// The board's background is two layers: a small base tile repeated over the
// whole board, and over it the scale (rulers along the edges and a grid
// whose one tile repeats over the middle). Drawn as two layers, every pixel
// of the middle is shaded twice, once for the base and once for a grid that
// is clear almost everywhere. Where the grid's tile repeats in step with the
// base tile, the two are composed once into one opaque tile of the same
// size: the middle draws that tile alone, and the base draws only around
// the middle. The picture stays the same (up to rounding: the blend of the
// two tiles is done once per texel rather than once per pixel after
// filtering); the middle costs half its pixels.
class BoardBackground
{
public:
    // Composes `scale`'s repeated middle (its child drawn from a repeated
    // tile) with `base` (a sprite of one repeating tile, its texture's
    // texel (0, 0) at its top left) and cuts the middle out of `base`. Does
    // nothing, and says false, when the two do not fit: no repeated middle,
    // tiles of other sizes or out of step, images that cannot be read.
    static bool mergeMiddle(kiln::Sprite* base, kiln::Sprite* scale);
};
