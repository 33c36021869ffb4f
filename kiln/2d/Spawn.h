#pragma once

#include <cstdarg>

#include "2d/ActionInterval.h"
#include "base/Vector.h"

namespace kiln {

// Runs two actions side by side for the longer one's duration; the shorter
// one is padded with a delay. Longer lists nest to the left.
class Spawn : public ActionInterval
{
public:
    // A list ended by a null pointer; null when the first action is null.
    static Spawn* create(FiniteTimeAction* action1, ...)
#if defined(__GNUC__)
        __attribute__((sentinel))
#endif
        ;
    static Spawn* createWithVariableList(FiniteTimeAction* action1, va_list args);
    // Null for an empty vector.
    static Spawn* create(const Vector<FiniteTimeAction*>& arrayOfActions);
    // Null when either action is null.
    static Spawn* createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);

    ~Spawn() override;

    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

    bool initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);
    bool init(const Vector<FiniteTimeAction*>& arrayOfActions);

protected:
    Spawn();

    void updateInner(FiniteTimeAction* action, float time);

    // Both last the spawn's duration: the shorter one given is held here
    // inside a sequence with a delay.
    FiniteTimeAction* _one;
    FiniteTimeAction* _two;
};

} // namespace kiln
