/*
 * Lifts the tiles of a grid in a chessboard pattern. Each update works out one lift for the even
 * tiles and one for the odd, then writes every tile from its original corners, so lifts do not add
 * up from frame to frame.
 */
#include "2d/JumpTiles3D.h"

#include <cmath>
#include <new>

namespace kiln {

namespace {

constexpr float kPi = 3.1415927f;

} // namespace

JumpTiles3D* JumpTiles3D::create(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude)
{
    return autoreleaseIfInitialised(new (std::nothrow) JumpTiles3D(), [&](JumpTiles3D* action) {
        return action->initWithDuration(duration, gridSize, numberOfJumps, amplitude);
    });
}

bool JumpTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int numberOfJumps,
                                   float amplitude)
{
    if (!TiledGrid3DAction::initWithDuration(duration, gridSize))
        return false;
    _jumps = numberOfJumps;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

JumpTiles3D* JumpTiles3D::clone() const
{
    return create(_duration, _gridSize, _jumps, _amplitude);
}

void JumpTiles3D::update(float time)
{
    if (!matchingGrid())
        return;
    const float even = sinf(time * kPi * _jumps * 2) * _amplitude * _amplitudeRate;
    // Half a turn ahead of the even tiles, which flips the sign. With 1 jump, amplitude 10 and
    // rate 1, time 0.25 gives 10 for even and -10 for odd tiles; at time 1 both are back near 0.
    const float odd = sinf((_jumps * time * 2 + 1) * kPi) * _amplitude * _amplitudeRate;
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    for (int x = 0; x < columns; ++x)
    {
        for (int y = 0; y < rows; ++y)
        {
            const Vec2 position(static_cast<float>(x), static_cast<float>(y));
            const float lift = (x + y) % 2 == 0 ? even : odd;
            Quad3 coords = getOriginalTile(position);
            coords.bl.z += lift;
            coords.br.z += lift;
            coords.tl.z += lift;
            coords.tr.z += lift;
            setTile(position, coords);
        }
    }
}

} // namespace kiln
