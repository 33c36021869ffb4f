/*
 * Computes each tile afresh from the progress and its starting shape, so no frame builds on the
 * one before. The loop in update asks testFunc for a number per tile and picks hiding, shrinking
 * or full size from it. Both testFunc and transformTile are virtual, so a subclass can change the
 * direction or the way of shrinking and keep the loop.
 */
#include "2d/FadeOutTRTiles.h"

#include <cmath>
#include <new>

#include "2d/GridBase.h"
#include "2d/NodeGrid.h"

namespace kiln {

FadeOutTRTiles* FadeOutTRTiles::create(float duration, const Size& gridSize)
{
    return autoreleaseIfInitialised(new (std::nothrow) FadeOutTRTiles(), [&](FadeOutTRTiles* action) {
        return action->initWithDuration(duration, gridSize);
    });
}

FadeOutTRTiles* FadeOutTRTiles::clone() const
{
    return create(_duration, _gridSize);
}

float FadeOutTRTiles::testFunc(const Size& pos, float time)
{
    const float n = _gridSize.width * time + _gridSize.height * time;
    if (n == 0.0f)
        return 1.0f;
    // The sixth power keeps the shrinking band narrow. On a 4 x 4 grid at time 0.5, n is 4: tile
    // (1, 1) gets (2 / 4)^6, about 0.016, and tile (2, 2) gets 1.
    return powf((pos.width + pos.height) / n, 6);
}

Vec2 FadeOutTRTiles::gridStep() const
{
    if (!_gridNodeTarget || !_gridNodeTarget->getGrid())
        return Vec2::ZERO;
    return _gridNodeTarget->getGrid()->getStep();
}

void FadeOutTRTiles::transformTile(const Vec2& pos, float distance)
{
    const Vec2 step = gridStep();
    // Each corner moves in by up to half a cell, so a cell-sized tile closes on its centre as
    // distance nears 0.
    const float dx = step.x * 0.5f * (1.0f - distance);
    const float dy = step.y * 0.5f * (1.0f - distance);
    Quad3 coords = getOriginalTile(pos);
    coords.bl.x += dx;
    coords.bl.y += dy;
    coords.br.x -= dx;
    coords.br.y += dy;
    coords.tl.x += dx;
    coords.tl.y -= dy;
    coords.tr.x -= dx;
    coords.tr.y -= dy;
    setTile(pos, coords);
}

void FadeOutTRTiles::turnOnTile(const Vec2& pos)
{
    setTile(pos, getOriginalTile(pos));
}

void FadeOutTRTiles::turnOffTile(const Vec2& pos)
{
    setTile(pos, Quad3{});
}

void FadeOutTRTiles::update(float time)
{
    if (!matchingGrid())
        return;
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    for (int x = 0; x < columns; ++x)
    {
        for (int y = 0; y < rows; ++y)
        {
            const Vec2 position(static_cast<float>(x), static_cast<float>(y));
            const float distance = testFunc(Size(position.x, position.y), time);
            if (distance == 0.0f)
                turnOffTile(position);
            else if (distance < 1.0f)
                transformTile(position, distance);
            else
                turnOnTile(position);
        }
    }
}

} // namespace kiln
