/*
 * Implements Vec4's out-of-line operations, in which all four components count equally, so w takes
 * part in lengths, distances and dot products. Instance forms overwrite the vector they are called
 * on, while static forms write through dst, which must point to a Vec4. Lengths and distances are
 * square roots of their squared counterparts, and getNormalized() runs normalize() on a copy. Only
 * normalize() and angle() use the tolerance constants; the other comparisons are exact.
 */
#include "math/Vec4.h"

#include <cmath>

namespace kiln {

Vec4::Vec4(const float* array)
{
    set(array);
}

Vec4 Vec4::fromColor(unsigned int color)
{
    // Each channel is shifted down and masked to 0..255 before the division: 0xFF8000FF gives 255,
    // 128, 0, 255, so (1, about 0.502, 0, 1).
    const unsigned int red = (color >> 24) & 0xFFu;
    const unsigned int green = (color >> 16) & 0xFFu;
    const unsigned int blue = (color >> 8) & 0xFFu;
    const unsigned int alpha = color & 0xFFu;
    return Vec4(red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f);
}

bool Vec4::isZero() const
{
    // Exact comparison: -0.0f counts as zero, while a tiny rounding residue does not.
    return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f;
}

bool Vec4::isOne() const
{
    return x == 1.0f && y == 1.0f && z == 1.0f && w == 1.0f;
}

void Vec4::set(float xx, float yy, float zz, float ww)
{
    x = xx;
    y = yy;
    z = zz;
    w = ww;
}

void Vec4::set(const float* array)
{
    // Reads four consecutive floats with no null or length check, so the caller must supply them
    // all.
    x = array[0];
    y = array[1];
    z = array[2];
    w = array[3];
}

void Vec4::set(const Vec4& v)
{
    *this = v;
}

void Vec4::set(const Vec4& p1, const Vec4& p2)
{
    x = p2.x - p1.x;
    y = p2.y - p1.y;
    z = p2.z - p1.z;
    w = p2.w - p1.w;
}

void Vec4::add(const Vec4& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    w += v.w;
}

void Vec4::add(const Vec4& v1, const Vec4& v2, Vec4* dst)
{
    // All four sums are computed before set() writes any, so dst may be v1 or v2.
    dst->set(v1.x + v2.x, v1.y + v2.y, v1.z + v2.z, v1.w + v2.w);
}

void Vec4::subtract(const Vec4& v)
{
    x -= v.x;
    y -= v.y;
    z -= v.z;
    w -= v.w;
}

void Vec4::subtract(const Vec4& v1, const Vec4& v2, Vec4* dst)
{
    dst->set(v1.x - v2.x, v1.y - v2.y, v1.z - v2.z, v1.w - v2.w);
}

float Vec4::dot(const Vec4& v) const
{
    return x * v.x + y * v.y + z * v.z + w * v.w;
}

float Vec4::dot(const Vec4& v1, const Vec4& v2)
{
    return v1.x * v2.x + v1.y * v2.y + v1.z * v2.z + v1.w * v2.w;
}

void Vec4::clamp(const Vec4& min, const Vec4& max)
{
    // The bounds are copied before the first write, so min or max may be this very vector. A NaN
    // component fails both tests and stays NaN.
    float* components[4] = {&x, &y, &z, &w};
    const float mins[4] = {min.x, min.y, min.z, min.w};
    const float maxs[4] = {max.x, max.y, max.z, max.w};
    for (int i = 0; i < 4; ++i)
    {
        if (*components[i] < mins[i])
            *components[i] = mins[i];
        if (*components[i] > maxs[i])
            *components[i] = maxs[i];
    }
}

void Vec4::clamp(const Vec4& v, const Vec4& min, const Vec4& max, Vec4* dst)
{
    *dst = v;
    // dst already holds v here, so it may be v itself but must not be min or max, whose bounds the
    // copy would have overwritten.
    dst->clamp(min, max);
}

float Vec4::distance(const Vec4& v) const
{
    return std::sqrt(distanceSquared(v));
}

float Vec4::distanceSquared(const Vec4& v) const
{
    float dx = v.x - x;
    float dy = v.y - y;
    float dz = v.z - z;
    float dw = v.w - w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

float Vec4::length() const
{
    return std::sqrt(lengthSquared());
}

float Vec4::lengthSquared() const
{
    return x * x + y * y + z * z + w * w;
}

void Vec4::negate()
{
    x = -x;
    y = -y;
    z = -z;
    w = -w;
}

void Vec4::scale(float scalar)
{
    x *= scalar;
    y *= scalar;
    z *= scalar;
    w *= scalar;
}

void Vec4::normalize()
{
    // n is in turn the squared length, the length and its reciprocal: (0, 3, 0, 4) gives 25, 5,
    // 0.2 and ends as (0, 0.6, 0, 0.8). The tolerance test comes before the division so that a
    // zero length is never inverted.
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f)
        return;
    n = std::sqrt(n);
    if (n < MATH_TOLERANCE)
        return;
    n = 1.0f / n;
    scale(n);
}

Vec4 Vec4::getNormalized() const
{
    Vec4 v(*this);
    v.normalize();
    return v;
}

float Vec4::angle(const Vec4& v1, const Vec4& v2)
{
    // dx, dy and dz are the vector part of conjugate(v1) * v2, whose scalar part is dot(v1, v2).
    // Both parts scale with the vectors' lengths, so atan2 needs no normalized input, apart from
    // the small term added to the numerator. For unit quaternions the result is half the angle of
    // the rotation between them: (0, 0, 0, 1) and (1, 0, 0, 0) give about pi/2, though they are
    // half a turn apart.
    const float dx = v1.w * v2.x - v1.x * v2.w - v1.y * v2.z + v1.z * v2.y;
    const float dy = v1.w * v2.y - v1.y * v2.w - v1.z * v2.x + v1.x * v2.z;
    const float dz = v1.w * v2.z - v1.z * v2.w - v1.x * v2.y + v1.y * v2.x;
    const float numerator = static_cast<float>(
        std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)) + static_cast<double>(MATH_FLOAT_SMALL));
    return std::atan2(numerator, dot(v1, v2));
}

} // namespace kiln
