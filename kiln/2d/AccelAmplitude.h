#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// Swells the wrapped action's amplitude from nothing to its full strength: the
// rate handed over is t^rate.
// The wrapped action runs with the same progress.
class AccelAmplitude : public ActionInterval
{
public:
    // Null, with a log line, for a null action.
    static AccelAmplitude* create(Action* action, float duration);

    ~AccelAmplitude() override;

    // The exponent of the amplitude curve; 1 after initialisation.
    float getRate() const { return _rate; }
    void setRate(float rate) { _rate = rate; }

    // Around a clone of the wrapped action, with rate 1.
    AccelAmplitude* clone() const override;
    // Around the wrapped action's reverse, with rate 1.
    AccelAmplitude* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithAction(Action* action, float duration);

protected:
    AccelAmplitude();

    float _rate;
    ActionInterval* _other;
};

} // namespace kiln
