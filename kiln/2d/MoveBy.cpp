/*
 * Places a node at its start position plus the distance times the fraction passed to the update,
 * rather than adding up steps. Starting the action records the node's position, which the updates
 * build on. Distances given in 2D get z = 0.
 */
#include "2d/MoveBy.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition)
{
    return create(duration, Vec3(deltaPosition.x, deltaPosition.y, 0.0f));
}

MoveBy* MoveBy::create(float duration, const Vec3& deltaPosition)
{
    return autoreleaseIfInitialised(new (std::nothrow) MoveBy(), [duration, &deltaPosition](MoveBy* action) {
        return action->initWithDuration(duration, deltaPosition);
    });
}

bool MoveBy::initWithDuration(float duration, const Vec2& deltaPosition)
{
    return initWithDuration(duration, Vec3(deltaPosition.x, deltaPosition.y, 0.0f));
}

bool MoveBy::initWithDuration(float duration, const Vec3& deltaPosition)
{
    ActionInterval::initWithDuration(duration);
    _positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    return MoveBy::create(_duration, _positionDelta);
}

MoveBy* MoveBy::reverse() const
{
    return MoveBy::create(_duration, -_positionDelta);
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _previousPosition = _startPosition = target->getPosition3D();
}

void MoveBy::update(float time)
{
    if (!_target)
        return;
    const Vec3 currentPosition = _target->getPosition3D();
    // Whatever moved the node since the last update is added to the start. From x = 10 with a
    // distance of 100, time 0.5 gives 60; if other code then shifts the node to 65, the start
    // becomes 15 and time 0.6 gives 75.
    _startPosition = _startPosition + (currentPosition - _previousPosition);
    const Vec3 newPosition = _startPosition + _positionDelta * time;
    _target->setPosition3D(newPosition);
    _previousPosition = newPosition;
}

} // namespace kiln
