/*
 * Hides its node when update is called, whatever the progress passed in, and does nothing without
 * a target; its reverse is a Show.
 */
#include "2d/Hide.h"

#include <new>

#include "2d/Node.h"
#include "2d/Show.h"

namespace kiln {

Hide* Hide::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) Hide(), [](Hide*) { return true; });
}

Hide* Hide::clone() const
{
    return Hide::create();
}

ActionInstant* Hide::reverse() const
{
    return Show::create();
}

void Hide::update(float)
{
    if (_target)
        _target->setVisible(false);
}

} // namespace kiln
