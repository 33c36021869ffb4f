#pragma once

#include "2d/TiledGrid3DAction.h"

namespace kiln {

// Lifts whole tiles in waves across the grid: each tile's z follows a sine of
// the progress and of its position, scaled by the amplitude and the amplitude
// rate (which the amplitude wrappers drive).
class WavesTiles3D : public TiledGrid3DAction
{
public:
    static WavesTiles3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) override { _amplitudeRate = amplitudeRate; }

    // The amplitude rate starts at 1 again.
    WavesTiles3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

protected:
    WavesTiles3D() = default;

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

} // namespace kiln
