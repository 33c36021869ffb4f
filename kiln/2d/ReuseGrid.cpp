/*
 * Adds to the reuse count of the grid its target holds, all at the moment it starts. A target of
 * another type is logged, while a missing or inactive grid is passed over silently.
 */
#include "2d/ReuseGrid.h"

#include <new>

#include "2d/GridBase.h"
#include "2d/NodeGrid.h"
#include "base/Log.h"

namespace kiln {

ReuseGrid* ReuseGrid::create(int times)
{
    return autoreleaseIfInitialised(new (std::nothrow) ReuseGrid(),
                                    [times](ReuseGrid* action) { return action->initWithTimes(times); });
}

ReuseGrid::ReuseGrid()
    : _gridNodeTarget(nullptr)
    , _times(0)
{
}

ReuseGrid::~ReuseGrid() = default;

bool ReuseGrid::initWithTimes(int times)
{
    _times = times;
    return true;
}

ReuseGrid* ReuseGrid::clone() const
{
    return create(_times);
}

ReuseGrid* ReuseGrid::reverse() const
{
    return clone();
}

void ReuseGrid::cacheTargetAsGridNode()
{
    _gridNodeTarget = dynamic_cast<NodeGrid*>(_target);
}

void ReuseGrid::startWithTarget(Node* target)
{
    // Must come first: cacheTargetAsGridNode reads the _target set by it.
    ActionInstant::startWithTarget(target);
    cacheTargetAsGridNode();
    if (!_gridNodeTarget)
    {
        log("ReuseGrid: the target is not a NodeGrid; nothing to reuse");
        return;
    }
    GridBase* grid = _gridNodeTarget->getGrid();
    // The count is added to, not replaced, so two of these actions with 1 and 2 times leave 3 on a
    // fresh count.
    if (grid && grid->isActive())
        grid->setReuseGrid(grid->getReuseGrid() + _times);
}

} // namespace kiln
