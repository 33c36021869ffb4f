#pragma once

#include "2d/ScaleTo.h"

namespace kiln {

// Multiplies its node's scale by factors over its duration; the factors
// are kept as the end scales.
class ScaleBy : public ScaleTo
{
public:
    static ScaleBy* create(float duration, float s);
    static ScaleBy* create(float duration, float sx, float sy);
    static ScaleBy* create(float duration, float sx, float sy, float sz);

    ScaleBy* clone() const override;
    // The reciprocal factors.
    ScaleBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    ScaleBy() = default;
};

} // namespace kiln
