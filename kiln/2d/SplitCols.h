#pragma once

#include "2d/TiledGrid3DAction.h"
#include "math/Size.h"

namespace kiln {

// Splits the picture into columns that slide out of the window, the even
// columns downwards and the odd ones upwards; a grid of columns x 1 tiles.
class SplitCols : public TiledGrid3DAction
{
public:
    static SplitCols* create(float duration, unsigned int columns);

    SplitCols* clone() const override;
    // Takes the window's size in pixels.
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, unsigned int columns);

protected:
    SplitCols() = default;

    unsigned int _cols = 0;
    Size _winSize;
};

} // namespace kiln
