#include "2d/TiledGrid3DAction.h"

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
    return TiledGrid3D::create(_gridSize, _gridNodeTarget->getGridRect());
}

TiledGrid3D* TiledGrid3DAction::matchingGrid() const
{
    if (!_gridNodeTarget)
        return nullptr;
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

} // namespace kiln
