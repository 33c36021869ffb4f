/*
 * Implements 3D vector arithmetic, unpacking of packed colours and time-based smoothing. Members
 * change the vector in place, while the static forms write through dst, which must not be null.
 * The cross product is delegated to MathUtil through float arrays; the rest is computed here
 * directly.
 */
#include "math/Vec3.h"

#include <cmath>

#include "math/MathUtil.h"

namespace kiln {

Vec3::Vec3(const float* array)
{
    set(array);
}

Vec3 Vec3::fromColor(unsigned int color)
{
    const unsigned int red = (color >> 16) & 0xFFu;
    const unsigned int green = (color >> 8) & 0xFFu;
    const unsigned int blue = color & 0xFFu;
    // The float divisor avoids integer division: 0xFF8000 gives (1, 128 / 255 = about 0.502, 0).
    return Vec3(red / 255.0f, green / 255.0f, blue / 255.0f);
}

void Vec3::set(float xx, float yy, float zz)
{
    x = xx;
    y = yy;
    z = zz;
}

void Vec3::set(const float* array)
{
    x = array[0];
    y = array[1];
    z = array[2];
}

void Vec3::set(const Vec3& v)
{
    *this = v;
}

void Vec3::set(const Vec3& p1, const Vec3& p2)
{
    x = p2.x - p1.x;
    y = p2.y - p1.y;
    z = p2.z - p1.z;
}

void Vec3::add(const Vec3& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
}

void Vec3::add(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    // The sums are evaluated before set runs, so dst may be v1 or v2.
    dst->set(v1.x + v2.x, v1.y + v2.y, v1.z + v2.z);
}

void Vec3::subtract(const Vec3& v)
{
    x -= v.x;
    y -= v.y;
    z -= v.z;
}

void Vec3::subtract(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    dst->set(v1.x - v2.x, v1.y - v2.y, v1.z - v2.z);
}

float Vec3::dot(const Vec3& v) const
{
    return x * v.x + y * v.y + z * v.z;
}

float Vec3::dot(const Vec3& v1, const Vec3& v2)
{
    return v1.x * v2.x + v1.y * v2.y + v1.z * v2.z;
}

void Vec3::cross(const Vec3& v)
{
    cross(*this, v, this);
}

void Vec3::cross(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    // Working on copies and a local result lets dst be an operand, which the in-place cross relies
    // on.
    const float a[3] = {v1.x, v1.y, v1.z};
    const float b[3] = {v2.x, v2.y, v2.z};
    float result[3];
    MathUtil::crossVec3(a, b, result);
    dst->set(result[0], result[1], result[2]);
}

void Vec3::clamp(const Vec3& min, const Vec3& max)
{
    if (x < min.x)
        x = min.x;
    if (x > max.x)
        x = max.x;
    if (y < min.y)
        y = min.y;
    if (y > max.y)
        y = max.y;
    if (z < min.z)
        z = min.z;
    if (z > max.z)
        z = max.z;
}

void Vec3::clamp(const Vec3& v, const Vec3& min, const Vec3& max, Vec3* dst)
{
    *dst = v;
    // The bounds are read after dst is written, so dst must be neither min nor max.
    dst->clamp(min, max);
}

float Vec3::distance(const Vec3& v) const
{
    return std::sqrt(distanceSquared(v));
}

float Vec3::distanceSquared(const Vec3& v) const
{
    float dx = v.x - x;
    float dy = v.y - y;
    float dz = v.z - z;
    return dx * dx + dy * dy + dz * dz;
}

float Vec3::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

float Vec3::lengthSquared() const
{
    return x * x + y * y + z * z;
}

void Vec3::normalize()
{
    float n = x * x + y * y + z * z;
    if (n == 1.0f)
        return;
    n = std::sqrt(n);
    // Stops a zero vector from being divided by its length; it stays zero.
    if (n < MATH_TOLERANCE)
        return;
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
}

Vec3 Vec3::getNormalized() const
{
    Vec3 v(*this);
    v.normalize();
    return v;
}

float Vec3::angle(const Vec3& v1, const Vec3& v2)
{
    const float dx = v1.y * v2.z - v1.z * v2.y;
    const float dy = v1.z * v2.x - v1.x * v2.z;
    const float dz = v1.x * v2.y - v1.y * v2.x;
    // The cross product's length is never negative, so the angle lies between 0 and pi. A zero
    // vector gives about pi/2.
    const float crossLength = static_cast<float>(
        std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)) + static_cast<double>(MATH_FLOAT_SMALL));
    return std::atan2(crossLength, dot(v1, v2));
}

void Vec3::smooth(const Vec3& target, float elapsedTime, float responseTime)
{
    // With elapsedTime 1 and responseTime 3 the step is 1/4 of the gap: from 0 toward 8 it reaches
    // 2. A responseTime of 0 lands on the target at once. The guard also avoids 0 / 0 when both
    // times are 0.
    if (elapsedTime > 0)
        *this += (target - *this) * (elapsedTime / (elapsedTime + responseTime));
}

} // namespace kiln
