/*
 * Lays rectangles out on shelves and then copies their texels there. pack decides the places and
 * the height, from which the caller can size the packed image; copy then writes one rectangle at
 * its place.
 */
#include "2d/ShelfPacking.h"

#include <algorithm>
#include <cstddef>

namespace kiln {

std::vector<ShelfPacking::Placement> ShelfPacking::pack(const std::vector<PixelRect>& rects, int packedWidth,
                                                        int* packedHeight)
{
    std::vector<size_t> order(rects.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto heightOf = [&](size_t i) { return rects[i].bottom - rects[i].top; };
    // Indices are sorted instead of the rectangles, so placements keep the order of the input.
    // Equal heights stay in input order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return heightOf(a) > heightOf(b); });
    std::vector<Placement> placements(rects.size());
    int x = 0, y = 0, shelf = 0;
    for (size_t i : order)
    {
        const int w = rects[i].right - rects[i].left + 2 * kGutter;
        const int h = heightOf(i) + 2 * kGutter;
        // With a width of 20, rectangles of 10x10 and 8x6 take 14 and 12 texels with gutters. The
        // second does not fit beside the first, so they land at (2, 2) and (2, 16), and the height
        // is 14 + 10 = 24.
        if (x + w > packedWidth)
        {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        placements[i] = Placement{x + kGutter, y + kGutter};
        x += w;
        shelf = std::max(shelf, h);
    }
    *packedHeight = y + shelf;
    return placements;
}

void ShelfPacking::copy(const unsigned char* texels, int width, int height, const PixelRect& rect, Placement at,
                        unsigned char* packed, int packedWidth)
{
    for (int y = rect.top - kGutter; y < rect.bottom + kGutter; ++y)
    {
        const int sourceY = std::clamp(y, 0, height - 1);
        // Gutter rows and columns fall before and after `at`, so the place must leave kGutter
        // texels free on each side.
        const int destinationY = at.y + (y - rect.top);
        for (int x = rect.left - kGutter; x < rect.right + kGutter; ++x)
        {
            const int sourceX = std::clamp(x, 0, width - 1);
            const int destinationX = at.x + (x - rect.left);
            std::copy_n(texels + (static_cast<size_t>(sourceY) * width + sourceX) * 4, 4,
                        packed + (static_cast<size_t>(destinationY) * packedWidth + destinationX) * 4);
        }
    }
}

} // namespace kiln
