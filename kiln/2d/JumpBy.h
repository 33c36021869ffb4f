#pragma once

#include "2d/ActionInterval.h"
#include "math/Vec2.h"

namespace kiln {

// Moves its node by a distance in a number of parabolic jumps whose tops lie
// a height above the straight line; with no jumps the move is straight.
// Jumps stack with other moves, as moves do.
class JumpBy : public ActionInterval
{
public:
    // Null for a negative number of jumps.
    static JumpBy* create(float duration, const Vec2& position, float height, int jumps);

    JumpBy* clone() const override;
    JumpBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    // False for a negative number of jumps, storing nothing.
    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

protected:
    JumpBy() = default;

    Vec2 _startPosition;
    Vec2 _delta;
    float _height = 0.0f;
    int _jumps = 0;
    Vec2 _previousPos;
};

} // namespace kiln
