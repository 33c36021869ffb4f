/*
 * Stores either a member callback with its target or a plain function, and calls it when update
 * runs. update goes through the virtual execute, so a derived class can change the call without
 * touching update.
 */
#include "2d/CallFunc.h"

#include <new>

#include "base/Macros.h"

namespace kiln {

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    return autoreleaseIfInitialised(new (std::nothrow) CallFunc(),
                                    [&func](CallFunc* action) { return action->initWithFunction(func); });
}

CallFunc* CallFunc::create(Ref* target, SEL_CallFunc selector)
{
    return autoreleaseIfInitialised(new (std::nothrow) CallFunc(), [target, selector](CallFunc* action) {
        action->_callFunc = selector;
        return action->initWithTarget(target);
    });
}

CallFunc::~CallFunc()
{
    KL_SAFE_RELEASE(_selectorTarget);
}

bool CallFunc::initWithFunction(const std::function<void()>& func)
{
    _function = func;
    return true;
}

bool CallFunc::initWithTarget(Ref* target)
{
    // Retaining before releasing keeps the object alive when the new target is the one already
    // held.
    KL_SAFE_RETAIN(target);
    KL_SAFE_RELEASE(_selectorTarget);
    _selectorTarget = target;
    return true;
}

CallFunc* CallFunc::clone() const
{
    if (_selectorTarget)
        return CallFunc::create(_selectorTarget, _callFunc);
    return CallFunc::create(_function);
}

CallFunc* CallFunc::reverse() const
{
    // clone is virtual, so a derived class that overrides it gets its own type back from here too.
    return clone();
}

void CallFunc::update(float)
{
    execute();
}

void CallFunc::execute()
{
    // A member callback without a target does nothing; the function is not tried in its place.
    if (_callFunc)
    {
        if (_selectorTarget)
            (_selectorTarget->*_callFunc)();
    }
    else if (_function)
    {
        _function();
    }
}

} // namespace kiln
