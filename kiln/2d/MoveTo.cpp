/*
 * Reaches an end position by turning it into a distance when the action starts; the updates
 * inherited from MoveBy then do the moving. A clone copies the end position, not the distance.
 */
#include "2d/MoveTo.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

MoveTo* MoveTo::create(float duration, const Vec2& position)
{
    return create(duration, Vec3(position.x, position.y, 0.0f));
}

MoveTo* MoveTo::create(float duration, const Vec3& position)
{
    return autoreleaseIfInitialised(new (std::nothrow) MoveTo(), [duration, &position](MoveTo* action) {
        return action->initWithDuration(duration, position);
    });
}

bool MoveTo::initWithDuration(float duration, const Vec2& position)
{
    return initWithDuration(duration, Vec3(position.x, position.y, 0.0f));
}

bool MoveTo::initWithDuration(float duration, const Vec3& position)
{
    ActionInterval::initWithDuration(duration);
    _endPosition = position;
    return true;
}

MoveTo* MoveTo::clone() const
{
    return MoveTo::create(_duration, _endPosition);
}

MoveTo* MoveTo::reverse() const
{
    return nullptr;
}

void MoveTo::startWithTarget(Node* target)
{
    MoveBy::startWithTarget(target);
    // Worked out at each start, so it fits wherever the node stands then: from (2, 3, 0) to (10,
    // 3, 5) the distance is (8, 0, 5).
    _positionDelta = _endPosition - target->getPosition3D();
}

} // namespace kiln
