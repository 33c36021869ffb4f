/*
 * Decides on start which grid an effect works on. The target is first seen as a NodeGrid, then
 * getGrid, overridden by concrete effects, supplies a new grid. A node's grid marked for reuse
 * stays in place; otherwise the new one replaces it.
 */
#include "2d/GridAction.h"

#include <typeinfo>

#include "2d/GridBase.h"
#include "2d/NodeGrid.h"
#include "2d/ReverseTime.h"
#include "base/Log.h"

namespace kiln {

GridAction::GridAction()
    : _gridNodeTarget(nullptr)
{
}

GridAction::~GridAction() = default;

bool GridAction::initWithDuration(float duration, const Size& gridSize)
{
    ActionInterval::initWithDuration(duration);
    _gridSize = gridSize;
    return true;
}

GridAction* GridAction::clone() const
{
    return nullptr;
}

ActionInterval* GridAction::reverse() const
{
    return ReverseTime::create(clone());
}

GridBase* GridAction::getGrid()
{
    return nullptr;
}

void GridAction::cacheTargetAsGridNode()
{
    _gridNodeTarget = dynamic_cast<NodeGrid*>(_target);
}

void GridAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    cacheTargetAsGridNode();
    if (!_gridNodeTarget)
    {
        log("GridAction: the target is not a NodeGrid; the %g x %g grid effect does nothing", _gridSize.width,
            _gridSize.height);
        return;
    }

    // Made before the choice below, since the reuse branch needs it to compare types. It is
    // autoreleased, so it may be dropped there.
    GridBase* newGrid = getGrid();
    GridBase* targetGrid = _gridNodeTarget->getGrid();
    if (targetGrid && targetGrid->getReuseGrid() > 0)
    {
        // Only a grid this action can write carries its shape over; any
        // other is left alone, and the effect writes nothing.
        const Size& size = targetGrid->getGridSize();
        // typeid compares the exact classes: a grid derived from the wanted one does not count as
        // the same.
        const bool sameGrid = newGrid && typeid(*targetGrid) == typeid(*newGrid) && size.width == _gridSize.width &&
                              size.height == _gridSize.height;
        if (targetGrid->isActive() && sameGrid)
            targetGrid->reuse();
        return;
    }

    if (!newGrid)
    {
        log("GridAction: no %g x %g grid could be made; the node keeps its grid", _gridSize.width, _gridSize.height);
        return;
    }
    // The old grid is switched off while the node still holds it, which also gives the director
    // its projection back.
    if (targetGrid && targetGrid->isActive())
        targetGrid->setActive(false);
    _gridNodeTarget->setGrid(newGrid);
    newGrid->setActive(true);
}

} // namespace kiln
