#pragma once

#include "2d/AmplitudeWrapper.h"

namespace kiln {

// Swells the wrapped action's amplitude to its full strength at half time and
// lets it fade again: the rate handed over is f^rate with f = 2t up to half
// time and 2 - 2t after it.
// The wrapped action runs with the same progress.
class AccelDeccelAmplitude : public AmplitudeWrapper
{
public:
    // Null, with a log line, for a null action.
    static AccelDeccelAmplitude* create(Action* action, float duration);

    // Around a clone of the wrapped action, with rate 1.
    AccelDeccelAmplitude* clone() const override;
    // Around the wrapped action's reverse, with rate 1.
    AccelDeccelAmplitude* reverse() const override;
    void update(float time) override;

    bool initWithAction(Action* action, float duration);

protected:
    AccelDeccelAmplitude();
};

} // namespace kiln
