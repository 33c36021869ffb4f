/*
 * Reuses the relative motion of BezierBy for a curve given as positions, turning those into
 * offsets once the start is known.
 */
#include "2d/BezierTo.h"

#include <new>

namespace kiln {

BezierTo* BezierTo::create(float t, const _ccBezierConfig& c)
{
    return autoreleaseIfInitialised(new (std::nothrow) BezierTo(),
                                    [t, &c](BezierTo* action) { return action->initWithDuration(t, c); });
}

bool BezierTo::initWithDuration(float t, const _ccBezierConfig& c)
{
    ActionInterval::initWithDuration(t);
    // Kept apart from _config, so a clone or a restart elsewhere works from the original
    // positions.
    _toConfig = c;
    return true;
}

BezierTo* BezierTo::clone() const
{
    return BezierTo::create(_duration, _toConfig);
}

BezierTo* BezierTo::reverse() const
{
    return nullptr;
}

void BezierTo::startWithTarget(Node* target)
{
    // Must come first, since it sets _startPosition. From (100, 50), an end of (300, 50) becomes
    // the offset (200, 0).
    BezierBy::startWithTarget(target);
    _config.controlPoint_1 = _toConfig.controlPoint_1 - _startPosition;
    _config.controlPoint_2 = _toConfig.controlPoint_2 - _startPosition;
    _config.endPosition = _toConfig.endPosition - _startPosition;
}

} // namespace kiln
