#pragma once

#include "2d/Action.h"

namespace kiln {

// An action that does all its work in one step: update(1).
class ActionInstant : public FiniteTimeAction
{
public:
    ActionInstant* clone() const override;
    ActionInstant* reverse() const override;
    bool isDone() const override;
    void step(float dt) override;
    void update(float time) override;

protected:
    ActionInstant() = default;
};

} // namespace kiln
