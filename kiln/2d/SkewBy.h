#pragma once

#include "2d/SkewTo.h"

namespace kiln {

// Skews its node by angles in degrees over its duration.
class SkewBy : public SkewTo
{
public:
    static SkewBy* create(float duration, float deltaSkewX, float deltaSkewY);

    SkewBy* clone() const override;
    SkewBy* reverse() const override;
    void startWithTarget(Node* target) override;

    bool initWithDuration(float duration, float deltaSkewX, float deltaSkewY);

protected:
    SkewBy() = default;
};

} // namespace kiln
