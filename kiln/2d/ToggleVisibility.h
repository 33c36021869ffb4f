#pragma once

#include "2d/ActionInstant.h"

namespace kiln {

// Turns its node's visibility round.
class ToggleVisibility : public ActionInstant
{
public:
    static ToggleVisibility* create();

    ToggleVisibility* clone() const override;
    ActionInstant* reverse() const override;
    void update(float time) override;

protected:
    ToggleVisibility() = default;
};

} // namespace kiln
