/*
 * Moves each tile of a grid along a sine wave. Every update starts from the tile's original
 * corners, so offsets do not add up from frame to frame, and gives all four corners one z, which
 * moves the tile as a whole.
 */
#include "2d/WavesTiles3D.h"

#include <cmath>
#include <new>

namespace kiln {

namespace {

constexpr float kPi = 3.1415927f;

} // namespace

WavesTiles3D* WavesTiles3D::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    return autoreleaseIfInitialised(new (std::nothrow) WavesTiles3D(), [&](WavesTiles3D* action) {
        return action->initWithDuration(duration, gridSize, waves, amplitude);
    });
}

bool WavesTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!TiledGrid3DAction::initWithDuration(duration, gridSize))
        return false;
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

WavesTiles3D* WavesTiles3D::clone() const
{
    return create(_duration, _gridSize, _waves, _amplitude);
}

void WavesTiles3D::update(float time)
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
            // The phase makes _waves full turns while time runs from 0 to 1, and the corner's x +
            // y shifts it by 0.01 radian per unit. With 1 wave at time 0.25, a tile at the origin
            // has phase pi/2, so z is the full amplitude.
            const float z = sinf(_waves * (time * kPi) * 2 + (coords.bl.y + coords.bl.x) * 0.01f) * _amplitude *
                            _amplitudeRate;
            coords.bl.z = z;
            coords.br.z = z;
            coords.tl.z = z;
            coords.tr.z = z;
            setTile(position, coords);
        }
    }
}

} // namespace kiln
