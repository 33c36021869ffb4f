#pragma once

#include "2d/CardinalSplineBy.h"

namespace kiln {

// A cardinal spline of tension 0.5 through points relative to where the
// node starts.
class CatmullRomBy : public CardinalSplineBy
{
public:
    static CatmullRomBy* create(float duration, PointArray* points);

    CatmullRomBy* clone() const override;
    // The same curve travelled back from its end to where it began.
    CatmullRomBy* reverse() const override;

    // Always true.
    bool initWithDuration(float duration, PointArray* points);

protected:
    CatmullRomBy() = default;
};

} // namespace kiln
