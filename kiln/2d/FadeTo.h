#pragma once

#include <cstdint>

#include "2d/ActionInterval.h"

namespace kiln {

// Fades its node to an opacity over its duration.
class FadeTo : public ActionInterval
{
public:
    static FadeTo* create(float duration, uint8_t opacity);

    FadeTo* clone() const override;
    // A fade to a level has no opposite: null.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, uint8_t opacity);

protected:
    FadeTo() = default;

    // A fade in or out that reverses another reads where that one started.
    friend class FadeIn;
    friend class FadeOut;

    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
};

} // namespace kiln
