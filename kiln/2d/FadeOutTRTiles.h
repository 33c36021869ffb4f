#pragma once

#include "2d/TiledGrid3DAction.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

// Shrinks the tiles away from the bottom left towards the top right: each
// frame a tile's distance from the front (testFunc) hides it at 0, shrinks
// it about its centre below 1 and shows it whole from 1 on.
class FadeOutTRTiles : public TiledGrid3DAction
{
public:
    static FadeOutTRTiles* create(float duration, const Size& gridSize);

    FadeOutTRTiles* clone() const override;
    void update(float time) override;

    // The tile's distance from the front at progress time.
    virtual float testFunc(const Size& pos, float time);
    // Shrinks the tile's starting shape by (1 - distance).
    virtual void transformTile(const Vec2& pos, float distance);
    // The starting shape again.
    void turnOnTile(const Vec2& pos);
    // Twelve zeros: a tile of no size.
    void turnOffTile(const Vec2& pos);

protected:
    FadeOutTRTiles() = default;

    // One cell of the grid being written, or zero without one.
    Vec2 gridStep() const;
};

} // namespace kiln
