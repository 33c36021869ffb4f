/*
 * Deactivates a NodeGrid's grid at the moment the action starts. startWithTarget passes the target
 * to the base class, casts it to a NodeGrid and switches off the grid if one is active.
 */
#include "2d/StopGrid.h"

#include <new>

#include "2d/GridBase.h"
#include "2d/NodeGrid.h"
#include "base/Log.h"

namespace kiln {

StopGrid* StopGrid::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) StopGrid(), [](StopGrid*) { return true; });
}

StopGrid::StopGrid()
    : _gridNodeTarget(nullptr)
{
}

StopGrid::~StopGrid() = default;

StopGrid* StopGrid::clone() const
{
    return create();
}

StopGrid* StopGrid::reverse() const
{
    return clone();
}

void StopGrid::cacheTargetAsGridNode()
{
    // The cast gives null for any other kind of node, which startWithTarget tests.
    _gridNodeTarget = dynamic_cast<NodeGrid*>(_target);
}

void StopGrid::startWithTarget(Node* target)
{
    // This comes first because cacheTargetAsGridNode reads _target, not the parameter.
    ActionInstant::startWithTarget(target);
    cacheTargetAsGridNode();
    if (!_gridNodeTarget)
    {
        log("StopGrid: the target is not a NodeGrid; nothing to stop");
        return;
    }
    GridBase* grid = _gridNodeTarget->getGrid();
    if (grid && grid->isActive())
        grid->setActive(false);
}

} // namespace kiln
