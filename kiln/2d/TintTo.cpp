/*
 * Moves a node's colour in a straight line from the one it has in startWithTarget to a fixed one,
 * recomputing each channel from both ends on every update.
 */
#include "2d/TintTo.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

namespace {

uint8_t channelAt(uint8_t from, uint8_t to, float time)
{
    // The difference is taken in int, so it may be negative: from 200 to 100 at time 0.25 gives
    // 175. Fractions are dropped, so 11.5 becomes 11.
    return static_cast<uint8_t>(static_cast<int>(from + static_cast<float>(to - from) * time));
}

} // namespace

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    return autoreleaseIfInitialised(new (std::nothrow) TintTo(), [=](TintTo* action) {
        return action->initWithDuration(duration, red, green, blue);
    });
}

TintTo* TintTo::create(float duration, const Color3B& color)
{
    return create(duration, color.r, color.g, color.b);
}

bool TintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    ActionInterval::initWithDuration(duration);
    _to = Color3B(red, green, blue);
    return true;
}

TintTo* TintTo::clone() const
{
    // Only the goal is passed on; the copy reads its own starting colour when it starts.
    return TintTo::create(_duration, _to.r, _to.g, _to.b);
}

TintTo* TintTo::reverse() const
{
    return nullptr;
}

void TintTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target)
        _from = target->getColor();
}

void TintTo::update(float time)
{
    if (!_target)
        return;
    _target->setColor(
        Color3B(channelAt(_from.r, _to.r, time), channelAt(_from.g, _to.g, time), channelAt(_from.b, _to.b, time)));
}

} // namespace kiln
