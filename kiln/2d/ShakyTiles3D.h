#pragma once

#include "2d/TiledGrid3DAction.h"

namespace kiln {

// Shakes every tile on its own: each frame every corner of every tile moves
// by a fresh random whole offset in [-range, range) from its starting shape,
// in x and y and, when asked, in z.
class ShakyTiles3D : public TiledGrid3DAction
{
public:
    // Null, with a log line, for a range below 1.
    static ShakyTiles3D* create(float duration, const Size& gridSize, int range, bool shakeZ);

    ShakyTiles3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);

protected:
    ShakyTiles3D() = default;

    int _randrange = 0;
    bool _shakeZ = false;
};

} // namespace kiln
