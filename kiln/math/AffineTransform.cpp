/*
 * Applies, combines and inverts 2D affine transforms, both as six floats and through Mat4.
 * Rectangles have their four corners mapped one by one and then go through a shared bounding-box
 * step, so a turned rectangle comes back as the larger upright box around it. Translate, scale and
 * rotate put the new step before the transform they are given, whereas concatenation reads left to
 * right. The last two functions carry the six values to and from a column-major 16-float matrix.
 */
#include "math/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace kiln {

AffineTransform __CCAffineTransformMake(float a, float b, float c, float d, float tx, float ty)
{
    return AffineTransform{a, b, c, d, tx, ty};
}

AffineTransform AffineTransformMakeIdentity()
{
    return AffineTransform::IDENTITY;
}

Vec2 __CCPointApplyAffineTransform(const Vec2& point, const AffineTransform& t)
{
    // Widening to double promotes the float coefficients too, so rounding to float waits for the
    // final cast.
    const double x = point.x;
    const double y = point.y;
    return Vec2(static_cast<float>(t.a * x + t.c * y + t.tx), static_cast<float>(t.b * x + t.d * y + t.ty));
}

Size __CCSizeApplyAffineTransform(const Size& size, const AffineTransform& t)
{
    const double w = size.width;
    const double h = size.height;
    // A size has no position, so tx and ty stay out. Results can be negative: a quarter turn maps
    // 4 x 2 to (-2, 4).
    return Size(static_cast<float>(t.a * w + t.c * h), static_cast<float>(t.b * w + t.d * h));
}

namespace {

// The bounding box of four points as (left, bottom, right - left, top - bottom).
Rect boundingRectOfCorners(const Vec2 (&corners)[4])
{
    // Seeding from a corner, not from zero, keeps the origin out of the box.
    float left = corners[0].x;
    float right = corners[0].x;
    float bottom = corners[0].y;
    float top = corners[0].y;
    for (const Vec2& corner : corners)
    {
        left = std::min(left, corner.x);
        right = std::max(right, corner.x);
        bottom = std::min(bottom, corner.y);
        top = std::max(top, corner.y);
    }
    return Rect(left, bottom, right - left, top - bottom);
}

} // namespace

Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& anAffineTransform)
{
    // After rotation or shear any corner may be the extreme one. The unit square turned by 45
    // degrees gives a box from x = -0.707, about 1.414 wide.
    const float minX = rect.getMinX();
    const float maxX = rect.getMaxX();
    const float minY = rect.getMinY();
    const float maxY = rect.getMaxY();
    const Vec2 corners[4] = {
        __CCPointApplyAffineTransform(Vec2(minX, minY), anAffineTransform),
        __CCPointApplyAffineTransform(Vec2(maxX, minY), anAffineTransform),
        __CCPointApplyAffineTransform(Vec2(minX, maxY), anAffineTransform),
        __CCPointApplyAffineTransform(Vec2(maxX, maxY), anAffineTransform),
    };
    return boundingRectOfCorners(corners);
}

Vec2 PointApplyTransform(const Vec2& point, const Mat4& transform)
{
    Vec3 result;
    transform.transformVector(point.x, point.y, 0.0f, 1.0f, &result);
    // No divide by w takes place, so this suits matrices whose bottom row is 0, 0, 0, 1.
    return Vec2(result.x, result.y);
}

Rect RectApplyTransform(const Rect& rect, const Mat4& transform)
{
    const float minX = rect.getMinX();
    const float maxX = rect.getMaxX();
    const float minY = rect.getMinY();
    const float maxY = rect.getMaxY();
    const Vec2 corners[4] = {
        PointApplyTransform(Vec2(minX, minY), transform),
        PointApplyTransform(Vec2(maxX, minY), transform),
        PointApplyTransform(Vec2(minX, maxY), transform),
        PointApplyTransform(Vec2(maxX, maxY), transform),
    };
    return boundingRectOfCorners(corners);
}

AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty)
{
    // The offset goes through t's linear part: with a = 2, c = 0 and tx = 10, moving by 3 in x
    // gives tx = 16.
    return AffineTransform{t.a, t.b, t.c, t.d, t.tx + t.a * tx + t.c * ty, t.ty + t.b * tx + t.d * ty};
}

AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy)
{
    // Scaling happens before t, so t's own translation is unchanged.
    return AffineTransform{t.a * sx, t.b * sx, t.c * sy, t.d * sy, t.tx, t.ty};
}

AffineTransform AffineTransformRotate(const AffineTransform& aTransform, float anAngle)
{
    const float s = std::sin(anAngle);
    const float k = std::cos(anAngle);
    const AffineTransform& t = aTransform;
    // A positive angle turns x towards y: identity turned by a quarter gives a = 0, b = 1, c = -1,
    // d = 0, up to rounding.
    return AffineTransform{t.a * k + t.c * s, t.b * k + t.d * s, t.c * k - t.a * s,
                           t.d * k - t.b * s, t.tx,              t.ty};
}

AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    // Order matters: moving by 3 and then doubling gives tx = 6, the reverse gives tx = 3.
    return AffineTransform{t1.a * t2.a + t1.b * t2.c,         t1.a * t2.b + t1.b * t2.d,
                           t1.c * t2.a + t1.d * t2.c,         t1.c * t2.b + t1.d * t2.d,
                           t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

Mat4 TransformConcat(const Mat4& m1, const Mat4& m2)
{
    return m1 * m2;
}

bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2)
{
    // Since the comparison is exact, a transform holding a NaN is not even equal to itself.
    return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx && t1.ty == t2.ty;
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    // k is one over the determinant. Scale 2 with tx = 10 inverts to scale 0.5 with tx = -5.
    const float k = 1.0f / (t.a * t.d - t.b * t.c);
    return AffineTransform{k * t.d, -k * t.b, -k * t.c, k * t.a, k * (t.c * t.ty - t.d * t.tx),
                           k * (t.b * t.tx - t.a * t.ty)};
}

void CGAffineToGL(const AffineTransform& t, float* m)
{
    // These ten constants and the six values below fill the matrix, so m needs no clearing first.
    m[2] = m[3] = m[6] = m[7] = m[8] = m[9] = m[11] = m[14] = 0.0f;
    m[10] = m[15] = 1.0f;
    m[0] = t.a;
    m[4] = t.c;
    m[12] = t.tx;
    m[1] = t.b;
    m[5] = t.d;
    m[13] = t.ty;
}

void GLToCGAffine(const float* m, AffineTransform* t)
{
    t->a = m[0];
    t->c = m[4];
    t->tx = m[12];
    t->b = m[1];
    t->d = m[5];
    t->ty = m[13];
}

} // namespace kiln
