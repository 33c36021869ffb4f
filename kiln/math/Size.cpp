/*
 * Assigns and compares width and height pairs; equality is a strict tolerance test, so a NaN
 * component never compares equal.
 */
#include "math/Size.h"

#include <cmath>

namespace kiln {

Size& Size::operator=(const Vec2& point)
{
    width = point.x;
    height = point.y;
    return *this;
}

void Size::setSize(float w, float h)
{
    width = w;
    height = h;
}

bool Size::equals(const Size& target) const
{
    return std::fabs(width - target.width) < MATH_EPSILON && std::fabs(height - target.height) < MATH_EPSILON;
}

} // namespace kiln
