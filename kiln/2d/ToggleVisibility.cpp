/*
 * Flips the visible flag of the target node each time update runs, whatever time is passed in;
 * without a target it does nothing.
 */
#include "2d/ToggleVisibility.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

ToggleVisibility* ToggleVisibility::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) ToggleVisibility(), [](ToggleVisibility*) { return true; });
}

ToggleVisibility* ToggleVisibility::clone() const
{
    return ToggleVisibility::create();
}

// A second flip undoes the first, so the reverse is simply another toggle.
ActionInstant* ToggleVisibility::reverse() const
{
    return ToggleVisibility::create();
}

void ToggleVisibility::update(float)
{
    if (_target)
        _target->setVisible(!_target->isVisible());
}

} // namespace kiln
