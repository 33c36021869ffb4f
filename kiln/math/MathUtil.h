#pragma once

namespace kiln {

// Arithmetic kernels behind Mat4 and Vec3, plus scalar smoothing helpers.
//
// Matrices are 16 floats in column-major order. Every kernel reads all of its
// inputs before it writes any output, so dst may alias an input.
//
// Each kernel comes in two forms: the scalar form on plain float arrays, and
// the 4-wide form on four columns of four floats, which Mat4 uses. The 4-wide
// form loads and stores its columns unaligned, so a matrix at any float
// address works (a Mat4 copied into a byte buffer must not crash).
class MathUtil
{
public:
    using Column = float[4];

    // Moves *x toward target by elapsedTime / (elapsedTime + responseTime);
    // nothing when elapsedTime <= 0.
    static void smooth(float* x, float target, float elapsedTime, float responseTime);
    // As above, with riseTime when the target is above *x and fallTime otherwise.
    static void smooth(float* x, float target, float elapsedTime, float riseTime, float fallTime);
    static float lerp(float from, float to, float alpha);

    // Always false on this platform.
    static bool isNeon32Enabled();
    static bool isNeon64Enabled();

    // Scalar forms.
    static void addMatrix(const float* m, float scalar, float* dst);
    static void addMatrix(const float* m1, const float* m2, float* dst);
    static void subtractMatrix(const float* m1, const float* m2, float* dst);
    static void multiplyMatrix(const float* m, float scalar, float* dst);
    static void multiplyMatrix(const float* m1, const float* m2, float* dst);
    static void negateMatrix(const float* m, float* dst);
    static void transposeMatrix(const float* m, float* dst);
    // dst (4 floats) = m * v.
    static void transformVec4(const float* m, const float* v, float* dst);
    // dst (3 floats) = the first three rows of m * (x, y, z, w).
    static void transformVec4(const float* m, float x, float y, float z, float w, float* dst);
    static void crossVec3(const float* v1, const float* v2, float* dst);

    // 4-wide forms: each matrix is four columns.
    static void addMatrix(const Column* m, float scalar, Column* dst);
    static void addMatrix(const Column* m1, const Column* m2, Column* dst);
    static void subtractMatrix(const Column* m1, const Column* m2, Column* dst);
    static void multiplyMatrix(const Column* m, float scalar, Column* dst);
    static void multiplyMatrix(const Column* m1, const Column* m2, Column* dst);
    static void negateMatrix(const Column* m, Column* dst);
    static void transposeMatrix(const Column* m, Column* dst);
    static void transformVec4(const Column* m, const Column& v, Column& dst);
};

} // namespace kiln
