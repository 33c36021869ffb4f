/*
 * Runs as a JumpBy whose distance is only known once the node is: until startWithTarget the end
 * position is stored and the distance stays unset. A clone therefore copies the end position, not
 * the distance.
 */
#include "2d/JumpTo.h"

#include <new>

#include "base/Log.h"

namespace kiln {

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps)
{
    return autoreleaseIfInitialised(new (std::nothrow) JumpTo(), [=, &position](JumpTo* action) {
        return action->initWithDuration(duration, position, height, jumps);
    });
}

bool JumpTo::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    if (jumps < 0)
    {
        log("JumpTo: number of jumps %d is negative", jumps);
        return false;
    }
    ActionInterval::initWithDuration(duration);
    _endPosition = position;
    _height = height;
    _jumps = jumps;
    return true;
}

JumpTo* JumpTo::clone() const
{
    return JumpTo::create(_duration, _endPosition, _height, _jumps);
}

JumpTo* JumpTo::reverse() const
{
    return nullptr;
}

void JumpTo::startWithTarget(Node* target)
{
    // Goes first because it records the start position used below. From (10, 0) to (50, 20) the
    // distance becomes (40, 20).
    JumpBy::startWithTarget(target);
    _delta = _endPosition - _startPosition;
}

} // namespace kiln
