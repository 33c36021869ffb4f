#pragma once

#include "2d/Action.h"

namespace kiln {

// The empty partner of a one-action sequence or spawn: no duration, no
// effect, done at once.
class ExtraAction : public FiniteTimeAction
{
public:
    static ExtraAction* create();

    ExtraAction* clone() const override;
    ExtraAction* reverse() const override;
    void step(float dt) override;
    void update(float time) override;

protected:
    ExtraAction() = default;
};

} // namespace kiln
