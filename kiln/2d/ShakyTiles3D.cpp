#include "2d/ShakyTiles3D.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/Log.h"

namespace kiln {

namespace {

// One draw of the C generator in [-range, range), in 64 bits so that no
// range overflows.
float randomOffset(int range)
{
    const int64_t span = 2 * static_cast<int64_t>(range);
    return static_cast<float>(static_cast<int64_t>(std::rand()) % span - range);
}

} // namespace

ShakyTiles3D* ShakyTiles3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    return autoreleaseIfInitialised(new (std::nothrow) ShakyTiles3D(), [&](ShakyTiles3D* action) {
        return action->initWithDuration(duration, gridSize, range, shakeZ);
    });
}

bool ShakyTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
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
    if (!matchingGrid())
        return;
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    for (int x = 0; x < columns; ++x)
    {
        for (int y = 0; y < rows; ++y)
        {
            const Vec2 position(static_cast<float>(x), static_cast<float>(y));
            Quad3 coords = getOriginalTile(position);
            // One draw per coordinate, all x first, then all y, then all z.
            for (Vec3* corner : {&coords.bl, &coords.br, &coords.tl, &coords.tr})
                corner->x += randomOffset(_randrange);
            for (Vec3* corner : {&coords.bl, &coords.br, &coords.tl, &coords.tr})
                corner->y += randomOffset(_randrange);
            if (_shakeZ)
            {
                for (Vec3* corner : {&coords.bl, &coords.br, &coords.tl, &coords.tr})
                    corner->z += randomOffset(_randrange);
            }
            setTile(position, coords);
        }
    }
}

} // namespace kiln
