#pragma once

#include "math/Vec3.h"

namespace kiln {

// Axis-aligned bounding box: its minimum and maximum corners.
class AABB
{
public:
    constexpr AABB() = default;
    constexpr AABB(const Vec3& min, const Vec3& max) : _min(min), _max(max) {}

    Vec3 _min;
    Vec3 _max;
};

} // namespace kiln
