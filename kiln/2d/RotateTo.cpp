/*
 * Turns a node to given angles by working out, at each start, how far it has to go.
 * calculateAngles changes the recorded start angle and fills in the difference for one axis at a
 * time, and update moves linearly between them. The differences depend on the node's rotation at
 * the start, so a rerun from another position takes another path.
 */
#include "2d/RotateTo.h"

#include <cmath>
#include <new>

#include "2d/Node.h"

namespace kiln {

RotateTo* RotateTo::create(float duration, float dstAngle)
{
    return autoreleaseIfInitialised(new (std::nothrow) RotateTo(), [=](RotateTo* action) {
        return action->initWithDuration(duration, dstAngle);
    });
}

RotateTo* RotateTo::create(float duration, float dstAngleX, float dstAngleY)
{
    return autoreleaseIfInitialised(new (std::nothrow) RotateTo(), [=](RotateTo* action) {
        return action->initWithDuration(duration, dstAngleX, dstAngleY);
    });
}

RotateTo* RotateTo::create(float duration, const Vec3& dstAngle3D)
{
    return autoreleaseIfInitialised(new (std::nothrow) RotateTo(), [duration, &dstAngle3D](RotateTo* action) {
        return action->initWithDuration(duration, dstAngle3D);
    });
}

bool RotateTo::initWithDuration(float duration, float dstAngle)
{
    return initWithDuration(duration, dstAngle, dstAngle);
}

bool RotateTo::initWithDuration(float duration, float dstAngleX, float dstAngleY)
{
    ActionInterval::initWithDuration(duration);
    _dstAngle = Vec3(dstAngleX, dstAngleY, 0.0f);
    return true;
}

bool RotateTo::initWithDuration(float duration, const Vec3& dstAngle3D)
{
    ActionInterval::initWithDuration(duration);
    _dstAngle = dstAngle3D;
    _is3D = true;
    return true;
}

RotateTo* RotateTo::clone() const
{
    if (_is3D)
        return RotateTo::create(_duration, _dstAngle);
    return RotateTo::create(_duration, _dstAngle.x, _dstAngle.y);
}

RotateTo* RotateTo::reverse() const
{
    // Null also makes the reverse of a Repeat or RepeatForever around this action null.
    return nullptr;
}

void RotateTo::calculateAngles(float& startAngle, float& diffAngle, float dstAngle)
{
    // fmod keeps the sign of the start angle, so 725 becomes 5 and -370 becomes -10.
    startAngle = std::fmod(startAngle, startAngle > 0.0f ? 360.0f : -360.0f);
    diffAngle = dstAngle - startAngle;
    // From 350 to 10 the difference is -340, which becomes 20: the node turns on to 370, the same
    // direction as 10, instead of almost all the way back. A difference of exactly 180 or -180 is
    // left alone and keeps its sign.
    if (diffAngle > 180.0f)
        diffAngle -= 360.0f;
    if (diffAngle < -180.0f)
        diffAngle += 360.0f;
}

void RotateTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (_is3D)
    {
        _startAngle = target->getRotation3D();
    }
    else
    {
        _startAngle.x = target->getRotationSkewX();
        _startAngle.y = target->getRotationSkewY();
    }
    // Each axis chooses its way round on its own. In 2D the z results are not read by update.
    calculateAngles(_startAngle.x, _diffAngle.x, _dstAngle.x);
    calculateAngles(_startAngle.y, _diffAngle.y, _dstAngle.y);
    calculateAngles(_startAngle.z, _diffAngle.z, _dstAngle.z);
}

void RotateTo::update(float time)
{
    if (!_target)
        return;
    if (_is3D)
    {
        _target->setRotation3D(Vec3(_startAngle.x + _diffAngle.x * time, _startAngle.y + _diffAngle.y * time,
                                    _startAngle.z + _diffAngle.z * time));
    }
    else if (_startAngle.x == _startAngle.y && _diffAngle.x == _diffAngle.y)
    {
        // One rotation is set only if both axes share start and difference; otherwise the skew has
        // to change during the turn.
        _target->setRotation(_startAngle.x + _diffAngle.x * time);
    }
    else
    {
        _target->setRotationSkewX(_startAngle.x + _diffAngle.x * time);
        _target->setRotationSkewY(_startAngle.y + _diffAngle.y * time);
    }
}

} // namespace kiln
