/*
 * Stores a member callback and its object argument, holding one reference to the object from
 * setObject until it is replaced or the action is destroyed.
 */
#include "2d/__CCCallFuncO.h"

#include <new>

#include "base/Macros.h"

namespace kiln {

__CCCallFuncO* __CCCallFuncO::create(Ref* target, SEL_CallFuncO selector, Ref* object)
{
    return autoreleaseIfInitialised(new (std::nothrow) __CCCallFuncO(), [=](__CCCallFuncO* action) {
        return action->initWithTarget(target, selector, object);
    });
}

__CCCallFuncO::~__CCCallFuncO()
{
    KL_SAFE_RELEASE(_object);
}

bool __CCCallFuncO::initWithTarget(Ref* target, SEL_CallFuncO selector, Ref* object)
{
    setObject(object);
    _callFuncO = selector;
    return CallFunc::initWithTarget(target);
}

void __CCCallFuncO::setObject(Ref* obj)
{
    if (obj == _object)
        return;
    // Retaining first matters when the old object holds the last other reference to the new one:
    // releasing it first could destroy obj before it is stored.
    KL_SAFE_RETAIN(obj);
    KL_SAFE_RELEASE(_object);
    _object = obj;
}

__CCCallFuncO* __CCCallFuncO::clone() const
{
    if (_selectorTarget)
        return __CCCallFuncO::create(_selectorTarget, _callFuncO, _object);
    // The copy of an action without a target carries neither selector nor object.
    return autoreleaseIfInitialised(new (std::nothrow) __CCCallFuncO(), [](__CCCallFuncO*) { return true; });
}

void __CCCallFuncO::execute()
{
    if (_callFuncO && _selectorTarget)
        (_selectorTarget->*_callFuncO)(_object);
}

} // namespace kiln
