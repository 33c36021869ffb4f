/*
 * Clones and reverses by making a fresh instance, since there is no state to carry over, and lets
 * step and update do nothing.
 */
#include "2d/ExtraAction.h"

#include <new>

namespace kiln {

ExtraAction* ExtraAction::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) ExtraAction(), [](ExtraAction*) { return true; });
}

ExtraAction* ExtraAction::clone() const
{
    return ExtraAction::create();
}

ExtraAction* ExtraAction::reverse() const
{
    return ExtraAction::create();
}

void ExtraAction::step(float)
{
}

void ExtraAction::update(float)
{
}

} // namespace kiln
