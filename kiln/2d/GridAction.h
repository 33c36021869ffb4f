#pragma once

#include "2d/ActionInterval.h"
#include "math/Size.h"

namespace kiln {

class GridBase;
class NodeGrid;

// An interval action that deforms the grid of the NodeGrid it runs on. On
// start it installs a fresh grid of its own kind and size, or, when the node's
// grid is marked for reuse, continues from that grid's present shape. On any
// other kind of node it does nothing.
class GridAction : public ActionInterval
{
public:
    ~GridAction() override;

    // Only concrete effects clone: null here.
    GridAction* clone() const override;
    // A backwards run of a clone.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;

    // A new autoreleased grid of this action's kind and size over the grid
    // node's rectangle; null here.
    virtual GridBase* getGrid();

    const Size& getGridSize() const { return _gridSize; }

    bool initWithDuration(float duration, const Size& gridSize);

protected:
    GridAction();

    // Null when the target is not a NodeGrid.
    void cacheTargetAsGridNode();

    Size _gridSize;
    // The target seen as a grid node; not retained, valid while running.
    NodeGrid* _gridNodeTarget;
};

} // namespace kiln
