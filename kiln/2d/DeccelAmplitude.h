#pragma once

#include "2d/AmplitudeWrapper.h"

namespace kiln {

// Fades the wrapped action's amplitude from its full strength to nothing: the
// rate handed over is (1 - t)^rate, 0 at the end.
// The wrapped action runs with the same progress.
class DeccelAmplitude : public AmplitudeWrapper
{
public:
    // Null, with a log line, for a null action.
    static DeccelAmplitude* create(Action* action, float duration);

    // Around a clone of the wrapped action, with rate 1.
    DeccelAmplitude* clone() const override;
    // Around the wrapped action's reverse, with rate 1.
    DeccelAmplitude* reverse() const override;
    void update(float time) override;

    bool initWithAction(Action* action, float duration);

protected:
    DeccelAmplitude();
};

} // namespace kiln
