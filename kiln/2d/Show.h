#pragma once

#include "2d/ActionInstant.h"

namespace kiln {

// Makes its node visible.
class Show : public ActionInstant
{
public:
    static Show* create();

    Show* clone() const override;
    ActionInstant* reverse() const override;
    void update(float time) override;

protected:
    Show() = default;
};

} // namespace kiln
