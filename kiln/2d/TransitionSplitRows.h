#pragma once

#include "2d/TransitionSplitCols.h"

namespace kiln {

// As the column split, in rows.
class TransitionSplitRows : public TransitionSplitCols
{
public:
    static TransitionSplitRows* create(float duration, Scene* scene);

    ActionInterval* action() override;

protected:
    TransitionSplitRows() = default;
};

} // namespace kiln
