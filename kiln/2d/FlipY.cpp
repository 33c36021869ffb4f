/*
 * Hands a fixed flag to the sprite on update; the reverse carries the opposite flag, whatever the
 * sprite's state was before.
 */
#include "2d/FlipY.h"

#include <new>

#include "2d/Sprite.h"

namespace kiln {

FlipY* FlipY::create(bool flip)
{
    return autoreleaseIfInitialised(new (std::nothrow) FlipY(),
                                    [flip](FlipY* action) { return action->initWithFlipY(flip); });
}

bool FlipY::initWithFlipY(bool flip)
{
    _flipY = flip;
    return true;
}

FlipY* FlipY::clone() const
{
    return FlipY::create(_flipY);
}

FlipY* FlipY::reverse() const
{
    return FlipY::create(!_flipY);
}

void FlipY::update(float)
{
    // A null target fails the cast as well, so this one test covers both cases.
    if (auto* sprite = dynamic_cast<Sprite*>(_target))
        sprite->setFlippedY(_flipY);
}

} // namespace kiln
