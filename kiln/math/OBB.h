#pragma once

#include "math/Vec3.h"

namespace kiln {

// Oriented bounding box: a centre, three unit axes and the half-extents
// along them. The default box is a point at the origin aligned with the axes.
class OBB
{
public:
    Vec3 _center;
    Vec3 _xAxis = Vec3::UNIT_X;
    Vec3 _yAxis = Vec3::UNIT_Y;
    Vec3 _zAxis = Vec3::UNIT_Z;
    Vec3 _extents;
};

} // namespace kiln
