#pragma once

#include <vector>

namespace kiln {

// Rectangles of texels packed into one texture on shelves, each with a
// gutter of its own edge texels, so that linear filtering at a
// rectangle's edge reads what it would read in the image it came from.
class ShelfPacking
{
public:
    // Texels around each packed rectangle, copied from the image's own
    // neighbours (the edge texel repeated beyond the image's border, as
    // clamping would read it).
    static constexpr int kGutter = 2;

    // A rectangle of texels, top row first; right and bottom exclusive.
    struct PixelRect
    {
        int left, top, right, bottom;
    };
    // Where a rectangle's top-left texel lies in the packed texture.
    struct Placement
    {
        int x, y;
    };

    // Shelves of rectangles, tallest first, in rows `packedWidth` texels
    // wide (the widest rectangle and its gutters must fit); the packed
    // height is returned through `packedHeight`.
    static std::vector<Placement> pack(const std::vector<PixelRect>& rects, int packedWidth, int* packedHeight);

    // Copies the rectangle of an RGBA image, with its gutter, to `at` in
    // the packed RGBA texels.
    static void copy(const unsigned char* texels, int width, int height, const PixelRect& rect, Placement at,
                     unsigned char* packed, int packedWidth);
};

} // namespace kiln
