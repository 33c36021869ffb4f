/*
 * Stores a member callback and a raw pointer; execute calls it on _selectorTarget with the
 * inherited _target and that pointer.
 */
#include "2d/__CCCallFuncND.h"

#include <new>

namespace kiln {

__CCCallFuncND* __CCCallFuncND::create(Ref* target, SEL_CallFuncND selector, void* data)
{
    return autoreleaseIfInitialised(new (std::nothrow) __CCCallFuncND(), [=](__CCCallFuncND* action) {
        return action->initWithTarget(target, selector, data);
    });
}

bool __CCCallFuncND::initWithTarget(Ref* target, SEL_CallFuncND selector, void* data)
{
    _callFuncND = selector;
    _data = data;
    return CallFunc::initWithTarget(target);
}

__CCCallFuncND* __CCCallFuncND::clone() const
{
    // Without a target the copy is left empty: it drops the selector and the data pointer, and its
    // execute does nothing, just as this action's would.
    if (_selectorTarget)
        return __CCCallFuncND::create(_selectorTarget, _callFuncND, _data);
    return autoreleaseIfInitialised(new (std::nothrow) __CCCallFuncND(), [](__CCCallFuncND*) { return true; });
}

void __CCCallFuncND::execute()
{
    if (_callFuncND && _selectorTarget)
        (_selectorTarget->*_callFuncND)(_target, _data);
}

} // namespace kiln
