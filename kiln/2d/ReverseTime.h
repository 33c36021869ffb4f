#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// Runs an action backwards in time: its end first, its start last.
class ReverseTime : public ActionInterval
{
public:
    // Runs a clone of the action; null for a null action or one that
    // cannot be cloned.
    static ReverseTime* create(FiniteTimeAction* action);

    ~ReverseTime() override;

    ReverseTime* clone() const override;
    // The action itself, running forwards. An instant action has no time
    // to turn round, so its reverse is this same backwards run.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

    // Runs the action given itself.
    bool initWithAction(FiniteTimeAction* action);

protected:
    ReverseTime();

    FiniteTimeAction* _other;
};

} // namespace kiln
