#pragma once

#include "2d/ActionInterval.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace kiln {

// Moves its node by a distance over its duration, in three dimensions.
// Moves stack: a change that something else makes to the position while it
// runs stays in effect.
class MoveBy : public ActionInterval
{
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    static MoveBy* create(float duration, const Vec3& deltaPosition);

    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, const Vec2& deltaPosition);
    bool initWithDuration(float duration, const Vec3& deltaPosition);

protected:
    MoveBy() = default;

    Vec3 _positionDelta;
    Vec3 _startPosition;
    // Where the last update put the node.
    Vec3 _previousPosition;
};

} // namespace kiln
