#pragma once

#include <functional>

#include "2d/CallFunc.h"

namespace kiln {

// A CallFunc whose callback is handed the node the action runs on.
class CallFuncN : public CallFunc
{
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);
    static CallFuncN* create(Ref* target, SEL_CallFuncN selector);

    void execute() override;

    CallFuncN* clone() const override;

    bool initWithFunction(const std::function<void(Node*)>& func);
    bool initWithTarget(Ref* target, SEL_CallFuncN selector);

protected:
    CallFuncN() = default;

    SEL_CallFuncN _callFuncN = nullptr;
    std::function<void(Node*)> _functionN;
};

} // namespace kiln
