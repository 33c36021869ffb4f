#pragma once

#include "2d/MoveBy.h"

namespace kiln {

// Moves its node to a position; a position given in 2D lies at z = 0.
class MoveTo : public MoveBy
{
public:
    static MoveTo* create(float duration, const Vec2& position);
    static MoveTo* create(float duration, const Vec3& position);

    MoveTo* clone() const override;
    // A move to a place has no opposite: null.
    MoveTo* reverse() const override;
    void startWithTarget(Node* target) override;

    bool initWithDuration(float duration, const Vec2& position);
    bool initWithDuration(float duration, const Vec3& position);

protected:
    MoveTo() = default;

    Vec3 _endPosition;
};

} // namespace kiln
