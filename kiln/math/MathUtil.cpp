/*
 * Scalar smoothing helpers, then the same matrix and vector kernels twice: on plain float arrays
 * and on arrays of four-float columns. The column forms load everything into SSE registers,
 * compute there and store last, or, without SSE, hand over to the plain-array forms. Callers pick
 * a form by pointer type alone, so both must keep the same layout and order of additions.
 */
#include "math/MathUtil.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#define KILN_MATH_SSE 1
#endif

namespace kiln {

void MathUtil::smooth(float* x, float target, float elapsedTime, float responseTime)
{
    // Besides ignoring negative time, the test keeps 0 / 0 out when both times are zero. With
    // elapsedTime 0.1 and responseTime 0.3 the step is a quarter of the gap: 0 moves to 2.5 for a
    // target of 10. A responseTime of 0 covers the whole gap at once.
    if (elapsedTime > 0)
        *x += (target - *x) * elapsedTime / (elapsedTime + responseTime);
}

void MathUtil::smooth(float* x, float target, float elapsedTime, float riseTime, float fallTime)
{
    if (elapsedTime > 0)
    {
        float delta = target - *x;
        *x += delta * elapsedTime / ((delta > 0 ? riseTime : fallTime) + elapsedTime);
    }
}

float MathUtil::lerp(float from, float to, float alpha)
{
    // The two-product form gives exactly to at alpha 1, which from + (to - from) * alpha may miss
    // through rounding. alpha is not clamped, so 1.5 extrapolates past to.
    return from * (1.0f - alpha) + to * alpha;
}

bool MathUtil::isNeon32Enabled()
{
    return false;
}

bool MathUtil::isNeon64Enabled()
{
    return false;
}

// ---- Scalar forms -------------------------------------------------------

void MathUtil::addMatrix(const float* m, float scalar, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = m[i] + scalar;
}

void MathUtil::addMatrix(const float* m1, const float* m2, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = m1[i] + m2[i];
}

void MathUtil::subtractMatrix(const float* m1, const float* m2, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = m1[i] - m2[i];
}

void MathUtil::multiplyMatrix(const float* m, float scalar, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = m[i] * scalar;
}

void MathUtil::multiplyMatrix(const float* m1, const float* m2, float* dst)
{
    // Into a temporary first: dst may be m1 or m2.
    float product[16];
    for (int column = 0; column < 4; ++column)
    {
        // e is one column of m2; its four entries weight the four columns of m1, and the sum is
        // the same column of the product.
        const float* e = m2 + 4 * column;
        for (int row = 0; row < 4; ++row)
            product[4 * column + row] =
                m1[row] * e[0] + m1[4 + row] * e[1] + m1[8 + row] * e[2] + m1[12 + row] * e[3];
    }
    for (int i = 0; i < 16; ++i)
        dst[i] = product[i];
}

void MathUtil::negateMatrix(const float* m, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = -m[i];
}

void MathUtil::transposeMatrix(const float* m, float* dst)
{
    // With dst equal to m, writing directly would overwrite elements that have not yet been moved
    // to their mirrored place.
    float t[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            t[4 * row + column] = m[4 * column + row];
    for (int i = 0; i < 16; ++i)
        dst[i] = t[i];
}

void MathUtil::transformVec4(const float* m, const float* v, float* dst)
{
    // Copied out so that dst may be v: row 0 overwrites v[0], which rows 1 to 3 still need.
    float x = v[0], y = v[1], z = v[2], w = v[3];
    for (int row = 0; row < 4; ++row)
        dst[row] = x * m[row] + y * m[4 + row] + z * m[8 + row] + w * m[12 + row];
}

void MathUtil::transformVec4(const float* m, float x, float y, float z, float w, float* dst)
{
    // The fourth row is neither computed nor written, so dst needs room for three floats only, and
    // no divide by w takes place.
    float result[3];
    for (int row = 0; row < 3; ++row)
        result[row] = x * m[row] + y * m[4 + row] + z * m[8 + row] + w * m[12 + row];
    dst[0] = result[0];
    dst[1] = result[1];
    dst[2] = result[2];
}

void MathUtil::crossVec3(const float* v1, const float* v2, float* dst)
{
    // Right-handed: (1, 0, 0) x (0, 1, 0) gives z = 1 * 1 - 0 * 0 = 1. The locals allow dst to be
    // v1 or v2.
    float x = v1[1] * v2[2] - v1[2] * v2[1];
    float y = v1[2] * v2[0] - v1[0] * v2[2];
    float z = v1[0] * v2[1] - v1[1] * v2[0];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

// ---- 4-wide forms -------------------------------------------------------
//
// The column-wise sums run in the same order as the scalar forms, so both
// forms give the same bits.

#if KILN_MATH_SSE

namespace {

struct Columns4
{
    __m128 c[4];
};

Columns4 loadColumns(const MathUtil::Column* m)
{
    return {{_mm_loadu_ps(m[0]), _mm_loadu_ps(m[1]), _mm_loadu_ps(m[2]), _mm_loadu_ps(m[3])}};
}

void storeColumns(const Columns4& columns, MathUtil::Column* dst)
{
    for (int i = 0; i < 4; ++i)
        _mm_storeu_ps(dst[i], columns.c[i]);
}

// m * (v0, v1, v2, v3) as one column.
__m128 combineColumns(const Columns4& m, __m128 v0, __m128 v1, __m128 v2, __m128 v3)
{
    // The additions go left to right as in the scalar expression; pairing them as (0 + 1) + (2 +
    // 3) could round differently.
    __m128 sum = _mm_add_ps(_mm_mul_ps(m.c[0], v0), _mm_mul_ps(m.c[1], v1));
    sum = _mm_add_ps(sum, _mm_mul_ps(m.c[2], v2));
    return _mm_add_ps(sum, _mm_mul_ps(m.c[3], v3));
}

} // namespace

void MathUtil::addMatrix(const Column* m, float scalar, Column* dst)
{
    Columns4 a = loadColumns(m);
    __m128 s = _mm_set1_ps(scalar);
    for (auto& column : a.c)
        column = _mm_add_ps(column, s);
    storeColumns(a, dst);
}

void MathUtil::addMatrix(const Column* m1, const Column* m2, Column* dst)
{
    Columns4 a = loadColumns(m1);
    Columns4 b = loadColumns(m2);
    for (int i = 0; i < 4; ++i)
        a.c[i] = _mm_add_ps(a.c[i], b.c[i]);
    storeColumns(a, dst);
}

void MathUtil::subtractMatrix(const Column* m1, const Column* m2, Column* dst)
{
    Columns4 a = loadColumns(m1);
    Columns4 b = loadColumns(m2);
    for (int i = 0; i < 4; ++i)
        a.c[i] = _mm_sub_ps(a.c[i], b.c[i]);
    storeColumns(a, dst);
}

void MathUtil::multiplyMatrix(const Column* m, float scalar, Column* dst)
{
    Columns4 a = loadColumns(m);
    __m128 s = _mm_set1_ps(scalar);
    for (auto& column : a.c)
        column = _mm_mul_ps(column, s);
    storeColumns(a, dst);
}

void MathUtil::multiplyMatrix(const Column* m1, const Column* m2, Column* dst)
{
    Columns4 a = loadColumns(m1);
    Columns4 b = loadColumns(m2);
    Columns4 product;
    for (int i = 0; i < 4; ++i)
    {
        // Each shuffle copies one lane of e into all four, so _MM_SHUFFLE(1, 1, 1, 1) yields row 1
        // of the m2 column as the weight for column 1 of m1.
        __m128 e = b.c[i];
        product.c[i] = combineColumns(a, _mm_shuffle_ps(e, e, _MM_SHUFFLE(0, 0, 0, 0)),
                                      _mm_shuffle_ps(e, e, _MM_SHUFFLE(1, 1, 1, 1)),
                                      _mm_shuffle_ps(e, e, _MM_SHUFFLE(2, 2, 2, 2)),
                                      _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    storeColumns(product, dst);
}

void MathUtil::negateMatrix(const Column* m, Column* dst)
{
    Columns4 a = loadColumns(m);
    // Flipping the sign bit negates exactly, zeros and NaNs included.
    __m128 sign = _mm_set1_ps(-0.0f);
    for (auto& column : a.c)
        column = _mm_xor_ps(column, sign);
    storeColumns(a, dst);
}

void MathUtil::transposeMatrix(const Column* m, Column* dst)
{
    Columns4 a = loadColumns(m);
    _MM_TRANSPOSE4_PS(a.c[0], a.c[1], a.c[2], a.c[3]);
    storeColumns(a, dst);
}

void MathUtil::transformVec4(const Column* m, const Column& v, Column& dst)
{
    Columns4 a = loadColumns(m);
    __m128 result = combineColumns(a, _mm_set1_ps(v[0]), _mm_set1_ps(v[1]), _mm_set1_ps(v[2]),
                                   _mm_set1_ps(v[3]));
    _mm_storeu_ps(dst, result);
}

#else // no SSE: the 4-wide forms run the scalar kernels column by column.

void MathUtil::addMatrix(const Column* m, float scalar, Column* dst)
{
    // Taking the address of the first float selects the plain-array overload; passing m and dst as
    // they are would call this function again without end.
    addMatrix(&m[0][0], scalar, &dst[0][0]);
}

void MathUtil::addMatrix(const Column* m1, const Column* m2, Column* dst)
{
    addMatrix(&m1[0][0], &m2[0][0], &dst[0][0]);
}

void MathUtil::subtractMatrix(const Column* m1, const Column* m2, Column* dst)
{
    subtractMatrix(&m1[0][0], &m2[0][0], &dst[0][0]);
}

void MathUtil::multiplyMatrix(const Column* m, float scalar, Column* dst)
{
    multiplyMatrix(&m[0][0], scalar, &dst[0][0]);
}

void MathUtil::multiplyMatrix(const Column* m1, const Column* m2, Column* dst)
{
    multiplyMatrix(&m1[0][0], &m2[0][0], &dst[0][0]);
}

void MathUtil::negateMatrix(const Column* m, Column* dst)
{
    negateMatrix(&m[0][0], &dst[0][0]);
}

void MathUtil::transposeMatrix(const Column* m, Column* dst)
{
    transposeMatrix(&m[0][0], &dst[0][0]);
}

void MathUtil::transformVec4(const Column* m, const Column& v, Column& dst)
{
    // v and dst decay to float pointers here, which matches the plain-array overload.
    transformVec4(&m[0][0], v, dst);
}

#endif

} // namespace kiln
