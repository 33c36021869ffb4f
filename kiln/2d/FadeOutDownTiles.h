#pragma once

#include "2d/FadeOutUpTiles.h"

namespace kiln {

// Flattens the tiles row by row from the top downwards; the bottom row goes
// last.
class FadeOutDownTiles : public FadeOutUpTiles
{
public:
    static FadeOutDownTiles* create(float duration, const Size& gridSize);

    FadeOutDownTiles* clone() const override;
    float testFunc(const Size& pos, float time) override;

protected:
    FadeOutDownTiles() = default;
};

} // namespace kiln
