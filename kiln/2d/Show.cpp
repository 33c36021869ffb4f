/*
 * Makes the target visible on update, whatever the progress, and offers Hide as its reverse;
 * without a target it does nothing.
 */
#include "2d/Show.h"

#include <new>

#include "2d/Hide.h"
#include "2d/Node.h"

namespace kiln {

Show* Show::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) Show(), [](Show*) { return true; });
}

Show* Show::clone() const
{
    return Show::create();
}

ActionInstant* Show::reverse() const
{
    return Hide::create();
}

void Show::update(float)
{
    if (_target)
        _target->setVisible(true);
}

} // namespace kiln
