#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// Lets its duration pass and changes nothing; the pause in a sequence.
class DelayTime : public ActionInterval
{
public:
    static DelayTime* create(float duration);

    DelayTime* clone() const override;
    DelayTime* reverse() const override;
    void update(float time) override;

protected:
    DelayTime() = default;
};

} // namespace kiln
