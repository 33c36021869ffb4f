/*
 * Checks 4x4 matrix construction, arithmetic, inversion, projection, view, rotation, decomposition
 * and billboards against values worked out by hand or reached by a second route. Constructor
 * arguments are read row by row while the array m is stored column by column, so an index such as
 * m[12] means row 0, column 3. Results that must be exact go through sameBits, and those that
 * carry rounding go through expectNear. A shared sample transform supplies the inversion,
 * decomposition and misaligned-memory tests with known parts to recover.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/Mat4.h"
#include "math/Quaternion.h"

using kiln::Mat4;
using kiln::Quaternion;
using kiln::Vec3;
using kiln::Vec4;

// Checked at compile time, so both constants must stay usable in constant expressions.
static_assert(Mat4::IDENTITY.m[0] == 1.0f && Mat4::IDENTITY.m[15] == 1.0f && Mat4::IDENTITY.m[1] == 0.0f);
static_assert(Mat4::ZERO.m[0] == 0.0f && Mat4::ZERO.m[15] == 0.0f);

namespace {
constexpr float kPi = 3.14159265358979f;

// Compares the raw bytes, which is stricter than comparing floats: 0.0f and -0.0f differ here. Use
// it where both sides must round identically, as with small integers or the same sequence of
// operations.
bool sameBits(const Mat4& a, const Mat4& b)
{
    return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
}

void expectNear(const Mat4& actual, const Mat4& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The determinant is the product of the scales, 2 * 3 * 0.5 = 3, because rotation and translation
// each contribute a factor of 1. Other tests depend on these numbers, so change them together.
Mat4 sampleTransform()
{
    // Translation, rotation about a slanted axis and a non-uniform scale.
    Mat4 m;
    Mat4::createTranslation(3, -2, 5, &m);
    m.rotate(Vec3(1, 2, 3), 0.7f);
    m.scale(2, 3, 0.5f);
    return m;
}
} // namespace

TEST(Mat4, sixteenFloatsAreGivenRowByRow)
{
    const Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The same matrix in storage order: the first four floats are column 0, which is 1, 5, 9, 13.
    // The translation is the top of the last column, m[12] to m[14], hence (4, 8, 12) below.
    const float expected[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    EXPECT_EQ(std::memcmp(m.m, expected, sizeof(expected)), 0);
    Vec3 t;
    m.getTranslation(&t);
    EXPECT_EQ(t, Vec3(4, 8, 12));
    // A null destination must be accepted; the check is that the call returns.
    m.getTranslation(nullptr);

    Mat4 fromArray(expected);
    EXPECT_TRUE(sameBits(fromArray, m));
    Mat4 viaSet;
    viaSet.set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_TRUE(sameBits(viaSet, m));
    EXPECT_TRUE(Mat4().isIdentity());
    EXPECT_EQ(alignof(Mat4), 16u);
}

TEST(Mat4, isIdentityComparesBits)
{
    Mat4 m;
    EXPECT_TRUE(m.isIdentity());
    // Negative zero equals zero as a float but has its sign bit set, so a comparison by value
    // would still report an identity here.
    m.m[4] = -0.0f;
    EXPECT_FALSE(m.isIdentity());
    m.setIdentity();
    EXPECT_TRUE(m.isIdentity());
    m.setZero();
    EXPECT_TRUE(sameBits(m, Mat4::ZERO));
}

TEST(Mat4, inverseOfSingularMatrixChangesNothing)
{
    // Rows 0 and 1 are proportional.
    const Mat4 singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 1, 0);
    EXPECT_EQ(singular.determinant(), 0.0f);
    Mat4 m = singular;
    EXPECT_FALSE(m.inverse());
    EXPECT_TRUE(sameBits(m, singular));
    EXPECT_TRUE(sameBits(singular.getInversed(), singular));

    // A determinant just above the threshold is still inverted.
    Mat4 tiny;
    // The determinant is the product of the three scales: about 1e-39 here, which is refused, and
    // about 1e-18 for the next matrix, which is inverted. The cutoff has to stay between the two.
    Mat4::createScale(1e-13f, 1e-13f, 1e-13f, &tiny);
    EXPECT_FALSE(tiny.inverse());
    Mat4 small;
    Mat4::createScale(1e-6f, 1e-6f, 1e-6f, &small);
    EXPECT_TRUE(small.inverse());
    EXPECT_FLOAT_EQ(small.m[0], 1e6f);
}

TEST(Mat4, inverseTimesMatrixIsIdentity)
{
    const Mat4 m = sampleTransform();
    EXPECT_FLOAT_EQ(m.determinant(), 3.0f);
    Mat4 inv = m.getInversed();
    expectNear(m * inv, Mat4::IDENTITY);
    expectNear(inv * m, Mat4::IDENTITY);

    // The last row is 1, 0, 0, 1 and not 0, 0, 0, 1, so an inverse that assumed an affine
    // transform would fail. The determinant is 9.
    const Mat4 general(2, 0, 1, 3, 1, 1, 0, -1, 0, 4, 1, 2, 1, 0, 0, 1);
    expectNear(general * general.getInversed(), Mat4::IDENTITY);
}

TEST(Mat4, multiplyMayAliasItsOperands)
{
    const Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Mat4 square = m;
    // The first result is 1*1 + 2*5 + 3*9 + 4*13 = 90. If it were stored in the destination before
    // the operands had been read in full, later sums would use 90 in place of 1.
    Mat4::multiply(square, square, &square);
    const Mat4 expected(90, 100, 110, 120, 202, 228, 254, 280, 314, 356, 398, 440, 426, 484, 542, 600);
    EXPECT_TRUE(sameBits(square, expected));

    Mat4 inPlace = m;
    inPlace.multiply(inPlace);
    EXPECT_TRUE(sameBits(inPlace, expected));
    EXPECT_TRUE(sameBits(m * m, expected));
}

TEST(Mat4, elementWiseArithmetic)
{
    const Mat4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Mat4 sum;
    Mat4::add(a, a, &sum);
    Mat4 doubled;
    a.multiply(2.0f, &doubled);
    // Doubling and self-addition of these small integers are exact, so the bits can be compared
    // without a tolerance.
    EXPECT_TRUE(sameBits(sum, doubled));

    Mat4 difference;
    Mat4::subtract(sum, a, &difference);
    EXPECT_TRUE(sameBits(difference, a));

    Mat4 plusOne = a;
    plusOne.add(1.0f);
    EXPECT_EQ(plusOne.m[0], 2.0f);
    EXPECT_EQ(plusOne.m[15], 17.0f);

    Mat4 negated = a.getNegated();
    EXPECT_EQ(negated.m[5], -6.0f);
    // A number plus its negation rounds to positive zero, which is why the sum can match ZERO bit
    // for bit.
    EXPECT_TRUE(sameBits(negated + a, Mat4::ZERO));

    const Mat4 transposed = a.getTransposed();
    // m[1] is row 1, column 0, so after transposing it holds the 2 from row 0, column 1. In the
    // same way m[12] receives the 13 from row 3, column 0.
    EXPECT_EQ(transposed.m[1], 2.0f);
    EXPECT_EQ(transposed.m[12], 13.0f);
    EXPECT_TRUE(sameBits(transposed.getTransposed(), a));
}

TEST(Mat4, perspective)
{
    Mat4 p;
    // With a 90 degree view angle, 1 / tan(45) = 1 gives m[5], and dividing by the aspect ratio of
    // 2 gives m[0]. Depth uses -(3 + 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3. A point at z
    // = -1 then gets depth (2 - 3) / 1 = -1, and one at z = -3 gets (6 - 3) / 3 = 1.
    Mat4::createPerspective(90.0f, 2.0f, 1.0f, 3.0f, &p);
    EXPECT_FLOAT_EQ(p.m[0], 0.5f);
    EXPECT_FLOAT_EQ(p.m[5], 1.0f);
    EXPECT_FLOAT_EQ(p.m[10], -2.0f);
    EXPECT_EQ(p.m[11], -1.0f);
    EXPECT_FLOAT_EQ(p.m[14], -3.0f);
    EXPECT_EQ(p.m[15], 0.0f);
    EXPECT_EQ(p.m[12], 0.0f);

    // A view angle of 0 or 180 degrees has no perspective: dst is kept.
    for (float fov : {0.0f, 180.0f, 360.0f})
    {
        // Sixteen distinct values make a write to one element visible, which an identity matrix
        // could hide.
        Mat4 kept(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
        const Mat4 before = kept;
        Mat4::createPerspective(fov, 1.5f, 1.0f, 100.0f, &kept);
        EXPECT_TRUE(sameBits(kept, before)) << "fov " << fov;
    }
}

TEST(Mat4, orthographic)
{
    Mat4 o;
    // The x range 0 to 1024 maps to -1 to 1: scale 2 / 1024 and offset -(1024 + 0) / 1024 = -1.
    // The depth range is symmetric about zero, so its offset vanishes.
    Mat4::createOrthographicOffCenter(0, 1024, 0, 768, -1024, 1024, &o);
    EXPECT_FLOAT_EQ(o.m[0], 2.0f / 1024);
    EXPECT_FLOAT_EQ(o.m[5], 2.0f / 768);
    EXPECT_FLOAT_EQ(o.m[10], -1.0f / 1024);
    EXPECT_EQ(o.m[12], -1.0f);
    EXPECT_EQ(o.m[13], -1.0f);
    EXPECT_EQ(o.m[14], 0.0f);
    EXPECT_EQ(o.m[15], 1.0f);

    Vec3 corner;
    o.transformVector(1024, 768, 0, 1, &corner);
    EXPECT_EQ(corner, Vec3(1, 1, 0));

    Mat4 centred;
    // Width 4 and height 2 stand for the ranges -2 to 2 and -1 to 1. The bitwise check requires
    // both creators to round the same way.
    Mat4::createOrthographic(4, 2, 1, 3, &centred);
    Mat4 offCentre;
    Mat4::createOrthographicOffCenter(-2, 2, -1, 1, 1, 3, &offCentre);
    EXPECT_TRUE(sameBits(centred, offCentre));
}

TEST(Mat4, lookAtMapsTheEyeToTheOriginLookingDownMinusZ)
{
    Mat4 view;
    // The eye is 664 units from the target, so the target lands at z = -664. The wider tolerance
    // allows for rounding on coordinates in the hundreds.
    Mat4::createLookAt(Vec3(512, 384, 664), Vec3(512, 384, 0), Vec3(0, 1, 0), &view);
    Vec3 eye;
    view.transformVector(512, 384, 664, 1, &eye);
    expectNear(eye, Vec3(0, 0, 0), 1e-3f);
    Vec3 target;
    view.transformVector(512, 384, 0, 1, &target);
    expectNear(target, Vec3(0, 0, -664), 1e-3f);

    // Sideways: the eye on +X looking at the origin.
    Mat4 side;
    Mat4::createLookAt(5, 0, 0, 0, 0, 0, 0, 2, 0, &side);
    Vec3 origin;
    side.transformVector(0, 0, 0, 1, &origin);
    expectNear(origin, Vec3(0, 0, -5));
    // getRightVector reads the first column, which in a view matrix is the image of world X. World
    // X points from the origin to this eye, so it becomes +Z. The camera's own right, (0, 0, -1),
    // is in the first row instead.
    expectNear(side.getRightVector(), Vec3(0, 0, 1));
}

TEST(Mat4, rotationCreatorsAgree)
{
    const float angle = 0.6f;
    Mat4 aboutX, aboutY, aboutZ, viaAxis;
    Mat4::createRotationX(angle, &aboutX);
    Mat4::createRotationY(angle, &aboutY);
    Mat4::createRotationZ(angle, &aboutZ);

    Mat4::createRotation(Vec3::UNIT_X, angle, &viaAxis);
    expectNear(viaAxis, aboutX, 1e-6f);
    Mat4::createRotation(Vec3(0, 3, 0), angle, &viaAxis);  // normalised first
    expectNear(viaAxis, aboutY, 1e-6f);

    Quaternion q;
    // Third route to the same rotation: axis and angle to quaternion, then quaternion to matrix.
    Quaternion::createFromAxisAngle(Vec3::UNIT_Z, angle, &q);
    Mat4 viaQuaternion;
    Mat4::createRotation(q, &viaQuaternion);
    expectNear(viaQuaternion, aboutZ, 1e-6f);

    Vec3 v(1, 0, 0);
    aboutZ.transformVector(&v);
    // A positive angle about Z turns X towards Y, which fixes the sign convention that a
    // comparison between creators alone would miss.
    expectNear(v, Vec3(std::cos(angle), std::sin(angle), 0), 1e-6f);

    // A zero axis is used unnormalised: no NaN.
    Mat4 degenerate;
    Mat4::createRotation(Vec3::ZERO, angle, &degenerate);
    EXPECT_FALSE(std::isnan(degenerate.m[0]));
}

TEST(Mat4, postMultiplyingHelpersActFirst)
{
    // translate then scale: the scale acts on the vector before the translation.
    Mat4 m;
    m.translate(10, 0, 0);
    m.scale(2);
    Vec3 p;
    m.transformVector(1, 1, 1, 1, &p);
    // Scaling first gives (2, 2, 2), and adding 10 gives x = 12. In the opposite order x would be
    // (1 + 10) * 2 = 22.
    EXPECT_EQ(p, Vec3(12, 2, 2));

    Mat4 r;
    r.rotateZ(kPi / 2);
    r.translate(Vec3(1, 0, 0));
    r.transformVector(0, 0, 0, 1, &p);
    // The origin moves to (1, 0, 0) first, and the quarter turn then carries it to (0, 1, 0). Had
    // the rotation acted first, the result would be (1, 0, 0).
    expectNear(p, Vec3(0, 1, 0), 1e-6f);

    Mat4 dst;
    // The form with a destination leaves its source alone, so it can be called on the constant.
    Mat4::IDENTITY.rotateX(kPi, &dst);
    Vec3 up = Vec3::UNIT_Y;
    dst.transformVector(&up);
    expectNear(up, Vec3(0, -1, 0), 1e-6f);
}

TEST(Mat4, transformVectorForms)
{
    const Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Vec3 direction;
    m.transformVector(Vec3(1, 1, 1), &direction);
    // This form takes w as 0 and ignores translation: row 0 gives 1 + 2 + 3 = 6. With w = 1 the
    // next call adds the last column, 6 + 4 = 10. The result is not divided by the fourth
    // component, which is 58.
    EXPECT_EQ(direction, Vec3(6, 18, 30));
    Vec3 point;
    m.transformVector(1, 1, 1, 1, &point);
    EXPECT_EQ(point, Vec3(10, 26, 42));
    Vec4 v(1, 1, 1, 1);
    m.transformVector(&v);
    EXPECT_EQ(v, Vec4(10, 26, 42, 58));
}

TEST(Mat4, axisVectors)
{
    const Mat4 m(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1);
    // These getters read columns: column 0 is right, column 1 up and column 2 back, with the
    // opposites negated. Forward is therefore minus the third column.
    EXPECT_EQ(m.getRightVector(), Vec3(1, 4, 7));
    EXPECT_EQ(m.getLeftVector(), Vec3(-1, -4, -7));
    EXPECT_EQ(m.getUpVector(), Vec3(2, 5, 8));
    EXPECT_EQ(m.getDownVector(), Vec3(-2, -5, -8));
    EXPECT_EQ(m.getBackVector(), Vec3(3, 6, 9));
    EXPECT_EQ(m.getForwardVector(), Vec3(-3, -6, -9));
}

TEST(Mat4, decomposeRecoversTranslationRotationAndScale)
{
    Quaternion rotation;
    // The axis and angle must match those in sampleTransform, since this quaternion is the
    // expected rotation.
    Quaternion::createFromAxisAngle(Vec3(1, 2, 3), 0.7f, &rotation);

    Vec3 scale, translation;
    Quaternion q;
    ASSERT_TRUE(sampleTransform().decompose(&scale, &q, &translation));
    expectNear(scale, Vec3(2, 3, 0.5f));
    EXPECT_EQ(translation, Vec3(3, -2, 5));
    EXPECT_NEAR(q.x, rotation.x, 1e-5f);
    EXPECT_NEAR(q.y, rotation.y, 1e-5f);
    EXPECT_NEAR(q.z, rotation.z, 1e-5f);
    EXPECT_NEAR(q.w, rotation.w, 1e-5f);

    // Half turns exercise the branches where the trace is not positive.
    const Vec3 axes[] = {Vec3::UNIT_X, Vec3::UNIT_Y, Vec3::UNIT_Z};
    for (const Vec3& axis : axes)
    {
        Mat4 halfTurn;
        Mat4::createRotation(axis, kPi, &halfTurn);
        Quaternion r;
        ASSERT_TRUE(halfTurn.getRotation(&r));
        // A quaternion and its negation are the same rotation, and at a half turn w is near zero
        // and cannot settle the sign, so absolute values are compared.
        expectNear(Vec3(std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)), axis, 1e-5f);
        EXPECT_NEAR(r.w, 0.0f, 1e-5f);
    }
}

TEST(Mat4, decomposeOfMirroredAndCollapsedTransforms)
{
    Mat4 mirrored;
    Mat4::createScale(1, 1, -2, &mirrored);
    Vec3 scale;
    mirrored.getScale(&scale);
    // The determinant is negative here; the sign stays in the z scale, which leaves an identity
    // rotation.
    EXPECT_EQ(scale, Vec3(1, 1, -2));
    // Starting from a value other than identity proves that the call writes its result.
    Quaternion q(1, 2, 3, 4);
    EXPECT_TRUE(mirrored.getRotation(&q));
    EXPECT_TRUE(q.isIdentity());

    Mat4 collapsed;
    Mat4::createScale(1, 0, 1, &collapsed);
    collapsed.m[12] = 7;
    Vec3 collapsedScale(9, 9, 9), translation;
    Quaternion untouched(1, 2, 3, 4);
    // A zero scale on Y leaves no axis direction from which to rebuild a rotation. The call
    // reports failure and keeps the quaternion, yet scale and translation are still written.
    EXPECT_FALSE(collapsed.decompose(&collapsedScale, &untouched, &translation));
    EXPECT_EQ(translation, Vec3(7, 0, 0));
    EXPECT_EQ(collapsedScale, Vec3(1, 0, 1));
    EXPECT_EQ(untouched.w, 4.0f);
    // Without a request for rotation the zero scale is no obstacle, so the same matrix succeeds.
    EXPECT_TRUE(collapsed.decompose(&collapsedScale, nullptr, nullptr));
}

TEST(Mat4, billboardFacesTheCamera)
{
    Mat4 atCamera;
    // With object and camera at one point and no forward vector there is no direction to face, so
    // the result is a plain translation.
    Mat4::createBillboard(Vec3(1, 2, 3), Vec3(1, 2, 3), Vec3::UNIT_Y, &atCamera);
    Mat4 translation;
    Mat4::createTranslation(1, 2, 3, &translation);
    EXPECT_TRUE(sameBits(atCamera, translation));

    // The basis is the look-at from the object to the camera: its Z axis
    // runs from the camera to the object.
    Mat4 facing;
    Mat4::createBillboard(Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3::UNIT_Y, &facing);
    expectNear(facing.getBackVector(), Vec3(-1, 0, 0));
    expectNear(facing.getRightVector(), Vec3(0, 0, 1));
    expectNear(facing.getUpVector(), Vec3(0, 1, 0));

    // At the camera with a forward vector: the target is the object minus forward.
    Mat4 withForward;
    Mat4::createBillboard(Vec3(5, 0, 0), Vec3(5, 0, 0), Vec3::UNIT_Y, Vec3(0, 0, -1), &withForward);
    // The target is (5, 0, 0) - (0, 0, -1) = (5, 0, 1), and the Z axis runs from the target back
    // to the object.
    expectNear(withForward.getBackVector(), Vec3(0, 0, -1));
    Vec3 t;
    withForward.getTranslation(&t);
    EXPECT_EQ(t, Vec3(5, 0, 0));
}

TEST(Mat4, worksAtAnyFloatAddressInAByteBuffer)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a misaligned Mat4 is flagged by the sanitizers";
#else
    // Four bytes past a 16-byte boundary: an aligned SIMD access would fault.
    alignas(16) unsigned char buffer[sizeof(Mat4) + 16];
    const Mat4 source = sampleTransform();
    std::memcpy(buffer + 4, &source, sizeof(Mat4));
    Mat4* placed = reinterpret_cast<Mat4*>(buffer + 4);

    // The same steps run below on an aligned matrix. Keep both sequences identical, because the
    // results are compared bit for bit.
    placed->multiply(source);
    placed->inverse();
    placed->transpose();
    Vec4 v(1, 2, 3, 1);
    placed->transformVector(&v);

    Mat4 expected = source * source;
    expected.inverse();
    expected.transpose();
    Vec4 w(1, 2, 3, 1);
    expected.transformVector(&w);

    Mat4 result;
    // Copied back to an aligned object so that the comparison works on an ordinary Mat4.
    std::memcpy(&result, buffer + 4, sizeof(Mat4));
    EXPECT_TRUE(sameBits(result, expected));
    EXPECT_EQ(v, w);
#endif
}
