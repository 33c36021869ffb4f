#pragma once

#include <cstdarg>

#include "2d/Action.h"
#include "2d/ExtraAction.h"
#include "base/Log.h"

namespace kiln {
namespace actionpairing {

// Folds a null-terminated list of actions into nested pairs, left to right,
// with Composite::createWithTwoActions; a lone action is paired with an
// ExtraAction so the result is always a Composite.
template <class Composite>
Composite* pairActions(const char* name, FiniteTimeAction* action1, va_list args)
{
    if (!action1)
    {
        log("%s: no first action given", name);
        return nullptr;
    }
    FiniteTimeAction* built = action1;
    bool onlyOne = true;
    while (FiniteTimeAction* next = va_arg(args, FiniteTimeAction*))
    {
        built = Composite::createWithTwoActions(built, next);
        onlyOne = false;
    }
    if (onlyOne)
        return Composite::createWithTwoActions(action1, ExtraAction::create());
    return static_cast<Composite*>(built);
}

} // namespace actionpairing
} // namespace kiln
