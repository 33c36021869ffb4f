#pragma once

#include <cstdint>

#include "2d/ActionInterval.h"
#include "base/Types.h"

namespace kiln {

// Tints its node to a colour over its duration.
class TintTo : public ActionInterval
{
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);
    static TintTo* create(float duration, const Color3B& color);

    TintTo* clone() const override;
    // A tint to a colour has no opposite: null.
    TintTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);

protected:
    TintTo() = default;

    Color3B _to;
    Color3B _from;
};

} // namespace kiln
