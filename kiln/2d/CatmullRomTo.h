#pragma once

#include "2d/CardinalSplineTo.h"

namespace kiln {

// A cardinal spline of tension 0.5 through absolute points.
class CatmullRomTo : public CardinalSplineTo
{
public:
    static CatmullRomTo* create(float duration, PointArray* points);

    CatmullRomTo* clone() const override;
    CatmullRomTo* reverse() const override;

    // Always true.
    bool initWithDuration(float duration, PointArray* points);

protected:
    CatmullRomTo() = default;
};

} // namespace kiln
