/*
 * Compares only a tile's row with the front, so a whole row flattens together, and moves corners
 * only in y.
 */
#include "2d/FadeOutUpTiles.h"

#include <cmath>
#include <new>

namespace kiln {

FadeOutUpTiles* FadeOutUpTiles::create(float duration, const Size& gridSize)
{
    return autoreleaseIfInitialised(new (std::nothrow) FadeOutUpTiles(), [&](FadeOutUpTiles* action) {
        return action->initWithDuration(duration, gridSize);
    });
}

FadeOutUpTiles* FadeOutUpTiles::clone() const
{
    return create(_duration, _gridSize);
}

float FadeOutUpTiles::testFunc(const Size& pos, float time)
{
    const float n = _gridSize.height * time;
    if (n == 0.0f)
        return 1.0f;
    // With 4 rows at time 0.5, n is 2: row 1 gets (1 / 2)^6, about 0.016, and row 2 gets 1.
    return powf(pos.height / n, 6);
}

void FadeOutUpTiles::transformTile(const Vec2& pos, float distance)
{
    const float dy = (1.0f - distance) * (gridStep().y * 0.5f);
    Quad3 coords = getOriginalTile(pos);
    coords.bl.y += dy;
    coords.br.y += dy;
    coords.tl.y -= dy;
    coords.tr.y -= dy;
    setTile(pos, coords);
}

} // namespace kiln
