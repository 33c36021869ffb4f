/*
 * Rotation arithmetic on (x, y, z, w) with w as the scalar part. Building from a matrix or an axis
 * and angle ends in the static create functions, and the get variants run the in-place method on a
 * copy. Products and blends do not normalise their inputs. slerp approximates with polynomials and
 * takes the shorter arc, while squad uses a separate trigonometric version that keeps the signs as
 * given.
 */
#include "math/Quaternion.h"

#include <cmath>

#include "math/Mat4.h"

namespace kiln {

Quaternion::Quaternion(const float* array)
{
    set(array);
}

Quaternion::Quaternion(const Mat4& m)
{
    set(m);
}

Quaternion::Quaternion(const Vec3& axis, float angle)
{
    set(axis, angle);
}

const Quaternion& Quaternion::identity()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 1.0f);
    return value;
}

const Quaternion& Quaternion::zero()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 0.0f);
    return value;
}

bool Quaternion::isIdentity() const
{
    // Exact comparison: (0, 0, 0, -1) is the same rotation but gives false.
    return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f;
}

bool Quaternion::isZero() const
{
    return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f;
}

void Quaternion::createFromRotationMatrix(const Mat4& m, Quaternion* dst)
{
    m.getRotation(dst);
}

void Quaternion::createFromAxisAngle(const Vec3& axis, float angle, Quaternion* dst)
{
    // The quaternion holds half the angle: 90 degrees about z gives (0, 0, 0.7071, 0.7071). The
    // axis is normalised in a copy, so the caller's vector keeps its length.
    const float halfAngle = angle * 0.5f;
    const float sinHalfAngle = std::sin(halfAngle);
    Vec3 normal(axis);
    normal.normalize();
    dst->x = normal.x * sinHalfAngle;
    dst->y = normal.y * sinHalfAngle;
    dst->z = normal.z * sinHalfAngle;
    dst->w = std::cos(halfAngle);
}

void Quaternion::conjugate()
{
    x = -x;
    y = -y;
    z = -z;
}

Quaternion Quaternion::getConjugated() const
{
    Quaternion q(*this);
    q.conjugate();
    return q;
}

bool Quaternion::inverse()
{
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f)
    {
        conjugate();
        return true;
    }
    // n is the squared length, so this rejects lengths below 0.001 and leaves the quaternion
    // unchanged; normalize tests the length itself, against 0.000001.
    if (n < 0.000001f)
        return false;

    n = 1.0f / n;
    x = -x * n;
    y = -y * n;
    z = -z * n;
    w = w * n;
    return true;
}

Quaternion Quaternion::getInversed() const
{
    Quaternion q(*this);
    q.inverse();
    return q;
}

void Quaternion::multiply(const Quaternion& q)
{
    multiply(*this, q, this);
}

void Quaternion::multiply(const Quaternion& q1, const Quaternion& q2, Quaternion* dst)
{
    // The product q1 * q2, with i * j = k. All four parts are computed before any is stored
    // because multiply(q) passes this as both q1 and dst.
    const float px = q1.w * q2.x + q1.x * q2.w + q1.y * q2.z - q1.z * q2.y;
    const float py = q1.w * q2.y - q1.x * q2.z + q1.y * q2.w + q1.z * q2.x;
    const float pz = q1.w * q2.z + q1.x * q2.y - q1.y * q2.x + q1.z * q2.w;
    const float pw = q1.w * q2.w - q1.x * q2.x - q1.y * q2.y - q1.z * q2.z;
    dst->x = px;
    dst->y = py;
    dst->z = pz;
    dst->w = pw;
}

void Quaternion::normalize()
{
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f)
        return;
    n = std::sqrt(n);
    if (n < 0.000001f)
        return;
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
    w *= n;
}

Quaternion Quaternion::getNormalized() const
{
    Quaternion q(*this);
    q.normalize();
    return q;
}

void Quaternion::set(float xx, float yy, float zz, float ww)
{
    x = xx;
    y = yy;
    z = zz;
    w = ww;
}

void Quaternion::set(const float* array)
{
    x = array[0];
    y = array[1];
    z = array[2];
    w = array[3];
}

void Quaternion::set(const Mat4& m)
{
    createFromRotationMatrix(m, this);
}

void Quaternion::set(const Vec3& axis, float angle)
{
    createFromAxisAngle(axis, angle, this);
}

void Quaternion::set(const Quaternion& q)
{
    *this = q;
}

void Quaternion::setIdentity()
{
    set(0.0f, 0.0f, 0.0f, 1.0f);
}

float Quaternion::toAxisAngle(Vec3* axis) const
{
    Quaternion q(*this);
    q.normalize();
    axis->set(q.x, q.y, q.z);
    axis->normalize();
    return 2.0f * static_cast<float>(std::acos(static_cast<double>(q.w)));
}

void Quaternion::lerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    if (t == 0.0f)
    {
        *dst = q1;
        return;
    }
    if (t == 1.0f)
    {
        *dst = q2;
        return;
    }
    // The blend follows a straight line, so the result can be shorter than its inputs: halfway
    // from (0, 0, 0, 1) to (0, 0, 1, 0) is (0, 0, 0.5, 0.5), of length 0.7071.
    const float t1 = 1.0f - t;
    dst->x = t1 * q1.x + t * q2.x;
    dst->y = t1 * q1.y + t * q2.y;
    dst->z = t1 * q1.z + t * q2.z;
    dst->w = t1 * q1.w + t * q2.w;
}

void Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    slerp(q1.x, q1.y, q1.z, q1.w, q2.x, q2.y, q2.z, q2.w, t, &dst->x, &dst->y, &dst->z, &dst->w);
}

namespace {

// The series of the fast slerp's correction ratio in sq (f1² or u²).
float slerpRatio(float sq, float vers, float k)
{
    // Approximates sin(f * a) / (f * sin(a)) with sq = f * f and vers = 1 - cos(a). At sq = 1 the
    // correction term vanishes and the ratio is 1.
    return 1.0f +
           (sq - 1.0f) * vers *
               (-0.333333343f +
                (sq - 4.0f) * vers *
                    (0.0333333351f + (sq - 9.0f) * vers * (-0.00158730161f + (sq - 16.0f) * k)));
}

} // namespace

void Quaternion::slerp(float q1x, float q1y, float q1z, float q1w, float q2x, float q2y, float q2z, float q2w,
                       float t, float* dstx, float* dsty, float* dstz, float* dstw)
{
    if (t == 0.0f || (q1x == q2x && q1y == q2y && q1z == q2z && q1w == q2w))
    {
        *dstx = q1x;
        *dsty = q1y;
        *dstz = q1z;
        *dstw = q1w;
        return;
    }
    if (t == 1.0f)
    {
        *dstx = q2x;
        *dsty = q2y;
        *dstz = q2z;
        *dstw = q2w;
        return;
    }

    const float c = q1x * q2x + q1y * q2y + q1z * q2z + q1w * q2w;
    // q and -q are the same rotation, so a negative c negates q1 for the shorter arc; a small t
    // then gives a result near -q1.
    const float alpha = c >= 0.0f ? 1.0f : -1.0f;
    const float halfY = 1.0f + alpha * c;

    // The arc is split at its midpoint, which keeps the angle small for the series. f1 weights the
    // midpoint, f2a the q1 end and f2b the q2 end: t = 0.25 gives 0.5, 0.5, 0 and t = 0.75 gives
    // 0.5, 0, 0.5.
    float f2b = t - 0.5f;
    float u = f2b >= 0.0f ? f2b : -f2b;
    float f2a = u - f2b;
    f2b += u;
    u += u;
    float f1 = 1.0f - u;

    // A polynomial guess of 1 / sqrt(halfY), refined by one Newton step.
    float h = 1.09f - (0.476537f - 0.0903321f * halfY) * halfY;
    h *= 1.5f - halfY * h * h;
    // For unit inputs h * (q1 + q2), with q1 negated if alpha is -1, is close to the unit
    // midpoint, and vers is one minus the cosine of half the arc. Nearly equal inputs have halfY
    // near 2, h near 0.5 and vers near 0.
    const float vers = 1.0f - halfY * h;

    const float sqNotU = f1 * f1;
    const float sqU = u * u;
    const float k = 4.40917102e-5f * vers;
    const float ratio1 = slerpRatio(sqNotU, vers, k);
    const float ratio2 = slerpRatio(sqU, vers, k);

    f1 = f1 * ratio1 * h;
    f2a *= ratio2;
    f2b *= ratio2;
    const float a = alpha * (f1 + f2a);
    const float b = f1 + f2b;

    float rx = a * q1x + b * q2x;
    float ry = a * q1y + b * q2y;
    float rz = a * q1z + b * q2z;
    float rw = a * q1w + b * q2w;

    // One Newton step towards unit length.
    const float g = 1.5f - 0.5f * (rx * rx + ry * ry + rz * rz + rw * rw);
    *dstx = rx * g;
    *dsty = ry * g;
    *dstz = rz * g;
    *dstw = rw * g;
}

void Quaternion::squad(const Quaternion& q1, const Quaternion& q2, const Quaternion& s1, const Quaternion& s2,
                       float t, Quaternion* dst)
{
    Quaternion a;
    Quaternion b;
    slerpForSquad(q1, q2, t, &a);
    slerpForSquad(s1, s2, t, &b);
    // The weight 2t(1 - t) is 0 at both ends and peaks at 0.5 for t = 0.5, so s1 and s2 bend the
    // curve between its ends but not at them.
    slerpForSquad(a, b, 2.0f * t * (1.0f - t), dst);
}

void Quaternion::slerpForSquad(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    const float c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    // Rounding can push c past 1, where acos is undefined. Unlike in slerp nothing is negated
    // here, so a negative c goes the long way round.
    if (std::fabs(c) >= 1.0f)
    {
        *dst = q1;
        return;
    }

    const double omega = std::acos(static_cast<double>(c));
    const float s = std::sqrt(1.0f - c * c);
    if (std::fabs(s) <= 0.00001f)
    {
        *dst = q1;
        return;
    }

    const float r1 = static_cast<float>(std::sin((1.0f - t) * omega) / s);
    const float r2 = static_cast<float>(std::sin(t * omega) / s);
    dst->x = q1.x * r1 + q2.x * r2;
    dst->y = q1.y * r1 + q2.y * r2;
    dst->z = q1.z * r1 + q2.z * r2;
    dst->w = q1.w * r1 + q2.w * r2;
}

Quaternion Quaternion::operator*(const Quaternion& q) const
{
    Quaternion result;
    multiply(*this, q, &result);
    return result;
}

Quaternion& Quaternion::operator*=(const Quaternion& q)
{
    multiply(q);
    return *this;
}

} // namespace kiln
