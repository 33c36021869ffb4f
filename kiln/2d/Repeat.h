#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// Runs one action a number of times in a row; its duration is the inner
// duration times the count.
class Repeat : public ActionInterval
{
public:
    // Null for a null action.
    static Repeat* create(FiniteTimeAction* action, unsigned int times);

    ~Repeat() override;

    FiniteTimeAction* getInnerAction() const { return _innerAction; }

    Repeat* clone() const override;
    Repeat* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

    bool initWithAction(FiniteTimeAction* action, unsigned int times);

protected:
    Repeat();

    void updateInner(float time);

    unsigned int _times;
    // Cycles completed.
    unsigned int _total;
    // The progress at which the current cycle ends.
    float _nextDt;
    bool _actionInstant;
    FiniteTimeAction* _innerAction;
};

} // namespace kiln
