#pragma once

#include "2d/ActionInstant.h"

namespace kiln {

class NodeGrid;

// Marks the active grid of its NodeGrid for reuse: the next grid actions of
// the same kind and size that start there (as many as the times) continue
// from the present shape instead of a flat grid. On any other kind of node
// it does nothing.
class ReuseGrid : public ActionInstant
{
public:
    static ReuseGrid* create(int times);

    ~ReuseGrid() override;

    ReuseGrid* clone() const override;
    // Reuse has no opposite: a clone.
    ReuseGrid* reverse() const override;
    void startWithTarget(Node* target) override;

    bool initWithTimes(int times);

protected:
    ReuseGrid();

    void cacheTargetAsGridNode();

    // Not retained; valid while running.
    NodeGrid* _gridNodeTarget;
    int _times;
};

} // namespace kiln
