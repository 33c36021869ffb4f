#pragma once

#include "math/Mat4.h"
#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

// A 2D affine transform: (x, y) maps to (a x + c y + tx, b x + d y + ty).
// As a Mat4: m[0] = a, m[1] = b, m[4] = c, m[5] = d, m[12] = tx, m[13] = ty,
// m[10] = m[15] = 1, all others 0.
struct AffineTransform
{
    float a, b, c, d;
    float tx, ty;

    static const AffineTransform IDENTITY;
};

inline constexpr AffineTransform AffineTransform::IDENTITY{1, 0, 0, 1, 0, 0};
inline constexpr AffineTransform AffineTransformIdentity{1, 0, 0, 1, 0, 0};

AffineTransform __CCAffineTransformMake(float a, float b, float c, float d, float tx, float ty);
AffineTransform AffineTransformMakeIdentity();

// Each coordinate computed in double and rounded to float.
Vec2 __CCPointApplyAffineTransform(const Vec2& point, const AffineTransform& t);
// Without the translation.
Size __CCSizeApplyAffineTransform(const Size& size, const AffineTransform& t);
// The axis-aligned bounding box of the four mapped corners.
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& anAffineTransform);

// The point (x, y, 0) transformed as a point (w = 1).
Vec2 PointApplyTransform(const Vec2& point, const Mat4& transform);
// The bounding box of the four corners, each transformed as a point.
Rect RectApplyTransform(const Rect& rect, const Mat4& transform);

// The translation applied before t.
AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty);
AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy);
// anAngle in radians.
AffineTransform AffineTransformRotate(const AffineTransform& aTransform, float anAngle);
// t1 followed by t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
// m1 * m2.
Mat4 TransformConcat(const Mat4& m1, const Mat4& m2);
// All six values exactly equal.
bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2);
// A singular transform gives infinities or NaNs (not checked).
AffineTransform AffineTransformInvert(const AffineTransform& t);

// Writes all 16 floats of the matrix form.
void CGAffineToGL(const AffineTransform& t, float* m);
// Reads elements 0, 1, 4, 5, 12 and 13.
void GLToCGAffine(const float* m, AffineTransform* t);

} // namespace kiln
