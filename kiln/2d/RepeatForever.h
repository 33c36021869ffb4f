#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// Runs one interval action again and again and is never done. The inner
// action is stepped, not updated, and a step that carries it past its end
// carries the next cycle by the overshoot.
class RepeatForever : public ActionInterval
{
public:
    // Null for a null action.
    static RepeatForever* create(ActionInterval* action);

    ~RepeatForever() override;

    ActionInterval* getInnerAction() const { return _innerAction; }

    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;

    bool initWithAction(ActionInterval* action);

protected:
    RepeatForever();

    ActionInterval* _innerAction;
};

} // namespace kiln
