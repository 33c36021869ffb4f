/*
 * Implements 2D vector arithmetic, rotation and line tests on plain floats. The line tests share
 * one cross product: it first decides whether two directions are parallel, then gives either the
 * crossing parameters or the offset between the lines. The segment tests add range checks to those
 * results, and collinear segments are reduced to one overlap test per axis. Parallel checks
 * compare with exactly 0, without a tolerance.
 */
#include "math/Vec2.h"

#include <algorithm>
#include <cmath>

namespace kiln {

Vec2::Vec2(const float* array)
{
    set(array);
}

void Vec2::set(float xx, float yy)
{
    x = xx;
    y = yy;
}

void Vec2::set(const float* array)
{
    x = array[0];
    y = array[1];
}

void Vec2::set(const Vec2& v)
{
    x = v.x;
    y = v.y;
}

void Vec2::set(const Vec2& p1, const Vec2& p2)
{
    x = p2.x - p1.x;
    y = p2.y - p1.y;
}

void Vec2::add(const Vec2& v)
{
    x += v.x;
    y += v.y;
}

void Vec2::add(const Vec2& v1, const Vec2& v2, Vec2* dst)
{
    // Each component depends only on its own axis, so dst may be either operand.
    dst->x = v1.x + v2.x;
    dst->y = v1.y + v2.y;
}

void Vec2::subtract(const Vec2& v)
{
    x -= v.x;
    y -= v.y;
}

void Vec2::subtract(const Vec2& v1, const Vec2& v2, Vec2* dst)
{
    dst->x = v1.x - v2.x;
    dst->y = v1.y - v2.y;
}

float Vec2::dot(const Vec2& v) const
{
    return x * v.x + y * v.y;
}

float Vec2::dot(const Vec2& v1, const Vec2& v2)
{
    return v1.x * v2.x + v1.y * v2.y;
}

void Vec2::clamp(const Vec2& min, const Vec2& max)
{
    if (x < min.x)
        x = min.x;
    if (x > max.x)
        x = max.x;
    if (y < min.y)
        y = min.y;
    if (y > max.y)
        y = max.y;
}

void Vec2::clamp(const Vec2& v, const Vec2& min, const Vec2& max, Vec2* dst)
{
    *dst = v;
    // min and max are read after dst has been written, so dst may be v but must not be either
    // bound.
    dst->clamp(min, max);
}

float Vec2::distance(const Vec2& v) const
{
    return std::sqrt(distanceSquared(v));
}

float Vec2::distanceSquared(const Vec2& v) const
{
    float dx = v.x - x;
    float dy = v.y - y;
    return dx * dx + dy * dy;
}

float Vec2::length() const
{
    return std::sqrt(x * x + y * y);
}

float Vec2::lengthSquared() const
{
    return x * x + y * y;
}

void Vec2::normalize()
{
    float n = x * x + y * y;
    if (n == 1.0f)
        return;
    n = std::sqrt(n);
    // Guards the division below. Very short vectors end here too: a component of 1e-23 squares to
    // 1e-46, which rounds to 0 in a float.
    if (n < MATH_TOLERANCE)
        return;
    n = 1.0f / n;
    x *= n;
    y *= n;
}

Vec2 Vec2::getNormalized() const
{
    Vec2 v(*this);
    v.normalize();
    return v;
}

float Vec2::angle(const Vec2& v1, const Vec2& v2)
{
    float cross = std::fabs(v1.x * v2.y - v1.y * v2.x);
    // With a zero vector both the cross and dot products are 0, and the small term makes the
    // result about pi/2.
    return std::atan2(cross + MATH_FLOAT_SMALL, dot(v1, v2));
}

bool Vec2::equals(const Vec2& v) const
{
    // MATH_EPSILON is the float spacing just above 1, so for components of magnitude 1 or more
    // this amounts to exact equality.
    return std::fabs(x - v.x) < MATH_EPSILON && std::fabs(y - v.y) < MATH_EPSILON;
}

bool Vec2::fuzzyEquals(const Vec2& v, float variance) const
{
    return x - variance <= v.x && v.x <= x + variance && y - variance <= v.y && v.y <= y + variance;
}

float Vec2::getAngle(const Vec2& other) const
{
    Vec2 p = getNormalized();
    Vec2 q = other.getNormalized();
    // atan2 of cross and dot keeps the sign: from (1, 0) to (0, 1) gives +pi/2, and the reverse
    // gives -pi/2.
    float theta = std::atan2(p.x * q.y - p.y * q.x, p.x * q.x + p.y * q.y);
    if (std::fabs(theta) < MATH_EPSILON)
        return 0.0f;
    return theta;
}

void Vec2::rotate(const Vec2& point, float angle)
{
    double c = std::cos(static_cast<double>(angle));
    double s = std::sin(static_cast<double>(angle));
    if (point.x == 0.0f && point.y == 0.0f)
    {
        // The old x is saved because the y line still needs it after x is overwritten.
        double tx = x;
        x = static_cast<float>(c * tx - s * y);
        y = static_cast<float>(s * tx + c * y);
    }
    else
    {
        // Rotating (2, 1) about (1, 1) by pi/2 gives the offset (1, 0), which turns to (0, 1), so
        // the result is (1, 2).
        float tx = x - point.x;
        float ty = y - point.y;
        x = static_cast<float>(point.x + c * tx - s * ty);
        y = static_cast<float>(point.y + s * tx + c * ty);
    }
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const
{
    float c = std::cos(angle);
    float s = std::sin(angle);
    float tx = x - pivot.x;
    float ty = y - pivot.y;
    return Vec2(pivot.x + (tx * c - ty * s), pivot.y + (tx * s + ty * c));
}

float crossProduct2Vector(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    return (B.x - A.x) * (D.y - C.y) - (D.x - C.x) * (B.y - A.y);
}

namespace {

bool isDegenerateLine(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    // A line through two identical points has no direction; its cross product is 0 with everything
    // and would pass for parallel.
    return (A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y);
}

} // namespace

bool Vec2::isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* s,
                           float* t)
{
    if (isDegenerateLine(A, B, C, D))
        return false;
    const float denom = crossProduct2Vector(A, B, C, D);
    if (denom == 0.0f)
        return false;
    // Crossing the line equation with D - C removes t and leaves s. For A(0, 0), B(2, 0), C(1,
    // -1), D(1, 3), denom is 8, s = 4 / 8 = 0.5 and t = 2 / 8 = 0.25, so the point is (1, 0). On a
    // false return neither output is written.
    if (s != nullptr)
        *s = crossProduct2Vector(C, D, C, A) / denom;
    if (t != nullptr)
        *t = crossProduct2Vector(A, B, C, A) / denom;
    return true;
}

bool Vec2::isLineParallel(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    if (isDegenerateLine(A, B, C, D))
        return false;
    if (crossProduct2Vector(A, B, C, D) != 0.0f)
        return false;
    // The directions agree, so the offset from C to A decides: a nonzero cross product with both
    // directions means separate lines. isLineOverlap tests the exact opposite.
    return crossProduct2Vector(C, D, C, A) != 0.0f && crossProduct2Vector(A, B, C, A) != 0.0f;
}

bool Vec2::isLineOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    if (isDegenerateLine(A, B, C, D))
        return false;
    if (crossProduct2Vector(A, B, C, D) != 0.0f)
        return false;
    return crossProduct2Vector(C, D, C, A) == 0.0f || crossProduct2Vector(A, B, C, A) == 0.0f;
}

bool Vec2::isSegmentIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    float s = 0.0f;
    float t = 0.0f;
    // Collinear segments return false here even when they share points; isSegmentOverlap covers
    // those.
    return isLineIntersect(A, B, C, D, &s, &t) && s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

bool Vec2::isSegmentOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, Vec2* s,
                            Vec2* e)
{
    // Overlap on both axes proves contact only for segments on one line; two parallel diagonals
    // can overlap in x and y without meeting.
    if (!isLineOverlap(A, B, C, D))
        return false;
    // Callers that only ask whether the segments overlap may pass no outputs.
    Vec2 start;
    Vec2 end;
    if (s == nullptr)
        s = &start;
    if (e == nullptr)
        e = &end;
    return isOneDimensionSegmentOverlap(A.x, B.x, C.x, D.x, &s->x, &e->x) &&
           isOneDimensionSegmentOverlap(A.y, B.y, C.y, D.y, &s->y, &e->y);
}

Vec2 Vec2::getIntersectPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    float s = 0.0f;
    float t = 0.0f;
    // ZERO may also be a real crossing at the origin; isLineIntersect tells the two apart.
    if (!isLineIntersect(A, B, C, D, &s, &t))
        return Vec2::ZERO;
    return Vec2(A.x + s * (B.x - A.x), A.y + s * (B.y - A.y));
}

bool isOneDimensionSegmentOverlap(float A, float B, float C, float D, float* s, float* e)
{
    // Sorting lets the ends of each segment come in either order.
    const float ABmin = std::min(A, B);
    const float ABmax = std::max(A, B);
    const float CDmin = std::min(C, D);
    const float CDmax = std::max(C, D);

    if (CDmin > ABmax || ABmin > CDmax)
        return false;

    float start;
    float end;
    if (ABmin >= CDmin && ABmin <= CDmax)
    {
        start = ABmin;
        end = std::min(CDmax, ABmax);
    }
    else if (ABmax >= CDmin && ABmax <= CDmax)
    {
        start = CDmin;
        end = ABmax;
    }
    else
    {
        // Neither end of AB lies within CD, so AB encloses it: [1, 5] and [3, 4] share [3, 4].
        start = CDmin;
        end = CDmax;
    }
    if (s != nullptr)
        *s = start;
    if (e != nullptr)
        *e = end;
    return true;
}

} // namespace kiln
