/*
 * Stores a position at creation and writes it to the target node in update(), which ignores the
 * time it is given and does nothing without a target.
 */
#include "2d/Place.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

Place* Place::create(const Vec2& pos)
{
    return autoreleaseIfInitialised(new (std::nothrow) Place(),
                                    [&pos](Place* action) { return action->initWithPosition(pos); });
}

bool Place::initWithPosition(const Vec2& pos)
{
    _position = pos;
    return true;
}

Place* Place::clone() const
{
    return Place::create(_position);
}

Place* Place::reverse() const
{
    return clone();
}

void Place::update(float)
{
    if (_target)
        _target->setPosition(_position);
}

} // namespace kiln
