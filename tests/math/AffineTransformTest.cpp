/*
 * Checks 2D affine transforms on points, sizes and rectangles, their combination and inversion,
 * and their conversion to and from a 4 x 4 matrix. A transform maps x to a*x + c*y + tx and y to
 * b*x + d*y + ty, and the expected values follow from that by hand. Results that are exact in
 * float are compared with ==, while those that pass through a rotation or an inverse use a
 * tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/AffineTransform.h"

using kiln::AffineTransform;
using kiln::Mat4;
using kiln::Rect;
using kiln::Size;
using kiln::Vec2;

// Fails the build, not a test, if either identity stops being usable in a constant expression.
static_assert(kiln::AffineTransformIdentity.a == 1.0f && AffineTransform::IDENTITY.d == 1.0f);

namespace {
constexpr float kPi = 3.14159265358979f;

// Compares coefficient by coefficient, so a failure names the one that is off.
void expectNear(const AffineTransform& t, const AffineTransform& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(t.a, expected.a, tolerance);
    EXPECT_NEAR(t.b, expected.b, tolerance);
    EXPECT_NEAR(t.c, expected.c, tolerance);
    EXPECT_NEAR(t.d, expected.d, tolerance);
    EXPECT_NEAR(t.tx, expected.tx, tolerance);
    EXPECT_NEAR(t.ty, expected.ty, tolerance);
}

void expectNear(const Rect& r, float x, float y, float w, float h, float tolerance = 1e-6f)
{
    EXPECT_NEAR(r.origin.x, x, tolerance);
    EXPECT_NEAR(r.origin.y, y, tolerance);
    EXPECT_NEAR(r.size.width, w, tolerance);
    EXPECT_NEAR(r.size.height, h, tolerance);
}

Vec2 apply(const AffineTransform& t, float x, float y)
{
    return kiln::__CCPointApplyAffineTransform(Vec2(x, y), t);
}
} // namespace

TEST(AffineTransform, identityLeavesEverythingUnchanged)
{
    const AffineTransform identity = kiln::AffineTransformMakeIdentity();
    EXPECT_TRUE(kiln::AffineTransformEqualToTransform(identity, kiln::AffineTransformIdentity));
    EXPECT_EQ(apply(identity, 3.5f, -2), Vec2(3.5f, -2));
    EXPECT_TRUE(kiln::__CCSizeApplyAffineTransform(Size(4, 5), identity).equals(Size(4, 5)));
    EXPECT_TRUE(kiln::RectApplyAffineTransform(Rect(1, 2, 3, 4), identity).equals(Rect(1, 2, 3, 4)));
}

TEST(AffineTransform, applyToPointsSizesAndRectangles)
{
    const AffineTransform t = kiln::__CCAffineTransformMake(2, 1, -1, 3, 10, 20);
    // x = 2*1 - 1*2 + 10 = 10 and y = 1*1 + 3*2 + 20 = 27.
    EXPECT_EQ(apply(t, 1, 2), Vec2(10, 27));
    // Sizes ignore the translation.
    EXPECT_TRUE(kiln::__CCSizeApplyAffineTransform(Size(1, 2), t).equals(Size(0, 7)));

    // A positive angle turns counterclockwise, taking the x axis to the y axis.
    const AffineTransform quarterTurn = kiln::AffineTransformRotate(AffineTransform::IDENTITY, kPi / 2);
    const Vec2 turned = apply(quarterTurn, 1, 0);
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 1.0f, 1e-6f);
    // The result is the upright box around the turned corners: (x, y) goes to (-y, x), so x spans
    // -1 to 0 and y spans 0 to 2.
    expectNear(kiln::RectApplyAffineTransform(Rect(0, 0, 2, 1), quarterTurn), -1, 0, 1, 2);
}

TEST(AffineTransform, concatAppliesTheFirstTransformFirst)
{
    const AffineTransform translate = kiln::AffineTransformTranslate(AffineTransform::IDENTITY, 5, 0);
    const AffineTransform scale = kiln::AffineTransformScale(AffineTransform::IDENTITY, 2, 2);
    // Moving first gives (6, 1), then doubling gives (12, 2). The other order doubles to (2, 2)
    // and then moves to (7, 2).
    EXPECT_EQ(apply(kiln::AffineTransformConcat(translate, scale), 1, 1), Vec2(12, 2));
    EXPECT_EQ(apply(kiln::AffineTransformConcat(scale, translate), 1, 1), Vec2(7, 2));

    // Translate and scale act before the transform they are applied to.
    const AffineTransform scaledThenMoved = kiln::AffineTransformTranslate(scale, 1, 2);
    // The point moves to (1, 2) first and is then doubled to (2, 4).
    EXPECT_EQ(apply(scaledThenMoved, 0, 0), Vec2(2, 4));
    const AffineTransform movedThenScaled = kiln::AffineTransformScale(translate, 3, 1);
    // The scale gives (3, 1) first, and the move by 5 makes it (8, 1).
    EXPECT_EQ(apply(movedThenScaled, 1, 1), Vec2(8, 1));
}

TEST(AffineTransform, invertUndoesTheTransform)
{
    // A general transform, a rotation applied on top of uneven scaling, and a pure translation.
    const AffineTransform cases[] = {
        kiln::__CCAffineTransformMake(2, 1, -1, 3, 10, 20),
        kiln::AffineTransformRotate(kiln::__CCAffineTransformMake(0.5f, 0, 0, 4, -3, 7), 0.8f),
        kiln::__CCAffineTransformMake(1, 0, 0, 1, 5, 6),
    };
    for (const auto& t : cases)
    {
        // Both orders are checked because combining transforms is not commutative in general.
        expectNear(kiln::AffineTransformConcat(kiln::AffineTransformInvert(t), t), AffineTransform::IDENTITY, 1e-5f);
        expectNear(kiln::AffineTransformConcat(t, kiln::AffineTransformInvert(t)), AffineTransform::IDENTITY, 1e-5f);
    }
    // The determinant is 1*4 - 2*2 = 0, so the inverse divides by zero and yields a non-finite
    // value instead of reporting an error. A caller has to rule out such transforms itself.
    const AffineTransform singular = kiln::AffineTransformInvert(kiln::__CCAffineTransformMake(1, 2, 2, 4, 0, 0));
    EXPECT_FALSE(std::isfinite(singular.a));
}

TEST(AffineTransform, matrixFormRoundTrips)
{
    const AffineTransform t = kiln::__CCAffineTransformMake(1, 2, 3, 4, 5, 6);
    float m[16];
    // A filler value exposes any element the conversion fails to write, zeros included.
    for (float& element : m)
        element = 99;
    kiln::CGAffineToGL(t, m);
    // Column by column, so the translation sits in elements 12 and 13.
    const float expected[16] = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], expected[i]) << i;

    AffineTransform back{};
    kiln::GLToCGAffine(m, &back);
    EXPECT_TRUE(kiln::AffineTransformEqualToTransform(back, t));

    // The matrix form maps points as the affine transform does.
    const Mat4 asMatrix(m);
    // Both sides give (1 + 3 + 5, 2 + 4 + 6) = (9, 12).
    EXPECT_EQ(kiln::PointApplyTransform(Vec2(1, 1), asMatrix), apply(t, 1, 1));
    EXPECT_TRUE(kiln::RectApplyTransform(Rect(0, 0, 1, 1), asMatrix)
                    .equals(kiln::RectApplyAffineTransform(Rect(0, 0, 1, 1), t)));
}

TEST(AffineTransform, matrixHelpers)
{
    Mat4 rotation;
    Mat4::createRotationZ(kPi / 2, &rotation);
    // The same quarter turn as in the affine test must give the same box.
    expectNear(kiln::RectApplyTransform(Rect(0, 0, 2, 1), rotation), -1, 0, 1, 2);

    Mat4 translation;
    Mat4::createTranslation(10, 0, 0, &translation);
    // Rotate first, then translate.
    const Vec2 p = kiln::PointApplyTransform(Vec2(1, 0), kiln::TransformConcat(translation, rotation));
    // The rotation takes (1, 0) to (0, 1) and the translation makes it (10, 1). TransformConcat
    // applies its second argument first, the opposite of AffineTransformConcat.
    EXPECT_NEAR(p.x, 10.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);

    // Equality is exact, with no tolerance: a difference of 0.0001 in ty is enough.
    EXPECT_FALSE(kiln::AffineTransformEqualToTransform(AffineTransform::IDENTITY,
                                                       kiln::__CCAffineTransformMake(1, 0, 0, 1, 0, -0.0001f)));
}
