/*
 * Covers quaternion construction, inversion, normalisation, multiplication and the interpolation
 * functions. Rotations are mostly built from an axis and an angle, so expected components are the
 * sine and cosine of half the angle, and an interpolated rotation about one axis can be predicted
 * from the angle alone. Exact comparison is kept for cases without rounding, for endpoints and for
 * values that must be left untouched.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/Mat4.h"
#include "math/Quaternion.h"

using kiln::Mat4;
using kiln::Quaternion;
using kiln::Vec3;

namespace {
constexpr float kPi = 3.14159265358979f;

// Signs count: a quaternion and its negation are the same rotation but do not pass as equal here.
void expectNear(const Quaternion& q, float x, float y, float z, float w, float tolerance = 1e-6f)
{
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

// Compares by value without a tolerance, so 0.0f and -0.0f are equal; the conjugate check relies
// on nothing finer.
void expectSame(const Quaternion& a, const Quaternion& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.w, b.w);
}

Quaternion axisAngle(const Vec3& axis, float angle)
{
    Quaternion q;
    Quaternion::createFromAxisAngle(axis, angle, &q);
    return q;
}
} // namespace

TEST(Quaternion, constructionAndConstants)
{
    EXPECT_TRUE(Quaternion().isIdentity());
    EXPECT_TRUE(Quaternion::identity().isIdentity());
    EXPECT_TRUE(Quaternion::zero().isZero());
    // The accessor returns a reference to one shared object, not a fresh copy for each call.
    EXPECT_EQ(&Quaternion::identity(), &Quaternion::identity());

    const float array[4] = {1, 2, 3, 4};
    expectSame(Quaternion(array), Quaternion(1, 2, 3, 4));

    // The axis is normalised first.
    expectNear(Quaternion(Vec3(0, 0, 2), kPi), 0, 0, 1, 0);

    Mat4 rotation;
    Mat4::createRotationY(0.5f, &rotation);
    // An angle of 0.5 about Y appears as half of it, 0.25, in the sine and cosine.
    expectNear(Quaternion(rotation), 0, std::sin(0.25f), 0, std::cos(0.25f), 1e-6f);

    Quaternion q(1, 2, 3, 4);
    q.setIdentity();
    EXPECT_TRUE(q.isIdentity());
}

TEST(Quaternion, inverse)
{
    Quaternion zero(0, 0, 0, 0);
    // A zero quaternion has no inverse; the call must report that and leave the components as they
    // were.
    EXPECT_FALSE(zero.inverse());
    EXPECT_TRUE(zero.isZero());

    Quaternion scaled(0, 0, 0, 2);
    EXPECT_TRUE(scaled.inverse());
    // The inverse is the conjugate over the squared length: 2 / 4 = 0.5.
    expectSame(scaled, Quaternion(0, 0, 0, 0.5f));

    // A unit quaternion (squared length exactly 1) gives its conjugate exactly.
    Quaternion unit(0.6f, 0, 0, 0.8f);
    // Guards the premise of the next check. If 0.36 + 0.64 did not round to exactly 1, the inverse
    // could differ from the conjugate in its last bits.
    ASSERT_EQ(unit.x * unit.x + unit.w * unit.w, 1.0f);
    expectSame(unit.getInversed(), unit.getConjugated());
    expectSame(unit.getConjugated(), Quaternion(-0.6f, -0.0f, -0.0f, 0.8f));

    Quaternion general(1, 2, 3, 4);
    expectNear(general * general.getInversed(), 0, 0, 0, 1);
}

TEST(Quaternion, normalize)
{
    Quaternion tiny(0, 0, 0, 1e-7f);
    tiny.normalize();
    // The squared length is about 1e-14, too small to be scaled up, so the value must come back
    // unchanged and not as (0, 0, 0, 1).
    expectSame(tiny, Quaternion(0, 0, 0, 1e-7f));

    expectNear(Quaternion(0, 0, 3, 4).getNormalized(), 0, 0, 0.6f, 0.8f);
}

TEST(Quaternion, hamiltonProductComposesRotations)
{
    // i * j = k.
    expectSame(Quaternion(1, 0, 0, 0) * Quaternion(0, 1, 0, 0), Quaternion(0, 0, 1, 0));
    // Swapping the operands flips the sign, which pins down the order of multiplication.
    expectSame(Quaternion(0, 1, 0, 0) * Quaternion(1, 0, 0, 0), Quaternion(0, 0, -1, 0));

    // Two quarter turns about Z make a half turn; the operand may be the destination.
    Quaternion q = axisAngle(Vec3::UNIT_Z, kPi / 2);
    Quaternion::multiply(q, q, &q);
    // With both components near 0.7071, z is 2 * 0.7071 * 0.7071 = 1 and w is 0.5 - 0.5 = 0.
    // Writing z or w early would spoil the other.
    expectNear(q, 0, 0, 1, 0);

    // Matches the matrix product.
    const Quaternion a = axisAngle(Vec3(1, 2, 3), 0.4f);
    const Quaternion b = axisAngle(Vec3(-1, 0, 2), 1.1f);
    Mat4 ma, mb, mab;
    Mat4::createRotation(a, &ma);
    Mat4::createRotation(b, &mb);
    Mat4::createRotation(a * b, &mab);
    // The axes differ, so the two rotations do not commute and a reversed product would fail the
    // comparison.
    const Mat4 product = ma * mb;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(mab.m[i], product.m[i], 1e-5f) << i;
}

TEST(Quaternion, toAxisAngle)
{
    Vec3 axis;
    const float angle = axisAngle(Vec3(0, 3, 0), 1.2f).toAxisAngle(&axis);
    EXPECT_NEAR(angle, 1.2f, 1e-5f);
    // The axis comes back with unit length although it was given with length 3.
    EXPECT_NEAR(axis.y, 1.0f, 1e-6f);
}

TEST(Quaternion, lerpIsNotRenormalised)
{
    const Quaternion a(0, 0, 0, 1), b(0, 0, 1, 0);
    Quaternion dst;
    Quaternion::lerp(a, b, 0.5f, &dst);
    // Halfway the length is about 0.707. Callers that need a rotation must normalise the result
    // themselves.
    expectSame(dst, Quaternion(0, 0, 0.5f, 0.5f));
    Quaternion::lerp(a, b, 0.0f, &dst);
    expectSame(dst, a);
    Quaternion::lerp(a, b, 1.0f, &dst);
    expectSame(dst, b);
}

TEST(Quaternion, fastSlerp)
{
    const Quaternion a = axisAngle(Vec3::UNIT_Z, 0.2f);
    const Quaternion b = axisAngle(Vec3::UNIT_Z, 1.4f);
    Quaternion dst;
    Quaternion::slerp(a, b, 0.0f, &dst);
    // The endpoints and equal inputs must be reproduced exactly, without the small error allowed
    // in between.
    expectSame(dst, a);
    Quaternion::slerp(a, b, 1.0f, &dst);
    expectSame(dst, b);
    Quaternion::slerp(a, a, 0.3f, &dst);
    expectSame(dst, a);

    // Close to the true spherical interpolation and of unit length.
    const float ts[] = {0.1f, 0.25f, 0.5f, 0.75f, 0.9f};
    for (float t : ts)
    {
        Quaternion::slerp(a, b, t, &dst);
        // Both inputs turn about Z, so the exact answer is a turn by the interpolated angle: at t
        // = 0.5 that is 0.2 + 0.6 = 0.8.
        const Quaternion exact = axisAngle(Vec3::UNIT_Z, 0.2f + 1.2f * t);
        expectNear(dst, exact.x, exact.y, exact.z, exact.w, 1e-4f);
    }

    // The shorter arc is taken: towards -b (the same rotation as b) it gives
    // the same rotation, with the sign of -b.
    const Quaternion negB(-b.x, -b.y, -b.z, -b.w);
    Quaternion viaNegated;
    Quaternion::slerp(a, negB, 0.5f, &viaNegated);
    Quaternion::slerp(a, b, 0.5f, &dst);
    expectNear(viaNegated, -dst.x, -dst.y, -dst.z, -dst.w, 1e-5f);
}

TEST(Quaternion, slerpForSquadAndSquad)
{
    const Quaternion a = axisAngle(Vec3::UNIT_X, 0.3f);
    Quaternion dst;
    // Dot products of +1 and -1 give q1.
    Quaternion::slerpForSquad(Quaternion(0, 0, 0, 1), Quaternion(0, 0, 0, 1), 0.5f, &dst);
    expectSame(dst, Quaternion(0, 0, 0, 1));
    Quaternion::slerpForSquad(Quaternion(0, 0, 0, 1), Quaternion(0, 0, 0, -1), 0.5f, &dst);
    expectSame(dst, Quaternion(0, 0, 0, 1));

    const Quaternion b = axisAngle(Vec3::UNIT_X, 1.5f);
    Quaternion::slerpForSquad(a, b, 0.5f, &dst);
    // The midpoint angle is (0.3 + 1.5) / 2 = 0.9.
    const Quaternion middle = axisAngle(Vec3::UNIT_X, 0.9f);
    expectNear(dst, middle.x, middle.y, middle.z, middle.w, 1e-5f);

    // The arc is taken as it is: with a negative dot product it goes the long way.
    Quaternion::slerpForSquad(a, Quaternion(-b.x, -b.y, -b.z, -b.w), 0.5f, &dst);
    // The dot product is -cos(0.6), about -0.83. The midpoint of the long arc has x near -0.90,
    // while the short arc gives sin(0.45), about 0.43.
    EXPECT_GT(std::fabs(dst.x - middle.x), 0.1f);

    const Quaternion s1 = axisAngle(Vec3::UNIT_X, 0.5f);
    const Quaternion s2 = axisAngle(Vec3::UNIT_X, 1.2f);
    Quaternion::squad(a, b, s1, s2, 0.0f, &dst);
    // At t = 0 and t = 1 the curve must pass through a and b, whatever s1 and s2 are; those two
    // bend only the part in between.
    expectNear(dst, a.x, a.y, a.z, a.w, 1e-6f);
    Quaternion::squad(a, b, s1, s2, 1.0f, &dst);
    expectNear(dst, b.x, b.y, b.z, b.w, 1e-6f);
}
