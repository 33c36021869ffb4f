/*
 * Builds Catmull-Rom moves as cardinal splines with the tension fixed at 0.5; beyond creation,
 * copying and reversal, the motion is all inherited.
 */
#include "2d/CatmullRomBy.h"

#include <new>

#include "2d/PointArray.h"

namespace kiln {

CatmullRomBy* CatmullRomBy::create(float duration, PointArray* points)
{
    return autoreleaseIfInitialised(new (std::nothrow) CatmullRomBy(),
                                    [=](CatmullRomBy* spline) { return spline->initWithDuration(duration, points); });
}

bool CatmullRomBy::initWithDuration(float duration, PointArray* points)
{
    return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

CatmullRomBy* CatmullRomBy::clone() const
{
    // A null list stays null, which gives a copy that runs its time without moving the node.
    return CatmullRomBy::create(_duration, _points ? _points->clone() : nullptr);
}

CatmullRomBy* CatmullRomBy::reverse() const
{
    return CatmullRomBy::create(_duration, reversedRelativePoints());
}

} // namespace kiln
