#pragma once

#include "2d/JumpBy.h"

namespace kiln {

// Jumps its node to a position.
class JumpTo : public JumpBy
{
public:
    // Null for a negative number of jumps.
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);

    JumpTo* clone() const override;
    // A jump to a place has no opposite: null.
    JumpTo* reverse() const override;
    void startWithTarget(Node* target) override;

    // False for a negative number of jumps, storing nothing.
    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

protected:
    JumpTo() = default;

    Vec2 _endPosition;
};

} // namespace kiln
