#pragma once

#include "math/Vec2.h"

namespace kiln {

// Width and height in points.
class Size
{
public:
    float width;
    float height;

    constexpr Size() : width(0.0f), height(0.0f) {}
    constexpr Size(float w, float h) : width(w), height(h) {}
    // x as the width, y as the height.
    constexpr explicit Size(const Vec2& point) : width(point.x), height(point.y) {}
    constexpr Size(const Size& other) = default;
    Size& operator=(const Size& other) = default;
    Size& operator=(const Vec2& point);

    void setSize(float w, float h);

    constexpr Size operator+(const Size& right) const { return Size(width + right.width, height + right.height); }
    constexpr Size operator-(const Size& right) const { return Size(width - right.width, height - right.height); }
    constexpr Size operator*(float a) const { return Size(width * a, height * a); }
    // No check of the divisor: a zero gives infinities or NaNs.
    constexpr Size operator/(float a) const { return Size(width / a, height / a); }

    // |difference| < MATH_EPSILON in both.
    bool equals(const Size& target) const;

    static const Size ZERO;
};

inline constexpr Size Size::ZERO{0.0f, 0.0f};

} // namespace kiln
