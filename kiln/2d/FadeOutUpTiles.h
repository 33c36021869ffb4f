#pragma once

#include "2d/FadeOutTRTiles.h"

namespace kiln {

// Flattens the tiles row by row from the bottom upwards: a tile shrinks
// only vertically.
class FadeOutUpTiles : public FadeOutTRTiles
{
public:
    static FadeOutUpTiles* create(float duration, const Size& gridSize);

    FadeOutUpTiles* clone() const override;
    float testFunc(const Size& pos, float time) override;
    void transformTile(const Vec2& pos, float distance) override;

protected:
    FadeOutUpTiles() = default;
};

} // namespace kiln
