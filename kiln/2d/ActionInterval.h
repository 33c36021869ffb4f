#pragma once

#include "2d/Action.h"

namespace kiln {

// An action that runs over its duration: each step turns the elapsed time
// into a progress from 0 to 1 for update.
class ActionInterval : public FiniteTimeAction
{
public:
    float getElapsed() const { return _elapsed; }

    // Amplitude is meaningful only for the effects that override these; at
    // this level the rate is 0 and setting it has no effect.
    virtual float getAmplitudeRate();
    virtual void setAmplitudeRate(float amplitudeRate);

    ActionInterval* clone() const override;
    ActionInterval* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;

    // A duration of exactly 0 becomes FLT_EPSILON, so that the first step
    // shows the start and the second the end. Always true.
    bool initWithDuration(float d);

protected:
    ActionInterval() = default;

    // Hands the update event to a JavaScript engine; true when it handled it.
    bool sendUpdateEventToScript(float dt, Action* actionObject);

    float _elapsed = 0.0f;
    bool _firstTick = true;
};

} // namespace kiln
