#pragma once

#include "2d/AmplitudeWrapper.h"

namespace kiln {

// Swells the wrapped action's amplitude from nothing to its full strength: the
// rate handed over is t^rate.
// The wrapped action runs with the same progress.
class AccelAmplitude : public AmplitudeWrapper
{
public:
    // Null, with a log line, for a null action.
    static AccelAmplitude* create(Action* action, float duration);

    // Around a clone of the wrapped action, with rate 1.
    AccelAmplitude* clone() const override;
    // Around the wrapped action's reverse, with rate 1.
    AccelAmplitude* reverse() const override;
    void update(float time) override;

    bool initWithAction(Action* action, float duration);

protected:
    AccelAmplitude();
};

} // namespace kiln
