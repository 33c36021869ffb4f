/*
 * Runs the matrix kernels twice on the same numbers, through the overloads that take plain floats
 * and through those that take columns, and requires identical bits. The column operands sit at an
 * address that is deliberately not a multiple of 16. Further tests let inputs and outputs share
 * memory and check the smoothing and interpolation formulas.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "math/MathUtil.h"

using kiln::MathUtil;

namespace {

// Sixteen floats four bytes past a 16-byte boundary, viewed as columns.
struct MisalignedMatrix
{
    // The 64 bytes of data occupy offsets 4 to 67. The extra 16 bytes make room for that shift,
    // and the alignment of the array guarantees that offset 4 is misaligned.
    alignas(16) unsigned char bytes[16 * sizeof(float) + 16];

    explicit MisalignedMatrix(const float* values) { std::memcpy(bytes + 4, values, 16 * sizeof(float)); }
    MathUtil::Column* columns() { return reinterpret_cast<MathUtil::Column*>(floats()); }
    float* floats() { return reinterpret_cast<float*>(bytes + 4); }
};

// Fractions such as 0.1f and 0.3f have no exact binary form, so a different order of additions or
// a fused multiply-add can change the last bit and show up in memcmp.
const float kA[16] = {1.5f, -2, 3, 0.25f, 5, 6.125f, -7, 8, 9, 10, 0.1f, 12, 13, -14, 15, 16};
const float kB[16] = {0.3f, 1, -1, 2, 4, 0.7f, 1, 1, -2, 3, 5, 0.9f, 1, 1, 2, 1};

} // namespace

TEST(MathUtil, wideKernelsMatchScalarKernelsAtUnalignedAddresses)
{
    // dst and scalar are reused from one kernel to the next, so each must overwrite all 16 floats;
    // a leftover would come from the previous operation.
    MisalignedMatrix a(kA), b(kB), dst(kA);
    float scalar[16];

    MathUtil::multiplyMatrix(kA, kB, scalar);
    MathUtil::multiplyMatrix(a.columns(), b.columns(), dst.columns());
    EXPECT_EQ(std::memcmp(scalar, dst.floats(), sizeof(scalar)), 0) << "multiply";

    MathUtil::addMatrix(kA, kB, scalar);
    MathUtil::addMatrix(a.columns(), b.columns(), dst.columns());
    EXPECT_EQ(std::memcmp(scalar, dst.floats(), sizeof(scalar)), 0) << "add";

    MathUtil::subtractMatrix(kA, kB, scalar);
    MathUtil::subtractMatrix(a.columns(), b.columns(), dst.columns());
    EXPECT_EQ(std::memcmp(scalar, dst.floats(), sizeof(scalar)), 0) << "subtract";

    MathUtil::addMatrix(kA, 0.5f, scalar);
    MathUtil::addMatrix(a.columns(), 0.5f, dst.columns());
    EXPECT_EQ(std::memcmp(scalar, dst.floats(), sizeof(scalar)), 0) << "add scalar";

    MathUtil::multiplyMatrix(kA, 0.3f, scalar);
    MathUtil::multiplyMatrix(a.columns(), 0.3f, dst.columns());
    EXPECT_EQ(std::memcmp(scalar, dst.floats(), sizeof(scalar)), 0) << "multiply scalar";

    MathUtil::negateMatrix(kA, scalar);
    MathUtil::negateMatrix(a.columns(), dst.columns());
    EXPECT_EQ(std::memcmp(scalar, dst.floats(), sizeof(scalar)), 0) << "negate";

    MathUtil::transposeMatrix(kA, scalar);
    MathUtil::transposeMatrix(a.columns(), dst.columns());
    EXPECT_EQ(std::memcmp(scalar, dst.floats(), sizeof(scalar)), 0) << "transpose";
    // Agreement alone would also hold if both versions merely copied their input, so two swapped
    // elements are checked against the source.
    EXPECT_EQ(scalar[1], kA[4]);
    EXPECT_EQ(scalar[4], kA[1]);

    const float v[4] = {0.5f, -1, 2, 1};
    float scalarVector[4];
    MathUtil::Column wideVector;
    MathUtil::transformVec4(kA, v, scalarVector);
    MathUtil::transformVec4(a.columns(), v, wideVector);
    EXPECT_EQ(std::memcmp(scalarVector, wideVector, sizeof(wideVector)), 0) << "transform";
}

TEST(MathUtil, kernelsMayWriteOverTheirInputs)
{
    float expected[16];
    MathUtil::multiplyMatrix(kA, kA, expected);

    float scalar[16];
    std::memcpy(scalar, kA, sizeof(scalar));
    MathUtil::multiplyMatrix(scalar, scalar, scalar);
    EXPECT_EQ(std::memcmp(scalar, expected, sizeof(scalar)), 0);

    MisalignedMatrix wide(kA);
    MathUtil::multiplyMatrix(wide.columns(), wide.columns(), wide.columns());
    EXPECT_EQ(std::memcmp(wide.floats(), expected, sizeof(expected)), 0);

    float transposed[16];
    MathUtil::transposeMatrix(kA, transposed);
    MisalignedMatrix inPlace(kA);
    MathUtil::transposeMatrix(inPlace.columns(), inPlace.columns());
    EXPECT_EQ(std::memcmp(inPlace.floats(), transposed, sizeof(transposed)), 0);

    float v[4] = {1, 2, 3, 4};
    float v3[3];
    MathUtil::transformVec4(kA, 1, 2, 3, 4, v3);
    // Input and output are one array. The three-float result computed beforehand is the reference,
    // as v no longer holds its input afterwards.
    MathUtil::transformVec4(kA, v, v);
    EXPECT_EQ(v[0], v3[0]);
    EXPECT_EQ(v[2], v3[2]);

    float a[3] = {1, 0, 0};
    const float b[3] = {0, 1, 0};
    // The last component is 1*1 - 0*0 = 1 and needs the old a[0]. Storing the first component, 0,
    // too early would turn it into 0.
    MathUtil::crossVec3(a, b, a);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(a[2], 1.0f);
}

TEST(MathUtil, smoothingHelpers)
{
    float x = 0;
    // The step is (10 - 0) * 1 / (1 + 4) = 2. With no elapsed time, as in the next call, the value
    // must stay put.
    MathUtil::smooth(&x, 10, 1, 4);
    EXPECT_FLOAT_EQ(x, 2.0f);
    MathUtil::smooth(&x, 100, 0, 4);
    EXPECT_FLOAT_EQ(x, 2.0f);

    // Rising uses the rise time, falling the fall time.
    float rising = 0;
    // The last two arguments are the rise and fall times. Rising gives 10 * 1 / (1 + 1) = 5;
    // falling gives 10 - 10 * 1 / (1 + 9) = 9.
    MathUtil::smooth(&rising, 10, 1, 1, 9);
    EXPECT_FLOAT_EQ(rising, 5.0f);
    float falling = 10;
    MathUtil::smooth(&falling, 0, 1, 1, 9);
    EXPECT_FLOAT_EQ(falling, 9.0f);

    EXPECT_FLOAT_EQ(MathUtil::lerp(2, 4, 0.25f), 2.5f);
    // These two checks tie the test to builds in which neither NEON path is reported as enabled.
    EXPECT_FALSE(MathUtil::isNeon32Enabled());
    EXPECT_FALSE(MathUtil::isNeon64Enabled());
}
