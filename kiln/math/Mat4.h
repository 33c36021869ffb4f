#pragma once

#include "math/Vec3.h"
#include "math/Vec4.h"

namespace kiln {

class Quaternion;

// 4x4 float matrix in column-major order: the element in row r, column c is
// m[4c + r], and the translation of an affine transform is m[12..14].
// Vectors are columns: M * v, and A * B applies B first.
// Angles are radians, except the field of view of createPerspective (degrees).
class alignas(16) Mat4
{
public:
    float m[16];

    // Identity.
    constexpr Mat4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    // The arguments row by row (m11 m12 m13 m14 is row 0), stored column-major.
    constexpr Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                   float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
        : m{m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44}
    {
    }
    // 16 floats already in column-major order.
    explicit Mat4(const float* mat);
    constexpr Mat4(const Mat4& copy) = default;
    Mat4& operator=(const Mat4& other) = default;

    static void createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up, Mat4* dst);
    static void createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ, float targetPositionX,
                             float targetPositionY, float targetPositionZ, float upX, float upY, float upZ,
                             Mat4* dst);
    // fieldOfView in degrees. A view angle that is a multiple of 180 degrees
    // leaves dst untouched.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane,
                                  Mat4* dst);
    static void createOrthographic(float width, float height, float zNearPlane, float zFarPlane, Mat4* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top, float zNearPlane,
                                            float zFarPlane, Mat4* dst);
    // Turns the object at objectPosition to face the camera.
    static void createBillboard(const Vec3& objectPosition, const Vec3& cameraPosition,
                                const Vec3& cameraUpVector, Mat4* dst);
    static void createBillboard(const Vec3& objectPosition, const Vec3& cameraPosition,
                                const Vec3& cameraUpVector, const Vec3& cameraForwardVector, Mat4* dst);
    static void createScale(const Vec3& scale, Mat4* dst);
    static void createScale(float xScale, float yScale, float zScale, Mat4* dst);
    // The quaternion is used as it is, not normalised.
    static void createRotation(const Quaternion& quat, Mat4* dst);
    static void createRotation(const Vec3& axis, float angle, Mat4* dst);
    static void createRotationX(float angle, Mat4* dst);
    static void createRotationY(float angle, Mat4* dst);
    static void createRotationZ(float angle, Mat4* dst);
    static void createTranslation(const Vec3& translation, Mat4* dst);
    static void createTranslation(float xTranslation, float yTranslation, float zTranslation, Mat4* dst);

    // Every element plus scalar.
    void add(float scalar);
    void add(float scalar, Mat4* dst);
    void add(const Mat4& mat);
    static void add(const Mat4& m1, const Mat4& m2, Mat4* dst);
    void subtract(const Mat4& mat);
    static void subtract(const Mat4& m1, const Mat4& m2, Mat4* dst);
    void multiply(float scalar);
    void multiply(float scalar, Mat4* dst) const;
    static void multiply(const Mat4& mat, float scalar, Mat4* dst);
    // this = this * mat.
    void multiply(const Mat4& mat);
    // dst = m1 * m2; dst may be either operand.
    static void multiply(const Mat4& m1, const Mat4& m2, Mat4* dst);

    void negate();
    Mat4 getNegated() const;
    void transpose();
    Mat4 getTransposed() const;

    float determinant() const;
    // False, and the matrix unchanged, when it is singular.
    bool inverse();
    // An unchanged copy when the matrix is singular.
    Mat4 getInversed() const;
    // Bitwise equal to IDENTITY (a -0.0 element makes it false).
    bool isIdentity() const;

    void set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
             float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    void set(const float* mat);
    void set(const Mat4& mat);
    void setIdentity();
    void setZero();

    // Post-multiplying helpers: this = this * R, so R acts on vectors first.
    void rotate(const Quaternion& q);
    void rotate(const Quaternion& q, Mat4* dst) const;
    void rotate(const Vec3& axis, float angle);
    void rotate(const Vec3& axis, float angle, Mat4* dst) const;
    void rotateX(float angle);
    void rotateX(float angle, Mat4* dst) const;
    void rotateY(float angle);
    void rotateY(float angle, Mat4* dst) const;
    void rotateZ(float angle);
    void rotateZ(float angle, Mat4* dst) const;
    void scale(float value);
    void scale(float value, Mat4* dst) const;
    void scale(float xScale, float yScale, float zScale);
    void scale(float xScale, float yScale, float zScale, Mat4* dst) const;
    void scale(const Vec3& s);
    void scale(const Vec3& s, Mat4* dst) const;
    void translate(float x, float y, float z);
    void translate(float x, float y, float z, Mat4* dst) const;
    void translate(const Vec3& t);
    void translate(const Vec3& t, Mat4* dst) const;

    // Any output may be null. False when a rotation is asked for and an axis
    // has collapsed (the translation and scale are written all the same).
    bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const;
    void getScale(Vec3* scale) const;
    bool getRotation(Quaternion* rotation) const;
    // A null pointer is ignored.
    void getTranslation(Vec3* translation) const;
    Vec3 getUpVector() const;
    Vec3 getDownVector() const;
    Vec3 getLeftVector() const;
    Vec3 getRightVector() const;
    Vec3 getForwardVector() const;
    Vec3 getBackVector() const;

    // As a direction (w = 0).
    void transformVector(Vec3* vector) const;
    void transformVector(const Vec3& vector, Vec3* dst) const;
    // The first three rows of M * (x, y, z, w); points use w = 1.
    void transformVector(float x, float y, float z, float w, Vec3* dst) const;
    void transformVector(Vec4* vector) const;
    void transformVector(const Vec4& vector, Vec4* dst) const;

    Mat4 operator+(const Mat4& mat) const;
    Mat4 operator-(const Mat4& mat) const;
    Mat4 operator-() const;
    Mat4 operator*(const Mat4& mat) const;
    Mat4& operator+=(const Mat4& mat);
    Mat4& operator-=(const Mat4& mat);
    Mat4& operator*=(const Mat4& mat);

    static const Mat4 IDENTITY;
    static const Mat4 ZERO;
};

inline constexpr Mat4 Mat4::IDENTITY{};
inline constexpr Mat4 Mat4::ZERO{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

static_assert(sizeof(Mat4) == 64 && alignof(Mat4) == 16, "Mat4 is sixteen floats on a 16-byte boundary");

} // namespace kiln
