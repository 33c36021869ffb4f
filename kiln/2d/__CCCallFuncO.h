#pragma once

#include "2d/CallFunc.h"

namespace kiln {

// The older form of CallFunc that hands a retained object to its member
// callback.
class __CCCallFuncO : public CallFunc
{
public:
    static __CCCallFuncO* create(Ref* target, SEL_CallFuncO selector, Ref* object);

    ~__CCCallFuncO() override;

    void execute() override;

    Ref* getObject() const { return _object; }
    void setObject(Ref* obj);

    __CCCallFuncO* clone() const override;

    bool initWithTarget(Ref* target, SEL_CallFuncO selector, Ref* object);

protected:
    __CCCallFuncO() = default;

    Ref* _object = nullptr;
    SEL_CallFuncO _callFuncO = nullptr;
};

} // namespace kiln
