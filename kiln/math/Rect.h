#pragma once

#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

// Origin and size in points. Sizes may be negative; only unionWithRect
// takes that into account.
class Rect
{
public:
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : origin(x, y), size(width, height) {}
    constexpr Rect(const Vec2& pos, const Size& dimension) : origin(pos), size(dimension) {}
    constexpr Rect(const Rect& other) = default;
    Rect& operator=(const Rect& other) = default;

    void setRect(float x, float y, float width, float height);

    float getMinX() const;
    float getMidX() const;
    float getMaxX() const;
    float getMinY() const;
    float getMidY() const;
    float getMaxY() const;

    bool equals(const Rect& rect) const;
    // Edges included.
    bool containsPoint(const Vec2& point) const;
    // Rectangles that only touch intersect.
    bool intersectsRect(const Rect& rect) const;
    bool intersectsCircle(const Vec2& center, float radius) const;
    // In place, the bounding box of both; assumes non-negative sizes.
    void merge(const Rect& rect);
    // The bounding box of both, negative sizes included.
    Rect unionWithRect(const Rect& rect) const;

    static const Rect ZERO;
};

inline constexpr Rect Rect::ZERO{0.0f, 0.0f, 0.0f, 0.0f};

} // namespace kiln
