/*
 * Turns a node by a fixed amount counted from wherever it stands at the start. The init methods
 * store the amount and choose between 2D and 3D, startWithTarget records the matching start
 * angles, and update sets start plus amount times progress. Because each update works from the
 * recorded start, steps add up no rounding error, and rotations set by others on the same axes
 * during the run are overwritten.
 */
#include "2d/RotateBy.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    return autoreleaseIfInitialised(new (std::nothrow) RotateBy(), [=](RotateBy* action) {
        return action->initWithDuration(duration, deltaAngle);
    });
}

RotateBy* RotateBy::create(float duration, float deltaAngleZ_X, float deltaAngleZ_Y)
{
    return autoreleaseIfInitialised(new (std::nothrow) RotateBy(), [=](RotateBy* action) {
        return action->initWithDuration(duration, deltaAngleZ_X, deltaAngleZ_Y);
    });
}

RotateBy* RotateBy::create(float duration, const Vec3& deltaAngle3D)
{
    return autoreleaseIfInitialised(new (std::nothrow) RotateBy(), [duration, &deltaAngle3D](RotateBy* action) {
        return action->initWithDuration(duration, deltaAngle3D);
    });
}

bool RotateBy::initWithDuration(float duration, float deltaAngle)
{
    // Equal X and Y amounts are what lets update treat this as a plain rotation.
    return initWithDuration(duration, deltaAngle, deltaAngle);
}

bool RotateBy::initWithDuration(float duration, float deltaAngleZ_X, float deltaAngleZ_Y)
{
    ActionInterval::initWithDuration(duration);
    // In 2D, x and y hold the two skew rotations and z is not used.
    _deltaAngle = Vec3(deltaAngleZ_X, deltaAngleZ_Y, 0.0f);
    return true;
}

bool RotateBy::initWithDuration(float duration, const Vec3& deltaAngle3D)
{
    ActionInterval::initWithDuration(duration);
    _deltaAngle = deltaAngle3D;
    _is3D = true;
    return true;
}

RotateBy* RotateBy::clone() const
{
    // The kind must be kept: the Vec3 overload would turn a 2D action into a 3D one. A single
    // angle comes back as two equal ones, which behave the same.
    if (_is3D)
        return RotateBy::create(_duration, _deltaAngle);
    return RotateBy::create(_duration, _deltaAngle.x, _deltaAngle.y);
}

RotateBy* RotateBy::reverse() const
{
    if (_is3D)
        return RotateBy::create(_duration, -_deltaAngle);
    return RotateBy::create(_duration, -_deltaAngle.x, -_deltaAngle.y);
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (_is3D)
    {
        _startAngle = target->getRotation3D();
    }
    else
    {
        // Both are read even for a single angle, since the node may already be skewed.
        _startAngle.x = target->getRotationSkewX();
        _startAngle.y = target->getRotationSkewY();
    }
}

void RotateBy::update(float time)
{
    if (!_target)
        return;
    if (_is3D)
    {
        _target->setRotation3D(Vec3(_startAngle.x + _deltaAngle.x * time, _startAngle.y + _deltaAngle.y * time,
                                    _startAngle.z + _deltaAngle.z * time));
    }
    else if (_startAngle.x == _startAngle.y && _deltaAngle.x == _deltaAngle.y)
    {
        // One plain rotation keeps the node unskewed.
        _target->setRotation(_startAngle.x + _deltaAngle.x * time);
    }
    else
    {
        // Reached when either the starts or the amounts differ: with amounts of 45 and 90 from 0,
        // halfway gives 22.5 and 45.
        _target->setRotationSkewX(_startAngle.x + _deltaAngle.x * time);
        _target->setRotationSkewY(_startAngle.y + _deltaAngle.y * time);
    }
}

} // namespace kiln
