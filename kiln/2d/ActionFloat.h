#pragma once

#include <functional>

#include "2d/ActionInterval.h"

namespace kiln {

// Feeds a number moving from one value to another over its duration to a
// callback.
class ActionFloat : public ActionInterval
{
public:
    using ActionFloatCallback = std::function<void(float value)>;

    static ActionFloat* create(float duration, float from, float to, ActionFloatCallback callback);

    ActionFloat* clone() const override;
    ActionFloat* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    bool initWithDuration(float duration, float from, float to, ActionFloatCallback callback);

protected:
    ActionFloat();

    float _from;
    float _to;
    float _delta;
    ActionFloatCallback _callback;
};

} // namespace kiln
