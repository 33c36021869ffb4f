/*
 * Keeps spline control points as individually allocated vectors behind an owned list, and
 * evaluates a cardinal spline segment from four points. Points go in and come out by value, so
 * callers of those methods never share storage with the list; setControlPoints is the exception
 * and takes over the caller's allocations. The list pointer can be null after a failed allocation,
 * and count() then reports 0, which the index checks rely on.
 */
#include "2d/PointArray.h"

#include <algorithm>
#include <new>

#include "base/Log.h"

namespace kiln {

PointArray* PointArray::create(int64_t capacity)
{
    PointArray* points = new (std::nothrow) PointArray();
    if (points && points->initWithCapacity(capacity))
    {
        points->autorelease();
        return points;
    }
    // Reached when the object or its inner list could not be allocated; deleting null does
    // nothing.
    delete points;
    return nullptr;
}

PointArray::PointArray()
    : _controlPoints(new (std::nothrow) std::vector<Vec2*>())
{
}

PointArray::~PointArray()
{
    freeControlPoints();
}

bool PointArray::initWithCapacity(int64_t /*capacity*/)
{
    // Null asks for a fresh empty list, so calling this on a filled array also discards its
    // points.
    setControlPoints(nullptr);
    return _controlPoints != nullptr;
}

void PointArray::freeControlPoints()
{
    if (!_controlPoints)
        return;
    // The unique_ptr frees only the vector, so the points have to be deleted one by one; clearing
    // afterwards leaves no dangling pointers behind.
    for (Vec2* point : *_controlPoints)
        delete point;
    _controlPoints->clear();
}

void PointArray::setControlPoints(std::vector<Vec2*>* controlPoints)
{
    freeControlPoints();
    _controlPoints.reset(controlPoints ? controlPoints : new (std::nothrow) std::vector<Vec2*>());
}

void PointArray::addControlPoint(const Vec2& controlPoint)
{
    if (_controlPoints)
        _controlPoints->push_back(new Vec2(controlPoint));
}

void PointArray::insertControlPoint(const Vec2& controlPoint, int64_t index)
{
    // With 3 points, indices 0 to 3 are accepted, and 3 appends.
    if (!_controlPoints || index < 0 || index > count())
    {
        log("PointArray: cannot insert at index %lld of %lld points", static_cast<long long>(index),
            static_cast<long long>(count()));
        return;
    }
    _controlPoints->insert(_controlPoints->begin() + index, new Vec2(controlPoint));
}

Vec2 PointArray::getControlPointAtIndex(int64_t index) const
{
    const int64_t size = count();
    if (size == 0)
    {
        log("PointArray: no control point at index %lld of an empty list", static_cast<long long>(index));
        return Vec2::ZERO;
    }
    // With 4 points, index -1 gives the first and index 4 the last, so a spline can ask for
    // neighbours beyond its ends. The empty case must be handled before this, as size - 1 would be
    // -1.
    return *(*_controlPoints)[std::min(std::max<int64_t>(index, 0), size - 1)];
}

void PointArray::replaceControlPoint(const Vec2& controlPoint, int64_t index)
{
    if (index < 0 || index >= count())
    {
        log("PointArray: cannot replace index %lld of %lld points", static_cast<long long>(index),
            static_cast<long long>(count()));
        return;
    }
    *(*_controlPoints)[index] = controlPoint;
}

void PointArray::removeControlPointAtIndex(int64_t index)
{
    if (index < 0 || index >= count())
    {
        log("PointArray: cannot remove index %lld of %lld points", static_cast<long long>(index),
            static_cast<long long>(count()));
        return;
    }
    // Erasing drops only the pointer, so the point itself is deleted first.
    delete (*_controlPoints)[index];
    _controlPoints->erase(_controlPoints->begin() + index);
}

int64_t PointArray::count() const
{
    return _controlPoints ? static_cast<int64_t>(_controlPoints->size()) : 0;
}

PointArray* PointArray::reverse() const
{
    PointArray* reversed = PointArray::create(0);
    if (!reversed)
        return nullptr;
    for (int64_t i = count() - 1; i >= 0; --i)
        reversed->addControlPoint(*(*_controlPoints)[i]);
    return reversed;
}

void PointArray::reverseInline()
{
    const int64_t size = count();
    // Swaps the values and leaves the pointers in place. With 5 points, 0 trades with 4 and 1 with
    // 3, while the middle one stays.
    for (int64_t i = 0; i < size / 2; ++i)
        std::swap(*(*_controlPoints)[i], *(*_controlPoints)[size - 1 - i]);
}

PointArray* PointArray::clone() const
{
    PointArray* copy = PointArray::create(0);
    if (!copy)
        return nullptr;
    for (int64_t i = 0; i < count(); ++i)
        copy->addControlPoint(*(*_controlPoints)[i]);
    return copy;
}

// Blends the four points with weights that add up to 1. At t = 0 only p1 counts and at t = 1 only
// p2, so consecutive segments meet at the control points. A tension of 1 makes s zero, which
// removes p0 and p3 and leaves the straight line from p1 to p2. At tension 0.5 and t = 0.5 the
// weights are -0.03125, 0.53125, 0.53125 and -0.03125.
Vec2 klCardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float s = (1 - tension) / 2;

    const float b1 = s * ((-t3 + (2 * t2)) - t);
    const float b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
    const float b3 = s * (t3 - 2 * t2 + t) + (-2 * t3 + 3 * t2);
    const float b4 = s * (t3 - t2);

    const float x = p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4;
    const float y = p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4;
    return Vec2(x, y);
}

} // namespace kiln
