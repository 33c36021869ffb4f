#pragma once

#include "2d/CallFunc.h"

namespace kiln {

// The older form of CallFuncN that also hands over a caller's pointer.
class __CCCallFuncND : public CallFunc
{
public:
    static __CCCallFuncND* create(Ref* target, SEL_CallFuncND selector, void* data);

    void execute() override;

    __CCCallFuncND* clone() const override;

    bool initWithTarget(Ref* target, SEL_CallFuncND selector, void* data);

protected:
    __CCCallFuncND() = default;

    SEL_CallFuncND _callFuncND = nullptr;
    // Not owned.
    void* _data = nullptr;
};

} // namespace kiln
