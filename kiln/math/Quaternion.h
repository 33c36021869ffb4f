#pragma once

#include "math/Vec3.h"

namespace kiln {

class Mat4;

// A rotation as x, y, z (vector part) and w (scalar part). Angles are radians.
class Quaternion
{
public:
    float x;
    float y;
    float z;
    float w;

    // Identity.
    constexpr Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    // x, y, z, w.
    explicit Quaternion(const float* array);
    // The rotation of the matrix (as Mat4::getRotation).
    explicit Quaternion(const Mat4& m);
    Quaternion(const Vec3& axis, float angle);
    constexpr Quaternion(const Quaternion& copy) = default;
    Quaternion& operator=(const Quaternion& other) = default;

    static const Quaternion& identity();
    static const Quaternion& zero();

    bool isIdentity() const;
    bool isZero() const;

    static void createFromRotationMatrix(const Mat4& m, Quaternion* dst);
    // The axis is normalised first.
    static void createFromAxisAngle(const Vec3& axis, float angle, Quaternion* dst);

    void conjugate();
    Quaternion getConjugated() const;
    // False, and the quaternion unchanged, when its squared length is below 1e-6.
    bool inverse();
    Quaternion getInversed() const;

    // this = this * q.
    void multiply(const Quaternion& q);
    // The Hamilton product q1 * q2; dst may be either operand.
    static void multiply(const Quaternion& q1, const Quaternion& q2, Quaternion* dst);

    void normalize();
    Quaternion getNormalized() const;

    void set(float xx, float yy, float zz, float ww);
    void set(const float* array);
    void set(const Mat4& m);
    void set(const Vec3& axis, float angle);
    void set(const Quaternion& q);
    void setIdentity();

    // The angle of the rotation; axis receives its unit axis.
    float toAxisAngle(Vec3* axis) const;

    // Component-wise, not renormalised.
    static void lerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
    // Fast spherical interpolation without trigonometry; also corrects small
    // length errors of the inputs.
    static void slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
    // Spherical quadrangle interpolation between q1 and q2 with the control
    // quaternions s1 and s2.
    static void squad(const Quaternion& q1, const Quaternion& q2, const Quaternion& s1, const Quaternion& s2,
                      float t, Quaternion* dst);

    // slerp on loose components.
    static void slerp(float q1x, float q1y, float q1z, float q1w, float q2x, float q2y, float q2z, float q2w,
                      float t, float* dstx, float* dsty, float* dstz, float* dstw);
    // The trigonometric spherical interpolation; takes the arc as it is,
    // without choosing the shorter one.
    static void slerpForSquad(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);

    Quaternion operator*(const Quaternion& q) const;
    Quaternion& operator*=(const Quaternion& q);
};

} // namespace kiln
