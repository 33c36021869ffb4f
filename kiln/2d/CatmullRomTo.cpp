/*
 * Builds Catmull-Rom moves through absolute points by fixing the cardinal spline's tension at 0.5;
 * the motion itself is inherited.
 */
#include "2d/CatmullRomTo.h"

#include <new>

#include "2d/PointArray.h"

namespace kiln {

CatmullRomTo* CatmullRomTo::create(float duration, PointArray* points)
{
    return autoreleaseIfInitialised(new (std::nothrow) CatmullRomTo(),
                                    [=](CatmullRomTo* spline) { return spline->initWithDuration(duration, points); });
}

bool CatmullRomTo::initWithDuration(float duration, PointArray* points)
{
    return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

CatmullRomTo* CatmullRomTo::clone() const
{
    return CatmullRomTo::create(_duration, _points ? _points->clone() : nullptr);
}

CatmullRomTo* CatmullRomTo::reverse() const
{
    // Absolute points hold whichever way they are travelled, so turning their order round is
    // enough; a null list stays null.
    return CatmullRomTo::create(_duration, _points ? _points->reverse() : nullptr);
}

} // namespace kiln
