/*
 * Displaces the tile corners a single time and then leaves the grid alone: update ignores the
 * progress passed in, and _once records that the work is done.
 */
#include "2d/ShatteredTiles3D.h"

#include <new>

#include "base/Log.h"

namespace kiln {

ShatteredTiles3D* ShatteredTiles3D::create(float duration, const Size& gridSize, int range, bool shatterZ)
{
    return autoreleaseIfInitialised(new (std::nothrow) ShatteredTiles3D(), [&](ShatteredTiles3D* action) {
        return action->initWithDuration(duration, gridSize, range, shatterZ);
    });
}

bool ShatteredTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ)
{
    if (range < 1)
    {
        log("ShatteredTiles3D: a range of %d is refused (at least 1)", range);
        return false;
    }
    if (!TiledGrid3DAction::initWithDuration(duration, gridSize))
        return false;
    _randrange = range;
    _shatterZ = shatterZ;
    return true;
}

ShatteredTiles3D* ShatteredTiles3D::clone() const
{
    return create(_duration, _gridSize, _randrange, _shatterZ);
}

void ShatteredTiles3D::update(float)
{
    // _once is set only after the tiles were moved, so updates that find no matching grid leave
    // the shatter pending for a later one.
    if (_once || !matchingGrid())
        return;
    jitterTiles(_randrange, _shatterZ);
    _once = true;
}

} // namespace kiln
