#pragma once

namespace kiln {

// Differences below this count as equal in equals().
constexpr float MATH_EPSILON = 1.1920929e-7f;
// A length below this counts as zero.
constexpr float MATH_TOLERANCE = 2e-37f;
// Added to the numerator of atan2 so that parallel vectors give 0, not NaN.
constexpr float MATH_FLOAT_SMALL = 1e-37f;

// Two floats: a 2D vector or a point.
class Vec2
{
public:
    float x;
    float y;

    constexpr Vec2() : x(0.0f), y(0.0f) {}
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}
    explicit Vec2(const float* array);
    // p2 - p1.
    constexpr Vec2(const Vec2& p1, const Vec2& p2) : x(p2.x - p1.x), y(p2.y - p1.y) {}
    constexpr Vec2(const Vec2& copy) = default;
    Vec2& operator=(const Vec2& other) = default;

    void set(float xx, float yy);
    void set(const float* array);
    void set(const Vec2& v);
    void set(const Vec2& p1, const Vec2& p2);

    void add(const Vec2& v);
    static void add(const Vec2& v1, const Vec2& v2, Vec2* dst);
    void subtract(const Vec2& v);
    static void subtract(const Vec2& v1, const Vec2& v2, Vec2* dst);

    float dot(const Vec2& v) const;
    static float dot(const Vec2& v1, const Vec2& v2);

    // Each component raised to min, then lowered to max (max wins when min > max).
    void clamp(const Vec2& min, const Vec2& max);
    static void clamp(const Vec2& v, const Vec2& min, const Vec2& max, Vec2* dst);

    float distance(const Vec2& v) const;
    float distanceSquared(const Vec2& v) const;
    float length() const;
    float lengthSquared() const;

    // Leaves unit and (near) zero vectors as they are.
    void normalize();
    Vec2 getNormalized() const;

    // Unsigned angle between the vectors, radians.
    static float angle(const Vec2& v1, const Vec2& v2);

    // |difference| < MATH_EPSILON in both components.
    bool equals(const Vec2& v) const;
    // Each component of v within [c - variance, c + variance].
    bool fuzzyEquals(const Vec2& v, float variance) const;
    // Signed angle from this vector to other, radians.
    float getAngle(const Vec2& other) const;

    // Counter-clockwise about point by angle (radians), computed in double.
    void rotate(const Vec2& point, float angle);
    // pivot + (this - pivot) rotated by angle (radians), in single precision.
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const;

    // Lines AB and CD. s and t (optional) receive the intersection parameters:
    // the point is A + s (B - A) = C + t (D - C).
    static bool isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                float* s = nullptr, float* t = nullptr);
    // Parallel and distinct.
    static bool isLineParallel(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // Coincident.
    static bool isLineOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // Segments AB and CD meet, ends included.
    static bool isSegmentIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // Collinear segments that share a stretch from *s to *e.
    static bool isSegmentOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                 Vec2* s = nullptr, Vec2* e = nullptr);
    // The intersection of lines AB and CD, or ZERO when there is none.
    static Vec2 getIntersectPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);

    constexpr Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    constexpr Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    constexpr Vec2 operator-() const { return Vec2(-x, -y); }
    constexpr Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    constexpr Vec2 operator/(float s) const { return Vec2(x / s, y / s); }
    Vec2& operator+=(const Vec2& v) { x += v.x; y += v.y; return *this; }
    Vec2& operator-=(const Vec2& v) { x -= v.x; y -= v.y; return *this; }
    Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
    Vec2& operator/=(float s) { x /= s; y /= s; return *this; }
    constexpr bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
    constexpr bool operator!=(const Vec2& v) const { return !(*this == v); }

    static const Vec2 ZERO;
    static const Vec2 ONE;
    static const Vec2 UNIT_X;
    static const Vec2 UNIT_Y;
    static const Vec2 ANCHOR_MIDDLE;
    static const Vec2 ANCHOR_BOTTOM_LEFT;
    static const Vec2 ANCHOR_TOP_LEFT;
    static const Vec2 ANCHOR_BOTTOM_RIGHT;
    static const Vec2 ANCHOR_TOP_RIGHT;
    static const Vec2 ANCHOR_MIDDLE_RIGHT;
    static const Vec2 ANCHOR_MIDDLE_LEFT;
    static const Vec2 ANCHOR_MIDDLE_TOP;
    static const Vec2 ANCHOR_MIDDLE_BOTTOM;
};

constexpr Vec2 operator*(float s, const Vec2& v)
{
    return Vec2(v.x * s, v.y * s);
}

// Constant-initialised, so static initialisers elsewhere never see them unset.
inline constexpr Vec2 Vec2::ZERO{0.0f, 0.0f};
inline constexpr Vec2 Vec2::ONE{1.0f, 1.0f};
inline constexpr Vec2 Vec2::UNIT_X{1.0f, 0.0f};
inline constexpr Vec2 Vec2::UNIT_Y{0.0f, 1.0f};
inline constexpr Vec2 Vec2::ANCHOR_MIDDLE{0.5f, 0.5f};
inline constexpr Vec2 Vec2::ANCHOR_BOTTOM_LEFT{0.0f, 0.0f};
inline constexpr Vec2 Vec2::ANCHOR_TOP_LEFT{0.0f, 1.0f};
inline constexpr Vec2 Vec2::ANCHOR_BOTTOM_RIGHT{1.0f, 0.0f};
inline constexpr Vec2 Vec2::ANCHOR_TOP_RIGHT{1.0f, 1.0f};
inline constexpr Vec2 Vec2::ANCHOR_MIDDLE_RIGHT{1.0f, 0.5f};
inline constexpr Vec2 Vec2::ANCHOR_MIDDLE_LEFT{0.0f, 0.5f};
inline constexpr Vec2 Vec2::ANCHOR_MIDDLE_TOP{0.5f, 1.0f};
inline constexpr Vec2 Vec2::ANCHOR_MIDDLE_BOTTOM{0.5f, 0.0f};

// (B - A) x (D - C).
float crossProduct2Vector(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
// Whether [A, B] and [C, D] on one axis overlap; s and e (optional) receive
// the shared stretch.
bool isOneDimensionSegmentOverlap(float A, float B, float C, float D, float* s = nullptr,
                                  float* e = nullptr);

} // namespace kiln
