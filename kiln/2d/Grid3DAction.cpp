/*
 * Lets an effect read and move the vertices of the Grid3D on its node. Each access asks
 * matchingGrid for the node's grid afresh instead of keeping a pointer, so a grid swapped midway
 * for one of another kind or size is simply not touched.
 */
#include "2d/Grid3DAction.h"

#include "2d/Grid3D.h"
#include "2d/NodeGrid.h"

namespace kiln {

Grid3DAction::~Grid3DAction() = default;

Grid3DAction* Grid3DAction::clone() const
{
    return nullptr;
}

GridBase* Grid3DAction::getGrid()
{
    if (!_gridNodeTarget)
        return nullptr;
    return Grid3D::create(_gridSize, _gridNodeTarget->getGridRect());
}

Grid3D* Grid3DAction::matchingGrid() const
{
    if (!_gridNodeTarget)
        return nullptr;
    auto* grid = dynamic_cast<Grid3D*>(_gridNodeTarget->getGrid());
    // Positions are counted in this action's own columns and rows, so the sizes must agree: a 10 x
    // 10 effect on a 5 x 5 grid gets null.
    if (!grid || grid->getGridSize().width != _gridSize.width || grid->getGridSize().height != _gridSize.height)
        return nullptr;
    return grid;
}

Vec3 Grid3DAction::getVertex(const Vec2& position) const
{
    Grid3D* grid = matchingGrid();
    return grid ? grid->getVertex(position) : Vec3::ZERO;
}

Vec3 Grid3DAction::getOriginalVertex(const Vec2& position) const
{
    Grid3D* grid = matchingGrid();
    return grid ? grid->getOriginalVertex(position) : Vec3::ZERO;
}

void Grid3DAction::setVertex(const Vec2& position, const Vec3& vertex)
{
    if (Grid3D* grid = matchingGrid())
        grid->setVertex(position, vertex);
}

Rect Grid3DAction::getGridRect() const
{
    Grid3D* grid = matchingGrid();
    return grid ? grid->getGridRect() : Rect::ZERO;
}

} // namespace kiln
