#pragma once

#include "2d/TiledGrid3DAction.h"
#include "math/Size.h"

namespace kiln {

// Splits the picture into rows that slide out of the window, the even rows
// to the left and the odd ones to the right; a grid of 1 x rows tiles.
class SplitRows : public TiledGrid3DAction
{
public:
    static SplitRows* create(float duration, unsigned int rows);

    SplitRows* clone() const override;
    // Takes the window's size in pixels.
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, unsigned int rows);

protected:
    SplitRows() = default;

    unsigned int _rows = 0;
    Size _winSize;
};

} // namespace kiln
