#pragma once

#include <string>

#include "2d/ActionInterval.h"

namespace kiln {

// Implemented beside its node base by a node whose named numeric properties
// an ActionTween may animate; the node decides what each key means.
class ActionTweenDelegate
{
public:
    virtual ~ActionTweenDelegate() {}
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

// Animates the property named key of a target that implements
// ActionTweenDelegate from one value to another over its duration. A target
// that does not implement it receives nothing.
class ActionTween : public ActionInterval
{
public:
    // Null when memory is short.
    static ActionTween* create(float duration, const std::string& key, float from, float to);

    // The interval init (duration 0 becomes FLT_EPSILON), then the key and the
    // two ends. Always true.
    bool initWithDuration(float duration, const std::string& key, float from, float to);

    ActionTween* clone() const override;
    // The same key with the two ends swapped.
    ActionTween* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    ActionTween() = default;

    std::string _key;
    float _from = 0.0f;
    float _to = 0.0f;
    // to - from, taken at start.
    float _delta = 0.0f;
};

} // namespace kiln
