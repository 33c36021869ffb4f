#pragma once

#include <cstdarg>

#include "2d/ActionInterval.h"
#include "base/Vector.h"

namespace kiln {

// Runs two actions one after the other; longer lists nest to the left, so
// (a, b, c) is (a then b) then c. The inner actions are driven by update.
class Sequence : public ActionInterval
{
public:
    // A list ended by a null pointer; null when the first action is null.
    static Sequence* create(FiniteTimeAction* action1, ...)
#if defined(__GNUC__)
        __attribute__((sentinel))
#endif
        ;
    static Sequence* createWithVariableList(FiniteTimeAction* action1, va_list args);
    // Null for an empty vector.
    static Sequence* create(const Vector<FiniteTimeAction*>& arrayOfActions);
    // Null when either action is null.
    static Sequence* createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);

    ~Sequence() override;

    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

    bool initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);
    bool init(const Vector<FiniteTimeAction*>& arrayOfActions);

protected:
    Sequence();

    void updateInner(int index, float time);

    FiniteTimeAction* _actions[2];
    // The first action's share of the total duration.
    float _split;
    // The inner action updated last: -1 before the first update.
    int _last;
};

} // namespace kiln
