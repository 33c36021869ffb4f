/*
 * Provides a three-float value type for points, directions and colours. Arithmetic comes in two
 * styles: operators that return new values, and named methods that modify the vector or write to a
 * dst pointer. The components are public and no invariant ties them together, so a Vec3 is not
 * assumed to have unit length; callers normalise when they need that. The constants are declared
 * inside the class and defined after it, once the type is complete.
 */
#pragma once

#include "math/Vec2.h"

namespace kiln {

// Three floats.
class Vec3
{
public:
    float x;
    float y;
    float z;

    constexpr Vec3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
    // Reads three consecutive floats, so the array must be non-null and hold at least three.
    explicit Vec3(const float* array);
    // p2 - p1.
    constexpr Vec3(const Vec3& p1, const Vec3& p2) : x(p2.x - p1.x), y(p2.y - p1.y), z(p2.z - p1.z) {}
    constexpr Vec3(const Vec3& copy) = default;
    Vec3& operator=(const Vec3& other) = default;

    // From 0xRRGGBB (the top byte is ignored): each channel / 255.
    static Vec3 fromColor(unsigned int color);

    void set(float xx, float yy, float zz);
    void set(const float* array);
    void set(const Vec3& v);
    // The vector from p1 to p2, as in the two-point constructor.
    void set(const Vec3& p1, const Vec3& p2);

    void add(const Vec3& v);
    static void add(const Vec3& v1, const Vec3& v2, Vec3* dst);
    void subtract(const Vec3& v);
    static void subtract(const Vec3& v1, const Vec3& v2, Vec3* dst);

    float dot(const Vec3& v) const;
    static float dot(const Vec3& v1, const Vec3& v2);

    // this = this x v.
    void cross(const Vec3& v);
    // dst receives v1 x v2 and may be either operand; swapping the operands flips the sign.
    static void cross(const Vec3& v1, const Vec3& v2, Vec3* dst);

    // Each component raised to min, then lowered to max (max wins when min > max).
    void clamp(const Vec3& min, const Vec3& max);
    static void clamp(const Vec3& v, const Vec3& min, const Vec3& max, Vec3* dst);

    float distance(const Vec3& v) const;
    // Avoids the square root, so it suits comparisons against a squared radius.
    float distanceSquared(const Vec3& v) const;
    float length() const;
    float lengthSquared() const;

    // Leaves unit and (near) zero vectors as they are.
    void normalize();
    Vec3 getNormalized() const;

    // Unsigned angle between the vectors, radians.
    static float angle(const Vec3& v1, const Vec3& v2);

    // Moves toward target by elapsedTime / (elapsedTime + responseTime);
    // nothing when elapsedTime <= 0.
    void smooth(const Vec3& target, float elapsedTime, float responseTime);

    constexpr Vec3 operator+(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    constexpr Vec3 operator-(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    constexpr Vec3 operator-() const { return Vec3(-x, -y, -z); }
    constexpr Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
    // The divisor is not checked: a zero gives infinities, or NaN for components that are 0.
    constexpr Vec3 operator/(float s) const { return Vec3(x / s, y / s, z / s); }
    Vec3& operator+=(const Vec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vec3& operator-=(const Vec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    // Exact comparison without a tolerance: values that differ only by rounding are unequal, and a
    // NaN component makes a vector unequal to itself.
    constexpr bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
    constexpr bool operator!=(const Vec3& v) const { return !(*this == v); }

    static const Vec3 ZERO;
    static const Vec3 ONE;
    static const Vec3 UNIT_X;
    static const Vec3 UNIT_Y;
    static const Vec3 UNIT_Z;
};

// A free function, because a member operator cannot have the float on its left.
constexpr Vec3 operator*(float s, const Vec3& v)
{
    return Vec3(v.x * s, v.y * s, v.z * s);
}

// inline lets several source files include these definitions without clashing at link time.
inline constexpr Vec3 Vec3::ZERO{0.0f, 0.0f, 0.0f};
inline constexpr Vec3 Vec3::ONE{1.0f, 1.0f, 1.0f};
inline constexpr Vec3 Vec3::UNIT_X{1.0f, 0.0f, 0.0f};
inline constexpr Vec3 Vec3::UNIT_Y{0.0f, 1.0f, 0.0f};
inline constexpr Vec3 Vec3::UNIT_Z{0.0f, 0.0f, 1.0f};

} // namespace kiln
