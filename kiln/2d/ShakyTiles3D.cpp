/*
 * Gives the tiles new random corner offsets on each update, whatever progress is passed in, so the
 * picture trembles until the action ends.
 */
#include "2d/ShakyTiles3D.h"

#include <new>

#include "base/Log.h"

namespace kiln {

ShakyTiles3D* ShakyTiles3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    return autoreleaseIfInitialised(new (std::nothrow) ShakyTiles3D(), [&](ShakyTiles3D* action) {
        return action->initWithDuration(duration, gridSize, range, shakeZ);
    });
}

bool ShakyTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
    // Offsets come from [-range, range), which is empty for a range of 0.
    if (range < 1)
    {
        log("ShakyTiles3D: a range of %d is refused (at least 1)", range);
        return false;
    }
    if (!TiledGrid3DAction::initWithDuration(duration, gridSize))
        return false;
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

ShakyTiles3D* ShakyTiles3D::clone() const
{
    return create(_duration, _gridSize, _randrange, _shakeZ);
}

void ShakyTiles3D::update(float)
{
    // While the target has no matching grid, the frame is skipped and nothing is written.
    if (!matchingGrid())
        return;
    jitterTiles(_randrange, _shakeZ);
}

} // namespace kiln
