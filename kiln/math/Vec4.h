/*
 * Declares a plain value type of four public floats, with arithmetic offered in two styles. The
 * operators are defined inline, and those that return a new vector are constexpr, so they can be
 * used in constant expressions. The named methods are defined out of line and either change the
 * vector in place or write to a dst pointer. The shared constants are declared inside the class
 * and defined after it.
 */
#pragma once

#include "math/Vec2.h"

namespace kiln {

// Four floats.
class Vec4
{
public:
    float x;
    float y;
    float z;
    float w;

    // Every component starts at zero, w included, so a default Vec4 is not the identity
    // quaternion; that is UNIT_W.
    constexpr Vec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    // Explicit, so that a float pointer does not silently turn into a vector where a Vec4 is
    // expected.
    explicit Vec4(const float* array);
    // p2 - p1.
    constexpr Vec4(const Vec4& p1, const Vec4& p2)
        : x(p2.x - p1.x), y(p2.y - p1.y), z(p2.z - p1.z), w(p2.w - p1.w)
    {
    }
    constexpr Vec4(const Vec4& copy) = default;
    Vec4& operator=(const Vec4& other) = default;

    // From 0xRRGGBBAA: each channel / 255.
    static Vec4 fromColor(unsigned int color);

    bool isZero() const;
    bool isOne() const;

    void set(float xx, float yy, float zz, float ww);
    void set(const float* array);
    void set(const Vec4& v);
    // Stores p2 - p1, the opposite order to the static subtract(), which stores v1 - v2. With x
    // values 1 and 4, this gives 3 and subtract() gives -3.
    void set(const Vec4& p1, const Vec4& p2);

    void add(const Vec4& v);
    static void add(const Vec4& v1, const Vec4& v2, Vec4* dst);
    void subtract(const Vec4& v);
    static void subtract(const Vec4& v1, const Vec4& v2, Vec4* dst);

    float dot(const Vec4& v) const;
    static float dot(const Vec4& v1, const Vec4& v2);

    // Each component raised to min, then lowered to max (max wins when min > max).
    void clamp(const Vec4& min, const Vec4& max);
    static void clamp(const Vec4& v, const Vec4& min, const Vec4& max, Vec4* dst);

    float distance(const Vec4& v) const;
    // Skips the square root, which is enough for comparing distances or testing against a squared
    // radius.
    float distanceSquared(const Vec4& v) const;
    float length() const;
    float lengthSquared() const;

    void negate();
    void scale(float scalar);

    // Leaves unit and (near) zero vectors as they are.
    void normalize();
    Vec4 getNormalized() const;

    // Unsigned angle between the vectors (taken as quaternions), radians.
    static float angle(const Vec4& v1, const Vec4& v2);

    constexpr Vec4 operator+(const Vec4& v) const { return Vec4(x + v.x, y + v.y, z + v.z, w + v.w); }
    constexpr Vec4 operator-(const Vec4& v) const { return Vec4(x - v.x, y - v.y, z - v.z, w - v.w); }
    constexpr Vec4 operator-() const { return Vec4(-x, -y, -z, -w); }
    constexpr Vec4 operator*(float s) const { return Vec4(x * s, y * s, z * s, w * s); }
    // Divides each component by s with no zero check, so with IEEE floats a zero s yields
    // infinities or NaN.
    constexpr Vec4 operator/(float s) const { return Vec4(x / s, y / s, z / s, w / s); }
    Vec4& operator+=(const Vec4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    Vec4& operator-=(const Vec4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    Vec4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Vec4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
    // Exact, component by component, with no tolerance: 0.0f equals -0.0f, and a vector holding a
    // NaN is unequal even to itself.
    constexpr bool operator==(const Vec4& v) const
    {
        return x == v.x && y == v.y && z == v.z && w == v.w;
    }
    constexpr bool operator!=(const Vec4& v) const { return !(*this == v); }

    // Only declared here, because Vec4 is still incomplete inside its own body and a constexpr
    // member of that type could not be initialized yet.
    static const Vec4 ZERO;
    static const Vec4 ONE;
    static const Vec4 UNIT_X;
    static const Vec4 UNIT_Y;
    static const Vec4 UNIT_Z;
    static const Vec4 UNIT_W;
};

// A free function, since a member operator cannot take the scalar on the left: 2.0f * Vec4(1, 2,
// 3, 4) is (2, 4, 6, 8).
constexpr Vec4 operator*(float s, const Vec4& v)
{
    return Vec4(v.x * s, v.y * s, v.z * s, v.w * s);
}

// Inline lets every source file that includes the header share one definition, and constexpr has
// the values set at compile time, before any dynamic initialization could read them.
inline constexpr Vec4 Vec4::ZERO{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vec4 Vec4::ONE{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Vec4 Vec4::UNIT_X{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vec4 Vec4::UNIT_Y{0.0f, 1.0f, 0.0f, 0.0f};
inline constexpr Vec4 Vec4::UNIT_Z{0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr Vec4 Vec4::UNIT_W{0.0f, 0.0f, 0.0f, 1.0f};

} // namespace kiln
