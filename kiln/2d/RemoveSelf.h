#pragma once

#include "2d/ActionInstant.h"

namespace kiln {

// Takes its node out of its parent, cleaning it up when asked to; usually
// the last step of a sequence.
class RemoveSelf : public ActionInstant
{
public:
    static RemoveSelf* create(bool isNeedCleanUp);

    RemoveSelf* clone() const override;
    RemoveSelf* reverse() const override;
    void update(float time) override;

    bool init(bool isNeedCleanUp);

protected:
    RemoveSelf() = default;

    bool _isNeedCleanUp = true;
};

} // namespace kiln
