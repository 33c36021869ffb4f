/*
 * Answers geometric questions about an axis-aligned rectangle kept as an origin corner and a size.
 * The edge getters derive the bounds from those fields on each call, and containment, rectangle
 * overlap and merge build on them. They treat the origin as the minimum corner, which holds while
 * sizes are non-negative; unionWithRect sorts the edges itself instead.
 */
#include "math/Rect.h"

#include <algorithm>
#include <cmath>

namespace kiln {

void Rect::setRect(float x, float y, float width, float height)
{
    origin.x = x;
    origin.y = y;
    size.width = width;
    size.height = height;
}

float Rect::getMinX() const
{
    return origin.x;
}

float Rect::getMidX() const
{
    return origin.x + size.width * 0.5f;
}

float Rect::getMaxX() const
{
    return origin.x + size.width;
}

float Rect::getMinY() const
{
    return origin.y;
}

float Rect::getMidY() const
{
    return origin.y + size.height * 0.5f;
}

float Rect::getMaxY() const
{
    return origin.y + size.height;
}

bool Rect::equals(const Rect& rect) const
{
    return origin.equals(rect.origin) && size.equals(rect.size);
}

bool Rect::containsPoint(const Vec2& point) const
{
    return point.x >= getMinX() && point.x <= getMaxX() && point.y >= getMinY() && point.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& rect) const
{
    // Two rectangles miss each other when one ends before the other begins on either axis; overlap
    // is the negation of that.
    return !(getMaxX() < rect.getMinX() || rect.getMaxX() < getMinX() || getMaxY() < rect.getMinY() ||
             rect.getMaxY() < getMinY());
}

bool Rect::intersectsCircle(const Vec2& center, float radius) const
{
    const float halfWidth = size.width * 0.5f;
    const float halfHeight = size.height * 0.5f;
    const Vec2 rectangleCenter(origin.x + halfWidth, origin.y + halfHeight);

    const float dx = std::fabs(center.x - rectangleCenter.x);
    if (dx > halfWidth + radius)
        return false;
    const float dy = std::fabs(center.y - rectangleCenter.y);
    if (dy > halfHeight + radius)
        return false;

    // The centre lies within the rectangle's span on one axis, so the distance checks above
    // already settle it.
    if (halfWidth >= dx || halfHeight >= dy)
        return true;

    // Only a corner can be nearest now. For Rect(0, 0, 4, 2) and a circle at (5, 3) of radius 2,
    // the corner offset is (1, 1), and 4 >= 2 means they meet.
    const float cornerX = dx - halfWidth;
    const float cornerY = dy - halfHeight;
    return radius * radius >= cornerX * cornerX + cornerY * cornerY;
}

void Rect::merge(const Rect& rect)
{
    // Read all four edges before setRect overwrites the fields they come from.
    const float minX = std::min(getMinX(), rect.getMinX());
    const float minY = std::min(getMinY(), rect.getMinY());
    const float maxX = std::max(getMaxX(), rect.getMaxX());
    const float maxY = std::max(getMaxY(), rect.getMaxY());
    setRect(minX, minY, maxX - minX, maxY - minY);
}

Rect Rect::unionWithRect(const Rect& rect) const
{
    // A width of -4 at x = 10 spans 6 to 10, so each pair of edges is sorted first.
    const float thisLeft = std::min(origin.x, origin.x + size.width);
    const float thisRight = std::max(origin.x, origin.x + size.width);
    const float thisBottom = std::min(origin.y, origin.y + size.height);
    const float thisTop = std::max(origin.y, origin.y + size.height);

    const float otherLeft = std::min(rect.origin.x, rect.origin.x + rect.size.width);
    const float otherRight = std::max(rect.origin.x, rect.origin.x + rect.size.width);
    const float otherBottom = std::min(rect.origin.y, rect.origin.y + rect.size.height);
    const float otherTop = std::max(rect.origin.y, rect.origin.y + rect.size.height);

    const float left = std::min(thisLeft, otherLeft);
    const float right = std::max(thisRight, otherRight);
    const float bottom = std::min(thisBottom, otherBottom);
    const float top = std::max(thisTop, otherTop);
    return Rect(left, bottom, right - left, top - bottom);
}

} // namespace kiln
