#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Clonable.h"
#include "base/Ref.h"
#include "math/Vec2.h"

namespace kiln {

// An ordered list of control points for cardinal splines. The list owns its
// vector and every point in it; readers that walk a spline ask for points by
// index and get the nearest end point for an index outside the list.
class PointArray : public Ref, public Clonable
{
public:
    // Empty; the capacity is only a hint and is not used.
    static PointArray* create(int64_t capacity);

    PointArray();
    ~PointArray() override;

    bool initWithCapacity(int64_t capacity);

    void addControlPoint(const Vec2& controlPoint);
    // Before the point at index; index == count appends. An index outside
    // 0 .. count is refused with a log line.
    void insertControlPoint(const Vec2& controlPoint, int64_t index);
    // The point at index clamped to 0 .. count - 1; zero, with a log line,
    // when the list is empty.
    Vec2 getControlPointAtIndex(int64_t index) const;
    // Refused with a log line when index is not in the list.
    void replaceControlPoint(const Vec2& controlPoint, int64_t index);
    void removeControlPointAtIndex(int64_t index);
    int64_t count() const;

    // A new autoreleased list with copies of the points, last first.
    PointArray* reverse() const;
    void reverseInline();
    PointArray* clone() const override;

    const std::vector<Vec2*>* getControlPoints() const { return _controlPoints.get(); }
    // Frees the current points and takes ownership of controlPoints and of
    // every point in it; null leaves an empty list.
    void setControlPoints(std::vector<Vec2*>* controlPoints);

private:
    void freeControlPoints();

    std::unique_ptr<std::vector<Vec2*>> _controlPoints;
};

// The point at t (0 .. 1) of the cardinal spline from p1 to p2, with p0 and
// p3 the neighbouring control points. Tension 0.5 gives a Catmull-Rom curve.
Vec2 klCardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t);

} // namespace kiln
