#pragma once

#include "2d/ActionInstant.h"

namespace kiln {

class NodeGrid;

// Switches off the active grid of its NodeGrid, which then draws its tree
// flat again; on any other kind of node it does nothing.
class StopGrid : public ActionInstant
{
public:
    static StopGrid* create();

    ~StopGrid() override;

    StopGrid* clone() const override;
    // Stopping has no opposite: a clone.
    StopGrid* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    StopGrid();

    void cacheTargetAsGridNode();

    // Not retained; valid while running.
    NodeGrid* _gridNodeTarget;
};

} // namespace kiln
