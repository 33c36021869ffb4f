/*
 * Builds, combines and takes apart 4x4 matrices held as 16 floats in column-major order, with the
 * translation in m[12] to m[14]. The static creators write their result to dst; the member rotate,
 * scale and translate calls build such a matrix and multiply it on the right, so the new step acts
 * before what the matrix already does. Overloads funnel into one form that hands the floats to the
 * MathUtil kernels. Many calls pass the same matrix as source and destination, so those kernels
 * have to cope with overlapping input and output.
 */
#include "math/Mat4.h"

#include <cmath>
#include <cstring>

#include "math/MathUtil.h"
#include "math/Quaternion.h"

namespace kiln {

namespace {

// The matrix as the four columns the 4-wide kernels take.
const MathUtil::Column* mat4Columns(const Mat4& mat)
{
    // The cast relies on the 16 floats lying in memory exactly as four consecutive Columns, with
    // an alignment that Column accepts.
    return reinterpret_cast<const MathUtil::Column*>(mat.m);
}

MathUtil::Column* mat4Columns(Mat4* mat)
{
    return reinterpret_cast<MathUtil::Column*>(mat->m);
}

// Trigonometry in double on the float argument, rounded back to float.
float mat4Cos(float angle)
{
    return static_cast<float>(std::cos(static_cast<double>(angle)));
}

float mat4Sin(float angle)
{
    return static_cast<float>(std::sin(static_cast<double>(angle)));
}

// The rotation-only matrix with the given upper-left 3x3 block (column-major).
void writeRotationBlock(const float block[9], Mat4* dst)
{
    // The block is packed three floats to a column, so block[3] starts the second column and lands
    // in m[4].
    dst->m[0] = block[0];
    dst->m[1] = block[1];
    dst->m[2] = block[2];
    dst->m[3] = 0.0f;
    dst->m[4] = block[3];
    dst->m[5] = block[4];
    dst->m[6] = block[5];
    dst->m[7] = 0.0f;
    dst->m[8] = block[6];
    dst->m[9] = block[7];
    dst->m[10] = block[8];
    dst->m[11] = 0.0f;
    dst->m[12] = 0.0f;
    dst->m[13] = 0.0f;
    dst->m[14] = 0.0f;
    dst->m[15] = 1.0f;
}

void createBillboardHelper(const Vec3& objectPosition, const Vec3& cameraPosition, const Vec3& cameraUpVector,
                           const Vec3* cameraForwardVector, Mat4* dst)
{
    // Only the length of delta is used. Below about 0.001 units the two positions count as equal,
    // and no facing direction can be taken from them.
    const Vec3 delta(objectPosition, cameraPosition);
    const bool isSufficientDelta = delta.lengthSquared() > 1e-6f;

    // The position is written first so that the early return below still leaves a complete matrix,
    // a plain translation.
    dst->setIdentity();
    dst->m[12] = objectPosition.x;
    dst->m[13] = objectPosition.y;
    dst->m[14] = objectPosition.z;

    // The object faces the camera or, when the two coincide, looks back against the camera's
    // forward vector. With neither to go by, it stays unrotated.
    Vec3 target;
    if (isSufficientDelta)
        target = cameraPosition;
    else if (cameraForwardVector != nullptr)
        target = objectPosition - *cameraForwardVector;
    else
        return;

    Mat4 lookAt;
    Mat4::createLookAt(objectPosition, target, cameraUpVector, &lookAt);
    // The transpose of the look-at rotation turns the object towards the camera.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            dst->m[4 * column + row] = lookAt.m[4 * row + column];
}

} // namespace

Mat4::Mat4(const float* mat)
{
    set(mat);
}

// ---- Creators -----------------------------------------------------------

void Mat4::createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up, Mat4* dst)
{
    createLookAt(eyePosition.x, eyePosition.y, eyePosition.z, targetPosition.x, targetPosition.y,
                 targetPosition.z, up.x, up.y, up.z, dst);
}

void Mat4::createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ, float targetPositionX,
                        float targetPositionY, float targetPositionZ, float upX, float upY, float upZ,
                        Mat4* dst)
{
    const Vec3 eye(eyePositionX, eyePositionY, eyePositionZ);
    const Vec3 target(targetPositionX, targetPositionY, targetPositionZ);
    Vec3 up(upX, upY, upZ);
    up.normalize();

    Vec3 zaxis;
    // Eye minus target makes the view look along its negative z axis. An eye at (0, 0, 5) aimed at
    // the origin gets zaxis (0, 0, 1), and the origin lands at z = -5.
    Vec3::subtract(eye, target, &zaxis);
    zaxis.normalize();

    Vec3 xaxis;
    // up must not be parallel to the viewing direction, or this product is zero and gives no x
    // axis.
    Vec3::cross(up, zaxis, &xaxis);
    xaxis.normalize();

    Vec3 yaxis;
    // The y axis is worked out anew because the given up need not be perpendicular to the viewing
    // direction.
    Vec3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    // The axes fill the rows, not the columns. This is the inverse of the camera's own rotation,
    // since a rotation's inverse is its transpose.
    dst->m[0] = xaxis.x;
    dst->m[1] = yaxis.x;
    dst->m[2] = zaxis.x;
    dst->m[3] = 0.0f;
    dst->m[4] = xaxis.y;
    dst->m[5] = yaxis.y;
    dst->m[6] = zaxis.y;
    dst->m[7] = 0.0f;
    dst->m[8] = xaxis.z;
    dst->m[9] = yaxis.z;
    dst->m[10] = zaxis.z;
    dst->m[11] = 0.0f;
    // The eye is rotated and negated, so that the eye position itself maps to the origin.
    dst->m[12] = -Vec3::dot(xaxis, eye);
    dst->m[13] = -Vec3::dot(yaxis, eye);
    dst->m[14] = -Vec3::dot(zaxis, eye);
    dst->m[15] = 1.0f;
}

void Mat4::createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane, Mat4* dst)
{
    // Degrees become radians and are halved, as the scale below is the cotangent of half the field
    // of view.
    const float theta = fieldOfView * 0.0174532924f * 0.5f;
    // tan has a pole (or a zero) there: keep the caller's matrix.
    if (std::fabs(std::fmod(static_cast<double>(theta), 1.5707963705062866)) < 1e-6f)
        return;

    // A field of view of 90 degrees gives f = 1; a narrower one gives a larger f and so a bigger
    // picture.
    const float f = 1.0f / static_cast<float>(std::tan(static_cast<double>(theta)));
    // The near and far distances must differ. With near 1 and far 3, m[10] is -2 and m[14] is -3,
    // so z = -1 ends at depth -1 and z = -3 at depth 1 after the divide by w.
    const float fn = 1.0f / (zFarPlane - zNearPlane);
    dst->setZero();
    dst->m[0] = (1.0f / aspectRatio) * f;
    dst->m[5] = f;
    dst->m[10] = -((zNearPlane + zFarPlane) * fn);
    // This puts -z into w, which makes distant points shrink in the later divide.
    dst->m[11] = -1.0f;
    dst->m[14] = zFarPlane * -2.0f * zNearPlane * fn;
}

void Mat4::createOrthographic(float width, float height, float zNearPlane, float zFarPlane, Mat4* dst)
{
    const float halfWidth = width / 2.0f;
    const float halfHeight = height / 2.0f;
    createOrthographicOffCenter(-halfWidth, halfWidth, -halfHeight, halfHeight, zNearPlane, zFarPlane, dst);
}

void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top, float zNearPlane,
                                       float zFarPlane, Mat4* dst)
{
    dst->setZero();
    // Each pair of bounds must differ. With left 0 and right 800, m[0] is 0.0025 and m[12] is -1,
    // so x = 0 maps to -1 and x = 800 to 1.
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    // The sign is negative for near below far, because the view looks along negative z: z =
    // -zNearPlane maps to -1 and z = -zFarPlane to 1.
    dst->m[10] = 2.0f / (zNearPlane - zFarPlane);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = (zNearPlane + zFarPlane) / (zNearPlane - zFarPlane);
    dst->m[15] = 1.0f;
}

void Mat4::createBillboard(const Vec3& objectPosition, const Vec3& cameraPosition, const Vec3& cameraUpVector,
                           Mat4* dst)
{
    createBillboardHelper(objectPosition, cameraPosition, cameraUpVector, nullptr, dst);
}

void Mat4::createBillboard(const Vec3& objectPosition, const Vec3& cameraPosition, const Vec3& cameraUpVector,
                           const Vec3& cameraForwardVector, Mat4* dst)
{
    createBillboardHelper(objectPosition, cameraPosition, cameraUpVector, &cameraForwardVector, dst);
}

void Mat4::createScale(const Vec3& scale, Mat4* dst)
{
    createScale(scale.x, scale.y, scale.z, dst);
}

void Mat4::createScale(float xScale, float yScale, float zScale, Mat4* dst)
{
    dst->setIdentity();
    dst->m[0] = xScale;
    dst->m[5] = yScale;
    dst->m[10] = zScale;
}

void Mat4::createRotation(const Quaternion& q, Mat4* dst)
{
    // The quaternion is not normalised here and must have unit length, otherwise the result is not
    // a pure rotation.
    const float x2 = q.x + q.x;
    const float y2 = q.y + q.y;
    const float z2 = q.z + q.z;

    const float xx2 = q.x * x2;
    const float yy2 = q.y * y2;
    const float zz2 = q.z * z2;
    const float xy2 = q.x * y2;
    const float xz2 = q.x * z2;
    const float yz2 = q.y * z2;
    const float wx2 = q.w * x2;
    const float wy2 = q.w * y2;
    const float wz2 = q.w * z2;

    // Each line of the initialiser is one column. A quarter turn about z has z = w = 0.7071, so
    // zz2 and wz2 are both about 1 and the first column becomes (0, 1, 0).
    const float block[9] = {
        1.0f - yy2 - zz2, xy2 + wz2,        xz2 - wy2,
        xy2 - wz2,        1.0f - xx2 - zz2, yz2 + wx2,
        xz2 + wy2,        yz2 - wx2,        1.0f - xx2 - yy2,
    };
    writeRotationBlock(block, dst);
}

void Mat4::createRotation(const Vec3& axis, float angle, Mat4* dst)
{
    float x = axis.x;
    float y = axis.y;
    float z = axis.z;

    // Normalise unless already unit length, or too short to normalise.
    float n = x * x + y * y + z * z;
    if (n != 1.0f)
    {
        n = std::sqrt(n);
        // The axis must be longer than this to give a rotation. With a zero axis the block below
        // holds cos(angle) on its diagonal and zeros elsewhere.
        if (n > 0.000001f)
        {
            n = 1.0f / n;
            x *= n;
            y *= n;
            z *= n;
        }
    }

    const float c = mat4Cos(angle);
    const float s = mat4Sin(angle);
    const float t = 1.0f - c;
    const float tx = t * x;
    const float ty = t * y;
    const float tz = t * z;
    const float txy = tx * y;
    const float txz = tx * z;
    const float tyz = ty * z;
    const float sx = s * x;
    const float sy = s * y;
    const float sz = s * z;

    // Axis-angle rotation, again one column a line. For the z axis and a quarter turn c = 0 and s
    // = t = 1, which gives the columns (0, 1, 0), (-1, 0, 0) and (0, 0, 1), as createRotationZ
    // does.
    const float block[9] = {
        c + tx * x, txy + sz,   txz - sy,
        txy - sz,   c + ty * y, tyz + sx,
        txz + sy,   tyz - sx,   c + tz * z,
    };
    writeRotationBlock(block, dst);
}

void Mat4::createRotationX(float angle, Mat4* dst)
{
    const float c = mat4Cos(angle);
    const float s = mat4Sin(angle);
    dst->setIdentity();
    // A positive angle turns y towards z.
    dst->m[5] = c;
    dst->m[6] = s;
    dst->m[9] = -s;
    dst->m[10] = c;
}

void Mat4::createRotationY(float angle, Mat4* dst)
{
    const float c = mat4Cos(angle);
    const float s = mat4Sin(angle);
    dst->setIdentity();
    dst->m[0] = c;
    // The minus sign sits in the first column here, because a positive turn about y carries z
    // towards x and x towards negative z.
    dst->m[2] = -s;
    dst->m[8] = s;
    dst->m[10] = c;
}

void Mat4::createRotationZ(float angle, Mat4* dst)
{
    const float c = mat4Cos(angle);
    const float s = mat4Sin(angle);
    dst->setIdentity();
    // A positive angle turns x towards y, the same sense as AffineTransformRotate.
    dst->m[0] = c;
    dst->m[1] = s;
    dst->m[4] = -s;
    dst->m[5] = c;
}

void Mat4::createTranslation(const Vec3& translation, Mat4* dst)
{
    createTranslation(translation.x, translation.y, translation.z, dst);
}

void Mat4::createTranslation(float xTranslation, float yTranslation, float zTranslation, Mat4* dst)
{
    dst->setIdentity();
    dst->m[12] = xTranslation;
    dst->m[13] = yTranslation;
    dst->m[14] = zTranslation;
}

// ---- Arithmetic ---------------------------------------------------------

void Mat4::add(float scalar)
{
    add(scalar, this);
}

void Mat4::add(float scalar, Mat4* dst)
{
    MathUtil::addMatrix(mat4Columns(*this), scalar, mat4Columns(dst));
}

void Mat4::add(const Mat4& mat)
{
    add(*this, mat, this);
}

void Mat4::add(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    MathUtil::addMatrix(mat4Columns(m1), mat4Columns(m2), mat4Columns(dst));
}

void Mat4::subtract(const Mat4& mat)
{
    subtract(*this, mat, this);
}

void Mat4::subtract(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    MathUtil::subtractMatrix(mat4Columns(m1), mat4Columns(m2), mat4Columns(dst));
}

void Mat4::multiply(float scalar)
{
    multiply(*this, scalar, this);
}

void Mat4::multiply(float scalar, Mat4* dst) const
{
    multiply(*this, scalar, dst);
}

void Mat4::multiply(const Mat4& mat, float scalar, Mat4* dst)
{
    MathUtil::multiplyMatrix(mat4Columns(mat), scalar, mat4Columns(dst));
}

void Mat4::multiply(const Mat4& mat)
{
    // The current matrix stays on the left, so mat acts first on a vector.
    multiply(*this, mat, this);
}

void Mat4::multiply(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    MathUtil::multiplyMatrix(mat4Columns(m1), mat4Columns(m2), mat4Columns(dst));
}

void Mat4::negate()
{
    MathUtil::negateMatrix(mat4Columns(*this), mat4Columns(this));
}

Mat4 Mat4::getNegated() const
{
    Mat4 mat(*this);
    mat.negate();
    return mat;
}

void Mat4::transpose()
{
    MathUtil::transposeMatrix(mat4Columns(*this), mat4Columns(this));
}

Mat4 Mat4::getTransposed() const
{
    Mat4 mat(*this);
    mat.transpose();
    return mat;
}

namespace {

// The twelve 2x2 minors shared by the determinant and the inverse.
struct Mat4Minors
{
    // Each a is a minor of columns 0 and 1, and the b with the same number takes the same two rows
    // from columns 2 and 3. The row pairs run 01, 02, 03, 12, 13, 23.
    float a0, a1, a2, a3, a4, a5;
    float b0, b1, b2, b3, b4, b5;

    explicit Mat4Minors(const float* m)
        : a0(m[0] * m[5] - m[1] * m[4]), a1(m[0] * m[6] - m[2] * m[4]), a2(m[0] * m[7] - m[3] * m[4]),
          a3(m[1] * m[6] - m[2] * m[5]), a4(m[1] * m[7] - m[3] * m[5]), a5(m[2] * m[7] - m[3] * m[6]),
          b0(m[8] * m[13] - m[9] * m[12]), b1(m[8] * m[14] - m[10] * m[12]), b2(m[8] * m[15] - m[11] * m[12]),
          b3(m[9] * m[14] - m[10] * m[13]), b4(m[9] * m[15] - m[11] * m[13]), b5(m[10] * m[15] - m[11] * m[14])
    {
    }

    // Each a is paired with the b of the two rows it leaves out, such as a0 (rows 0 and 1) with b5
    // (rows 2 and 3).
    float determinant() const { return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0; }
};

} // namespace

float Mat4::determinant() const
{
    return Mat4Minors(m).determinant();
}

bool Mat4::inverse()
{
    const Mat4Minors k(m);
    const float det = k.determinant();
    // On failure the matrix is left untouched. The test looks at the determinant, which falls with
    // the cube of a uniform scale: scale 0.01 already gives 0.000001.
    if (std::fabs(det) <= MATH_TOLERANCE)
        return false;

    // The result is gathered in a separate matrix because each element still reads the old m.
    // Dividing by the determinant then gives the inverse: for a scale of 2 on x, y and z, m[0] is
    // 4 and the determinant 8, hence 0.5.
    Mat4 adjugate;
    adjugate.m[0] = m[5] * k.b5 - m[6] * k.b4 + m[7] * k.b3;
    adjugate.m[1] = -m[1] * k.b5 + m[2] * k.b4 - m[3] * k.b3;
    adjugate.m[2] = m[13] * k.a5 - m[14] * k.a4 + m[15] * k.a3;
    adjugate.m[3] = -m[9] * k.a5 + m[10] * k.a4 - m[11] * k.a3;

    adjugate.m[4] = -m[4] * k.b5 + m[6] * k.b2 - m[7] * k.b1;
    adjugate.m[5] = m[0] * k.b5 - m[2] * k.b2 + m[3] * k.b1;
    adjugate.m[6] = -m[12] * k.a5 + m[14] * k.a2 - m[15] * k.a1;
    adjugate.m[7] = m[8] * k.a5 - m[10] * k.a2 + m[11] * k.a1;

    adjugate.m[8] = m[4] * k.b4 - m[5] * k.b2 + m[7] * k.b0;
    adjugate.m[9] = -m[0] * k.b4 + m[1] * k.b2 - m[3] * k.b0;
    adjugate.m[10] = m[12] * k.a4 - m[13] * k.a2 + m[15] * k.a0;
    adjugate.m[11] = -m[8] * k.a4 + m[9] * k.a2 - m[11] * k.a0;

    adjugate.m[12] = -m[4] * k.b3 + m[5] * k.b1 - m[6] * k.b0;
    adjugate.m[13] = m[0] * k.b3 - m[1] * k.b1 + m[2] * k.b0;
    adjugate.m[14] = -m[12] * k.a3 + m[13] * k.a1 - m[14] * k.a0;
    adjugate.m[15] = m[8] * k.a3 - m[9] * k.a1 + m[10] * k.a0;

    multiply(adjugate, 1.0f / det, this);
    return true;
}

Mat4 Mat4::getInversed() const
{
    Mat4 mat(*this);
    // The result flag is dropped, so for a matrix that inverse refuses the caller gets an
    // unchanged copy. Call inverse directly where the difference matters.
    mat.inverse();
    return mat;
}

bool Mat4::isIdentity() const
{
    // The comparison is by bytes, so rounding residue counts as a difference and so does -0.0,
    // which createRotationX stores in m[9] for an angle of 0.
    return std::memcmp(m, IDENTITY.m, sizeof(m)) == 0;
}

void Mat4::set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
               float m32, float m33, float m34, float m41, float m42, float m43, float m44)
{
    // The arguments come row by row and are stored column by column: m12, row 1 and column 2, goes
    // to index 4.
    const float values[16] = {m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44};
    set(values);
}

void Mat4::set(const float* mat)
{
    // mat must point to 16 readable floats in column-major order. memmove allows it to overlap
    // this matrix, as when a matrix is set from itself.
    std::memmove(m, mat, sizeof(m));
}

void Mat4::set(const Mat4& mat)
{
    set(mat.m);
}

void Mat4::setIdentity()
{
    set(IDENTITY.m);
}

void Mat4::setZero()
{
    set(ZERO.m);
}

// ---- Post-multiplying helpers -------------------------------------------

void Mat4::rotate(const Quaternion& q)
{
    rotate(q, this);
}

void Mat4::rotate(const Quaternion& q, Mat4* dst) const
{
    // The rotation is built in a local matrix, so dst may be this matrix without disturbing the
    // left operand before the product is taken.
    Mat4 r;
    createRotation(q, &r);
    multiply(*this, r, dst);
}

void Mat4::rotate(const Vec3& axis, float angle)
{
    rotate(axis, angle, this);
}

void Mat4::rotate(const Vec3& axis, float angle, Mat4* dst) const
{
    Mat4 r;
    createRotation(axis, angle, &r);
    multiply(*this, r, dst);
}

void Mat4::rotateX(float angle)
{
    rotateX(angle, this);
}

void Mat4::rotateX(float angle, Mat4* dst) const
{
    Mat4 r;
    createRotationX(angle, &r);
    multiply(*this, r, dst);
}

void Mat4::rotateY(float angle)
{
    rotateY(angle, this);
}

void Mat4::rotateY(float angle, Mat4* dst) const
{
    Mat4 r;
    createRotationY(angle, &r);
    multiply(*this, r, dst);
}

void Mat4::rotateZ(float angle)
{
    rotateZ(angle, this);
}

void Mat4::rotateZ(float angle, Mat4* dst) const
{
    Mat4 r;
    createRotationZ(angle, &r);
    multiply(*this, r, dst);
}

void Mat4::scale(float value)
{
    scale(value, value, value, this);
}

void Mat4::scale(float value, Mat4* dst) const
{
    scale(value, value, value, dst);
}

void Mat4::scale(float xScale, float yScale, float zScale)
{
    scale(xScale, yScale, zScale, this);
}

void Mat4::scale(float xScale, float yScale, float zScale, Mat4* dst) const
{
    // The scale acts before the existing transform, so the translation stays: a matrix that moves
    // by 10 in x, scaled by 2, has m[0] = 2 and still m[12] = 10.
    Mat4 s;
    createScale(xScale, yScale, zScale, &s);
    multiply(*this, s, dst);
}

void Mat4::scale(const Vec3& s)
{
    scale(s.x, s.y, s.z, this);
}

void Mat4::scale(const Vec3& s, Mat4* dst) const
{
    scale(s.x, s.y, s.z, dst);
}

void Mat4::translate(float x, float y, float z)
{
    translate(x, y, z, this);
}

void Mat4::translate(float x, float y, float z, Mat4* dst) const
{
    // The offset is measured along the matrix's own axes: with an existing scale of 2, translating
    // by 3 in x adds 6 to m[12].
    Mat4 t;
    createTranslation(x, y, z, &t);
    multiply(*this, t, dst);
}

void Mat4::translate(const Vec3& t)
{
    translate(t.x, t.y, t.z, this);
}

void Mat4::translate(const Vec3& t, Mat4* dst) const
{
    translate(t.x, t.y, t.z, dst);
}

// ---- Queries ------------------------------------------------------------

bool Mat4::decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const
{
    // Null outputs are skipped. The translation is written before anything can fail, so it is
    // valid even when the result is false.
    if (translation != nullptr)
        translation->set(m[12], m[13], m[14]);

    if (scale == nullptr && rotation == nullptr)
        return true;

    Vec3 xaxis(m[0], m[1], m[2]);
    Vec3 yaxis(m[4], m[5], m[6]);
    Vec3 zaxis(m[8], m[9], m[10]);
    // The column lengths are the scales, which holds for a product of translation, rotation and
    // scale but not for a sheared matrix.
    const float scaleX = xaxis.length();
    const float scaleY = yaxis.length();
    float scaleZ = zaxis.length();
    // A mirrored transform is taken as a negative Z scale.
    if (determinant() < 0.0f)
        scaleZ = -scaleZ;

    // The scale is stored ahead of the size check below, so it too is set when the rotation cannot
    // be found.
    if (scale != nullptr)
        scale->set(scaleX, scaleY, scaleZ);

    if (rotation == nullptr)
        return true;

    // A column this short has no usable direction. The rotation is left unwritten.
    if (scaleX < MATH_TOLERANCE || scaleY < MATH_TOLERANCE || std::fabs(scaleZ) < MATH_TOLERANCE)
        return false;

    // Dividing by a negative scaleZ also flips the z axis, so the three axes form a proper
    // rotation again. A mirror in x thus comes back as Z scale -1 with a half turn about y.
    xaxis /= scaleX;
    yaxis /= scaleY;
    zaxis /= scaleZ;

    // For a rotation this sum equals 4w^2, so s below is 1 / (4w). Identity gives 4, s = 0.25 and
    // w = 1.
    const float trace = xaxis.x + yaxis.y + zaxis.z + 1.0f;
    if (trace > 1e-6f)
    {
        const float s = static_cast<float>(0.5f / std::sqrt(static_cast<double>(trace)));
        rotation->w = 0.25f / s;
        rotation->x = (yaxis.z - zaxis.y) * s;
        rotation->y = (zaxis.x - xaxis.z) * s;
        rotation->z = (xaxis.y - yaxis.x) * s;
    }
    else if (xaxis.x > yaxis.y && xaxis.x > zaxis.z)
    {
        // Near a half turn w is close to zero and cannot serve as divisor, so the largest of x, y
        // and z takes its place. Here the root is of 4x^2.
        const float s = static_cast<float>(0.5f / std::sqrt(static_cast<double>(1.0f + xaxis.x - yaxis.y - zaxis.z)));
        rotation->w = (yaxis.z - zaxis.y) * s;
        rotation->x = 0.25f / s;
        rotation->y = (yaxis.x + xaxis.y) * s;
        rotation->z = (zaxis.x + xaxis.z) * s;
    }
    else if (yaxis.y > zaxis.z)
    {
        const float s = static_cast<float>(0.5f / std::sqrt(static_cast<double>(1.0f + yaxis.y - xaxis.x - zaxis.z)));
        rotation->w = (zaxis.x - xaxis.z) * s;
        rotation->x = (yaxis.x + xaxis.y) * s;
        rotation->y = 0.25f / s;
        rotation->z = (zaxis.y + yaxis.z) * s;
    }
    else
    {
        // A half turn about z ends up here: the sum is 4, s is 0.25, and the result is z = 1 with
        // w = 0.
        const float s = static_cast<float>(0.5f / std::sqrt(static_cast<double>(1.0f + zaxis.z - xaxis.x - yaxis.y)));
        rotation->w = (xaxis.y - yaxis.x) * s;
        rotation->x = (zaxis.x + xaxis.z) * s;
        rotation->y = (zaxis.y + yaxis.z) * s;
        rotation->z = 0.25f / s;
    }
    return true;
}

void Mat4::getScale(Vec3* scale) const
{
    // Without a rotation to find, decompose returns true in every case, so ignoring its result
    // loses nothing.
    decompose(scale, nullptr, nullptr);
}

bool Mat4::getRotation(Quaternion* rotation) const
{
    // When this returns false the caller's quaternion has not been written.
    return decompose(nullptr, rotation, nullptr);
}

void Mat4::getTranslation(Vec3* translation) const
{
    decompose(nullptr, nullptr, translation);
}

Vec3 Mat4::getUpVector() const
{
    // The direction vectors are raw matrix columns, so they carry the matrix's scale and are not
    // normalised.
    return Vec3(m[4], m[5], m[6]);
}

Vec3 Mat4::getDownVector() const
{
    return -getUpVector();
}

Vec3 Mat4::getLeftVector() const
{
    return -getRightVector();
}

Vec3 Mat4::getRightVector() const
{
    return Vec3(m[0], m[1], m[2]);
}

Vec3 Mat4::getForwardVector() const
{
    // Forward is negative z, in line with the view direction createLookAt sets up.
    return -getBackVector();
}

Vec3 Mat4::getBackVector() const
{
    return Vec3(m[8], m[9], m[10]);
}

// ---- Transforming vectors -----------------------------------------------

void Mat4::transformVector(Vec3* vector) const
{
    // With w = 0 the translation has no effect, so the vector is treated as a direction; pass w =
    // 1 to the longer form for a point. The coordinates are passed by value, which lets the vector
    // be its own destination.
    transformVector(vector->x, vector->y, vector->z, 0.0f, vector);
}

void Mat4::transformVector(const Vec3& vector, Vec3* dst) const
{
    transformVector(vector.x, vector.y, vector.z, 0.0f, dst);
}

void Mat4::transformVector(float x, float y, float z, float w, Vec3* dst) const
{
    // There is room for x, y and z only, so the kernel must write no more than three floats; the
    // transformed w is not available here.
    float result[3];
    MathUtil::transformVec4(m, x, y, z, w, result);
    dst->set(result[0], result[1], result[2]);
}

void Mat4::transformVector(Vec4* vector) const
{
    transformVector(*vector, vector);
}

void Mat4::transformVector(const Vec4& vector, Vec4* dst) const
{
    // Working on local copies lets vector and dst be the same object, as the overload above relies
    // on.
    const float v[4] = {vector.x, vector.y, vector.z, vector.w};
    float result[4];
    MathUtil::transformVec4(mat4Columns(*this), v, result);
    dst->set(result[0], result[1], result[2], result[3]);
}

// ---- Operators ----------------------------------------------------------

Mat4 Mat4::operator+(const Mat4& mat) const
{
    Mat4 result;
    add(*this, mat, &result);
    return result;
}

Mat4 Mat4::operator-(const Mat4& mat) const
{
    Mat4 result;
    subtract(*this, mat, &result);
    return result;
}

Mat4 Mat4::operator-() const
{
    return getNegated();
}

Mat4 Mat4::operator*(const Mat4& mat) const
{
    Mat4 result;
    multiply(*this, mat, &result);
    return result;
}

Mat4& Mat4::operator+=(const Mat4& mat)
{
    add(mat);
    return *this;
}

Mat4& Mat4::operator-=(const Mat4& mat)
{
    subtract(mat);
    return *this;
}

Mat4& Mat4::operator*=(const Mat4& mat)
{
    // a *= b means a = a * b, so b becomes the step that acts first.
    multiply(mat);
    return *this;
}

} // namespace kiln
