/*
 * Reuses the parent's tile loop with a front that closes in on the bottom left corner.
 */
#include "2d/FadeOutBLTiles.h"

#include <cmath>
#include <new>

namespace kiln {

FadeOutBLTiles* FadeOutBLTiles::create(float duration, const Size& gridSize)
{
    return autoreleaseIfInitialised(new (std::nothrow) FadeOutBLTiles(), [&](FadeOutBLTiles* action) {
        return action->initWithDuration(duration, gridSize);
    });
}

FadeOutBLTiles* FadeOutBLTiles::clone() const
{
    return create(_duration, _gridSize);
}

float FadeOutBLTiles::testFunc(const Size& pos, float time)
{
    const float n = pos.width + pos.height;
    if (n == 0.0f)
        return 1.0f;
    // On a 4 x 4 grid at time 0.5, tile (3, 3) gets (4 / 6)^6, about 0.09, while (2, 2) gets 1.
    return powf(((1.0f - time) * _gridSize.width + (1.0f - time) * _gridSize.height) / n, 6);
}

} // namespace kiln
