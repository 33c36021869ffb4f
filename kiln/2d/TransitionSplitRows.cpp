/*
 * Replaces only the split action; the inherited onEnter still reverses it, switches scenes and
 * finishes.
 */
#include "2d/TransitionSplitRows.h"

#include <new>

#include "2d/SplitRows.h"

namespace kiln {

TransitionSplitRows* TransitionSplitRows::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionSplitRows();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

ActionInterval* TransitionSplitRows::action()
{
    // Half the duration, because the reverse that follows takes the other half.
    return SplitRows::create(_duration / 2, 3);
}

} // namespace kiln
