#pragma once

#include <cstdint>

#include "2d/ActionInterval.h"

namespace kiln {

// Adds signed amounts to its node's colour channels over its duration; a
// channel that leaves 0..255 wraps round in 8 bits.
class TintBy : public ActionInterval
{
public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

    TintBy* clone() const override;
    TintBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

protected:
    TintBy() = default;

    int16_t _deltaR = 0;
    int16_t _deltaG = 0;
    int16_t _deltaB = 0;
    int16_t _fromR = 0;
    int16_t _fromG = 0;
    int16_t _fromB = 0;
};

} // namespace kiln
