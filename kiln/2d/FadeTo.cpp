/*
 * Blends linearly between the opacity found on the node at the start and the goal given at
 * creation.
 */
#include "2d/FadeTo.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    return autoreleaseIfInitialised(new (std::nothrow) FadeTo(),
                                    [=](FadeTo* action) { return action->initWithDuration(duration, opacity); });
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity)
{
    ActionInterval::initWithDuration(duration);
    _toOpacity = opacity;
    return true;
}

FadeTo* FadeTo::clone() const
{
    return FadeTo::create(_duration, _toOpacity);
}

FadeTo* FadeTo::reverse() const
{
    return nullptr;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Taken at the start, not at creation, so the fade continues from whatever earlier actions
    // left on the node.
    if (target)
        _fromOpacity = target->getOpacity();
}

void FadeTo::update(float time)
{
    if (!_target)
        return;
    // Truncated toward zero, then cut to 8 bits: a progress beyond 0..1 (an
    // overshooting ease) wraps round.
    const float opacity = _fromOpacity + static_cast<float>(_toOpacity - _fromOpacity) * time;
    // From 0 to 255, progress 0.5 gives 127.5, set as 127; progress 1.1 gives 280, set as 24.
    _target->setOpacity(static_cast<uint8_t>(static_cast<int>(opacity)));
}

} // namespace kiln
