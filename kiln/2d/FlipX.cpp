/*
 * Hands a fixed flag to the sprite on update; the reverse carries the opposite flag, whatever the
 * sprite's state was before.
 */
#include "2d/FlipX.h"

#include <new>

#include "2d/Sprite.h"

namespace kiln {

FlipX* FlipX::create(bool flip)
{
    return autoreleaseIfInitialised(new (std::nothrow) FlipX(),
                                    [flip](FlipX* action) { return action->initWithFlipX(flip); });
}

bool FlipX::initWithFlipX(bool flip)
{
    _flipX = flip;
    return true;
}

FlipX* FlipX::clone() const
{
    return FlipX::create(_flipX);
}

FlipX* FlipX::reverse() const
{
    return FlipX::create(!_flipX);
}

void FlipX::update(float)
{
    // The cast also gives null for a null target, so no separate check is needed.
    if (auto* sprite = dynamic_cast<Sprite*>(_target))
        sprite->setFlippedX(_flipX);
}

} // namespace kiln
