#pragma once

#include "2d/GridAction.h"
#include "2d/TiledGrid3D.h"
#include "math/Vec2.h"

namespace kiln {

// A grid action over a TiledGrid3D, whose tiles its subclasses move.
class TiledGrid3DAction : public GridAction
{
public:
    ~TiledGrid3DAction() override;

    // Null here.
    TiledGrid3DAction* clone() const override;
    GridBase* getGrid() override;

    // The grid node's grid, when it is a TiledGrid3D of this action's size:
    // otherwise reads give zeros and writes change nothing.
    Quad3 getTile(const Vec2& position) const;
    Quad3 getOriginalTile(const Vec2& position) const;
    void setTile(const Vec2& position, const Quad3& coords);

protected:
    TiledGrid3DAction() = default;

    // The grid this action may write, or null.
    TiledGrid3D* matchingGrid() const;

    // Moves every corner of every tile from its original place by a random
    // whole offset in [-range, range) on x and y, and on z too when asked.
    void jitterTiles(int range, bool alongZ);
};

} // namespace kiln
