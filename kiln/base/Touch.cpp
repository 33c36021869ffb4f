/*
 * Keeps a touch's start, previous and current points as reported and converts them through the
 * director on each request. Every setTouchInfo call shifts the current point to the previous one,
 * so a repeated call with the same position makes the delta zero.
 */
#include "base/Touch.h"

#include "base/Director.h"

namespace kiln {

Touch::Touch()
    : _id(0)
    , _startPointCaptured(false)
    , _curForce(0.0f)
    , _maxForce(0.0f)
{
}

void Touch::setTouchInfo(int id, float x, float y)
{
    setTouchInfo(id, x, y, 0.0f, 0.0f);
}

void Touch::setTouchInfo(int id, float x, float y, float force, float maxForce)
{
    _id = id;
    _prevPoint = _point;
    _point.x = x;
    _point.y = y;
    _curForce = force;
    _maxForce = maxForce;
    // The flag is not cleared again, so one object serves one touch.
    if (!_startPointCaptured)
    {
        _startPoint = _point;
        _startPointCaptured = true;
        _prevPoint = _point;
    }
}

Vec2 Touch::getLocation() const
{
    return Director::getInstance()->convertToGL(_point);
}

Vec2 Touch::getPreviousLocation() const
{
    return Director::getInstance()->convertToGL(_prevPoint);
}

Vec2 Touch::getStartLocation() const
{
    return Director::getInstance()->convertToGL(_startPoint);
}

Vec2 Touch::getDelta() const
{
    return getLocation() - getPreviousLocation();
}

} // namespace kiln
