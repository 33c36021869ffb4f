#include "2d/FadeOutDownTiles.h"

#include <cmath>
#include <new>

namespace kiln {

FadeOutDownTiles* FadeOutDownTiles::create(float duration, const Size& gridSize)
{
    return autoreleaseIfInitialised(new (std::nothrow) FadeOutDownTiles(), [&](FadeOutDownTiles* action) {
        return action->initWithDuration(duration, gridSize);
    });
}

FadeOutDownTiles* FadeOutDownTiles::clone() const
{
    return create(_duration, _gridSize);
}

float FadeOutDownTiles::testFunc(const Size& pos, float time)
{
    // The bottom row divides by a tenth, so it is the last to go.
    const float row = pos.height > 0.0f ? pos.height : 0.1f;
    return powf((1.0f - time) * _gridSize.height / row, 6);
}

} // namespace kiln
