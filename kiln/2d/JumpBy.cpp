/*
 * Computes each position as the start plus the straight part of the move plus a parabola. Moves
 * made by others between two updates are added to the start, so they are kept.
 */
#include "2d/JumpBy.h"

#include <cmath>
#include <new>

#include "2d/Node.h"
#include "base/Log.h"

namespace kiln {

JumpBy* JumpBy::create(float duration, const Vec2& position, float height, int jumps)
{
    return autoreleaseIfInitialised(new (std::nothrow) JumpBy(), [=, &position](JumpBy* action) {
        return action->initWithDuration(duration, position, height, jumps);
    });
}

bool JumpBy::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    if (jumps < 0)
    {
        log("JumpBy: number of jumps %d is negative", jumps);
        return false;
    }
    ActionInterval::initWithDuration(duration);
    _delta = position;
    _height = height;
    _jumps = jumps;
    return true;
}

JumpBy* JumpBy::clone() const
{
    return JumpBy::create(_duration, _delta, _height, _jumps);
}

// Only the distance is negated; the height stays, so the way back also jumps upwards.
JumpBy* JumpBy::reverse() const
{
    return JumpBy::create(_duration, -_delta, _height, _jumps);
}

void JumpBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _previousPos = _startPosition = target->getPosition();
}

void JumpBy::update(float time)
{
    if (!_target)
        return;
    // With 2 jumps at time 0.25 the fraction is 0.5 and the lift height * 4 * 0.5 * 0.5, the full
    // height. At time 1 it is 0, so the node lands without lift.
    const float fraction = std::fmod(time * _jumps, 1.0f);
    float y = _height * 4 * fraction * (1 - fraction);
    y += _delta.y * time;
    const float x = _delta.x * time;

    const Vec2 currentPos = _target->getPosition();
    _startPosition = _startPosition + (currentPos - _previousPos);
    const Vec2 newPos = _startPosition + Vec2(x, y);
    _target->setPosition(newPos);
    _previousPos = newPos;
}

} // namespace kiln
