/*
 * Shifts a node's colour by working out each channel afresh, on every update, from the colour read
 * in startWithTarget, so rounding does not build up.
 */
#include "2d/TintBy.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

namespace {

// The cast to int drops the fraction, the next one wraps: from 200 with delta 100, time 0.5 gives
// 250 and time 1 gives 300 - 256 = 44. Casting an out-of-range float straight to uint8_t would be
// undefined.
uint8_t channelAt(int16_t from, int16_t delta, float time)
{
    return static_cast<uint8_t>(static_cast<int>(from + delta * time));
}

} // namespace

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    return autoreleaseIfInitialised(new (std::nothrow) TintBy(), [=](TintBy* action) {
        return action->initWithDuration(duration, deltaRed, deltaGreen, deltaBlue);
    });
}

bool TintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    ActionInterval::initWithDuration(duration);
    _deltaR = deltaRed;
    _deltaG = deltaGreen;
    _deltaB = deltaBlue;
    return true;
}

TintBy* TintBy::clone() const
{
    return TintBy::create(_duration, _deltaR, _deltaG, _deltaB);
}

TintBy* TintBy::reverse() const
{
    // Run after the original, this undoes even a wrapped channel: 44 - 100 = -56 wraps back to
    // 200.
    return TintBy::create(_duration, static_cast<int16_t>(-_deltaR), static_cast<int16_t>(-_deltaG),
                          static_cast<int16_t>(-_deltaB));
}

void TintBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (!target)
        return;
    const Color3B& color = target->getColor();
    _fromR = color.r;
    _fromG = color.g;
    _fromB = color.b;
}

void TintBy::update(float time)
{
    if (!_target)
        return;
    _target->setColor(Color3B(channelAt(_fromR, _deltaR, time), channelAt(_fromG, _deltaG, time),
                              channelAt(_fromB, _deltaB, time)));
}

} // namespace kiln
