/*
 * Reuses the update of ScaleTo and changes only the deltas, so the stored end scales act as
 * factors on the node's scale at the start.
 */
#include "2d/ScaleBy.h"

#include <new>

namespace kiln {

ScaleBy* ScaleBy::create(float duration, float s)
{
    return autoreleaseIfInitialised(new (std::nothrow) ScaleBy(),
                                    [=](ScaleBy* action) { return action->initWithDuration(duration, s); });
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy)
{
    // The Z factor becomes 1 in ScaleTo's init, which here leaves Z as it is.
    return autoreleaseIfInitialised(new (std::nothrow) ScaleBy(),
                                    [=](ScaleBy* action) { return action->initWithDuration(duration, sx, sy); });
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy, float sz)
{
    return autoreleaseIfInitialised(new (std::nothrow) ScaleBy(),
                                    [=](ScaleBy* action) { return action->initWithDuration(duration, sx, sy, sz); });
}

ScaleBy* ScaleBy::clone() const
{
    return ScaleBy::create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleBy* ScaleBy::reverse() const
{
    // After a factor of 3 has taken 2 to 6, the factor 1/3 takes 6 back to 2.
    return ScaleBy::create(_duration, 1.0f / _endScaleX, 1.0f / _endScaleY, 1.0f / _endScaleZ);
}

void ScaleBy::startWithTarget(Node* target)
{
    // Must come first: it records the start scales, and its own deltas are replaced below. Start 2
    // and factor 3 give a delta of 4, ending at 6.
    ScaleTo::startWithTarget(target);
    _deltaX = _startScaleX * _endScaleX - _startScaleX;
    _deltaY = _startScaleY * _endScaleY - _startScaleY;
    _deltaZ = _startScaleZ * _endScaleZ - _startScaleZ;
}

} // namespace kiln
