#pragma once

#include "2d/FadeOutTRTiles.h"

namespace kiln {

// Shrinks the tiles away from the top right towards the bottom left.
class FadeOutBLTiles : public FadeOutTRTiles
{
public:
    static FadeOutBLTiles* create(float duration, const Size& gridSize);

    FadeOutBLTiles* clone() const override;
    float testFunc(const Size& pos, float time) override;

protected:
    FadeOutBLTiles() = default;
};

} // namespace kiln
