#pragma once

#include "2d/ActionInstant.h"

namespace kiln {

// Makes its node invisible.
class Hide : public ActionInstant
{
public:
    static Hide* create();

    Hide* clone() const override;
    ActionInstant* reverse() const override;
    void update(float time) override;

protected:
    Hide() = default;
};

} // namespace kiln
