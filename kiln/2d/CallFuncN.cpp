/*
 * Extends CallFunc with callbacks that take the node the action runs on. It has its own callback
 * fields and overrides execute, which the inherited update calls, while the selector target stays
 * in the base class.
 */
#include "2d/CallFuncN.h"

#include <new>

namespace kiln {

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    return autoreleaseIfInitialised(new (std::nothrow) CallFuncN(),
                                    [&func](CallFuncN* action) { return action->initWithFunction(func); });
}

CallFuncN* CallFuncN::create(Ref* target, SEL_CallFuncN selector)
{
    return autoreleaseIfInitialised(new (std::nothrow) CallFuncN(), [target, selector](CallFuncN* action) {
        return action->initWithTarget(target, selector);
    });
}

bool CallFuncN::initWithFunction(const std::function<void(Node*)>& func)
{
    _functionN = func;
    return true;
}

bool CallFuncN::initWithTarget(Ref* target, SEL_CallFuncN selector)
{
    _callFuncN = selector;
    // The base class retains the target and releases it in its destructor, so this class needs no
    // destructor of its own.
    return CallFunc::initWithTarget(target);
}

CallFuncN* CallFuncN::clone() const
{
    if (_selectorTarget)
        return CallFuncN::create(_selectorTarget, _callFuncN);
    return CallFuncN::create(_functionN);
}

void CallFuncN::execute()
{
    // As in CallFunc, the member callback goes before the function.
    if (_callFuncN)
    {
        if (_selectorTarget)
            (_selectorTarget->*_callFuncN)(_target);
    }
    else if (_functionN)
    {
        _functionN(_target);
    }
}

} // namespace kiln
