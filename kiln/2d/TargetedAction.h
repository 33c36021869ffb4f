#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// Runs an action on a fixed node instead of on the node that runs it.
class TargetedAction : public ActionInterval
{
public:
    // Null for a null action; the node may be null.
    static TargetedAction* create(Node* target, FiniteTimeAction* action);

    ~TargetedAction() override;

    void setForcedTarget(Node* forcedTarget);
    Node* getForcedTarget() const { return _forcedTarget; }

    TargetedAction* clone() const override;
    TargetedAction* reverse() const override;
    // Done when its own time is up or the inner action reports done: the
    // inner action, driven by update, keeps no time of its own.
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    // Stops the inner action only; the runner stays this action's target.
    void stop() override;
    void update(float time) override;

    bool initWithTarget(Node* target, FiniteTimeAction* action);

protected:
    TargetedAction();

    FiniteTimeAction* _action;
    Node* _forcedTarget;
};

} // namespace kiln
