#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// What the three amplitude actions share: they wrap one interval action, run
// it with their own progress and hand it an amplitude rate each step. Only
// the curve of that rate differs between them.
class AmplitudeWrapper : public ActionInterval
{
public:
    ~AmplitudeWrapper() override;

    // The exponent of the amplitude curve; 1 after initialisation.
    float getRate() const { return _rate; }
    void setRate(float rate) { _rate = rate; }

    void startWithTarget(Node* target) override;

protected:
    AmplitudeWrapper();

    // False, with a log line naming the wrapper, unless action is an
    // interval action.
    bool initWrapping(const char* wrapperName, Action* action, float duration);
    // Hands the wrapped action its amplitude rate, then its progress.
    void applyAmplitude(float amplitudeRate, float time);

    float _rate;
    ActionInterval* _other;
};

} // namespace kiln
