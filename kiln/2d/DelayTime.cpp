/*
 * Fills time: update is empty, so only the inherited duration counts, and a wait reversed is
 * simply another wait of equal length.
 */
#include "2d/DelayTime.h"

#include <new>

namespace kiln {

DelayTime* DelayTime::create(float duration)
{
    return autoreleaseIfInitialised(new (std::nothrow) DelayTime(),
                                    [duration](DelayTime* action) { return action->initWithDuration(duration); });
}

DelayTime* DelayTime::clone() const
{
    return DelayTime::create(_duration);
}

DelayTime* DelayTime::reverse() const
{
    return DelayTime::create(_duration);
}

void DelayTime::update(float)
{
}

} // namespace kiln
