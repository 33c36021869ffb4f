#pragma once

#include "2d/ActionInterval.h"

namespace kiln {

// Hides and shows its node a number of times over its duration, and gives
// it back its own visibility when it stops.
class Blink : public ActionInterval
{
public:
    // Null for a negative number of blinks.
    static Blink* create(float duration, int blinks);

    Blink* clone() const override;
    // Blinking is its own opposite: the same blinking.
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

    // False for a negative number of blinks, storing nothing.
    bool initWithDuration(float duration, int blinks);

protected:
    Blink() = default;

    int _times = 0;
    bool _originalState = false;
};

} // namespace kiln
