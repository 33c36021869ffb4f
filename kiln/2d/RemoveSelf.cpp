#include "2d/RemoveSelf.h"

#include <new>

#include "2d/Node.h"

namespace kiln {

RemoveSelf* RemoveSelf::create(bool isNeedCleanUp)
{
    return autoreleaseIfInitialised(new (std::nothrow) RemoveSelf(),
                                    [isNeedCleanUp](RemoveSelf* action) { return action->init(isNeedCleanUp); });
}

bool RemoveSelf::init(bool isNeedCleanUp)
{
    _isNeedCleanUp = isNeedCleanUp;
    return true;
}

RemoveSelf* RemoveSelf::clone() const
{
    return RemoveSelf::create(_isNeedCleanUp);
}

RemoveSelf* RemoveSelf::reverse() const
{
    return RemoveSelf::create(_isNeedCleanUp);
}

void RemoveSelf::update(float)
{
    // With cleanup this stops the node's actions, this one included; the
    // action manager keeps it alive until its step has returned.
    if (_target)
        _target->removeFromParentAndCleanup(_isNeedCleanUp);
}

} // namespace kiln
