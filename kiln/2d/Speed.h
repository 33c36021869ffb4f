#pragma once

#include "2d/Action.h"

namespace kiln {

class ActionInterval;

// Runs an interval action at another rate by scaling every time step it
// passes on. It has no duration of its own, so it has no place in a
// sequence: it is done when its inner action is.
class Speed : public Action
{
public:
    // Null, with a log line, for a null action.
    static Speed* create(ActionInterval* action, float speed);

    ~Speed() override;

    // Null when there is no inner action or it cannot be cloned.
    Speed* clone() const override;
    // Null when there is no inner action or it cannot be reversed.
    Speed* reverse() const override;
    // Without an inner action there is nothing to run: done at once.
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;

    // False, with a log line, for a null action.
    bool initWithAction(ActionInterval* action, float speed);

    float getSpeed() const { return _speed; }
    // Takes effect from the next step.
    void setSpeed(float speed) { _speed = speed; }
    ActionInterval* getInnerAction() const { return _innerAction; }
    // Null is allowed and leaves a speed that does nothing.
    void setInnerAction(ActionInterval* action);

protected:
    Speed();

    float _speed;
    ActionInterval* _innerAction;
};

} // namespace kiln
