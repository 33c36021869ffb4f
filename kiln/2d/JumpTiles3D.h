#pragma once

#include "2d/TiledGrid3DAction.h"

namespace kiln {

// Makes the tiles jump, the two colours of a chessboard in opposite phase:
// each tile's z is lifted by a sine of the progress, scaled by the amplitude
// and the amplitude rate (which the amplitude wrappers drive).
class JumpTiles3D : public TiledGrid3DAction
{
public:
    static JumpTiles3D* create(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) override { _amplitudeRate = amplitudeRate; }

    // The amplitude rate starts at 1 again.
    JumpTiles3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);

protected:
    JumpTiles3D() = default;

    unsigned int _jumps = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

} // namespace kiln
