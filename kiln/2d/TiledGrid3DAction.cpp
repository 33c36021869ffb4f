/*
 * Gives an action access to the tiles of the grid its node holds. Reads and writes look that grid
 * up through matchingGrid each time instead of keeping a pointer, so a grid of another kind or
 * size put in its place is left alone. jitterTiles builds on the same accessors, reading the
 * original shape and writing the current one.
 */
#include "2d/TiledGrid3DAction.h"

#include <cstdint>
#include <cstdlib>

#include "2d/NodeGrid.h"

namespace kiln {

TiledGrid3DAction::~TiledGrid3DAction() = default;

TiledGrid3DAction* TiledGrid3DAction::clone() const
{
    return nullptr;
}

GridBase* TiledGrid3DAction::getGrid()
{
    if (!_gridNodeTarget)
        return nullptr;
    // Makes a new grid on each call, unlike matchingGrid, which finds the one the node already
    // holds; null when create refuses the size.
    return TiledGrid3D::create(_gridSize, _gridNodeTarget->getGridRect());
}

TiledGrid3D* TiledGrid3DAction::matchingGrid() const
{
    if (!_gridNodeTarget)
        return nullptr;
    // dynamic_cast gives null both for a missing grid and for one of another kind.
    auto* grid = dynamic_cast<TiledGrid3D*>(_gridNodeTarget->getGrid());
    if (!grid || grid->getGridSize().width != _gridSize.width || grid->getGridSize().height != _gridSize.height)
        return nullptr;
    return grid;
}

Quad3 TiledGrid3DAction::getTile(const Vec2& position) const
{
    TiledGrid3D* grid = matchingGrid();
    return grid ? grid->getTile(position) : Quad3{};
}

Quad3 TiledGrid3DAction::getOriginalTile(const Vec2& position) const
{
    TiledGrid3D* grid = matchingGrid();
    return grid ? grid->getOriginalTile(position) : Quad3{};
}

void TiledGrid3DAction::setTile(const Vec2& position, const Quad3& coords)
{
    if (TiledGrid3D* grid = matchingGrid())
        grid->setTile(position, coords);
}

namespace {

// One draw of the C generator in [-range, range), in 64 bits so that no
// range overflows.
float randomOffset(int range)
{
    // With range 3 the span is 6: a draw of 10 gives 10 % 6 - 3 = 1, and results run from -3 to 2.
    const int64_t span = 2 * static_cast<int64_t>(range);
    return static_cast<float>(static_cast<int64_t>(std::rand()) % span - range);
}

} // namespace

void TiledGrid3DAction::jitterTiles(int range, bool alongZ)
{
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    for (int x = 0; x < columns; ++x)
    {
        for (int y = 0; y < rows; ++y)
        {
            const Vec2 position(static_cast<float>(x), static_cast<float>(y));
            // Starting from the original shape keeps repeated calls shaking around one place
            // instead of drifting away.
            Quad3 coords = getOriginalTile(position);
            // One draw per coordinate, all x first, then all y, then all z.
            for (Vec3* corner : {&coords.bl, &coords.br, &coords.tl, &coords.tr})
                corner->x += randomOffset(range);
            for (Vec3* corner : {&coords.bl, &coords.br, &coords.tl, &coords.tr})
                corner->y += randomOffset(range);
            if (alongZ)
            {
                for (Vec3* corner : {&coords.bl, &coords.br, &coords.tl, &coords.tr})
                    corner->z += randomOffset(range);
            }
            setTile(position, coords);
        }
    }
}

} // namespace kiln
