#pragma once

#include <functional>

#include "2d/ActionInstant.h"

namespace kiln {

// Member callbacks of the CallFunc family, called on their selector target.
using SEL_CallFunc = void (Ref::*)();
using SEL_CallFuncN = void (Ref::*)(Node*);
using SEL_CallFuncND = void (Ref::*)(Node*, void*);
using SEL_CallFuncO = void (Ref::*)(Ref*);

#define KL_CALLFUNC_SELECTOR(_SELECTOR) static_cast<kiln::SEL_CallFunc>(&_SELECTOR)
#define KL_CALLFUNCN_SELECTOR(_SELECTOR) static_cast<kiln::SEL_CallFuncN>(&_SELECTOR)
#define KL_CALLFUNCND_SELECTOR(_SELECTOR) static_cast<kiln::SEL_CallFuncND>(&_SELECTOR)
#define KL_CALLFUNCO_SELECTOR(_SELECTOR) static_cast<kiln::SEL_CallFuncO>(&_SELECTOR)

// Calls back into the program when it acts: a member function on a retained
// target, or else a function.
class CallFunc : public ActionInstant
{
public:
    static CallFunc* create(const std::function<void()>& func);
    static CallFunc* create(Ref* target, SEL_CallFunc selector);

    ~CallFunc() override;

    // The member callback when one is set, otherwise the function.
    virtual void execute();

    Ref* getTargetCallback() const { return _selectorTarget; }

    CallFunc* clone() const override;
    // Calling back has no opposite: a clone.
    CallFunc* reverse() const override;
    void update(float time) override;

    bool initWithFunction(const std::function<void()>& func);
    // Retains the new target and releases the one held before.
    bool initWithTarget(Ref* target);

protected:
    CallFunc() = default;

    Ref* _selectorTarget = nullptr;
    SEL_CallFunc _callFunc = nullptr;
    std::function<void()> _function;
};

} // namespace kiln
