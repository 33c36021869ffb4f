#pragma once

#include "2d/TiledGrid3DAction.h"

namespace kiln {

// Shatters the picture once: the first update moves every corner of every
// tile by a random whole offset in [-range, range) from its starting shape,
// in x and y and, when asked, in z; later updates, and later runs of the same
// object, change nothing. A clone shatters again.
class ShatteredTiles3D : public TiledGrid3DAction
{
public:
    // Null, with a log line, for a range below 1.
    static ShatteredTiles3D* create(float duration, const Size& gridSize, int range, bool shatterZ);

    ShatteredTiles3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ);

protected:
    ShatteredTiles3D() = default;

    int _randrange = 0;
    bool _once = false;
    bool _shatterZ = false;
};

} // namespace kiln
