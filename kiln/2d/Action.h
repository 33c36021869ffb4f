#pragma once

#include <string>

#include "base/Clonable.h"
#include "base/Ref.h"

namespace kiln {

class Node;

// A timed change applied to one node. The action manager steps it once per
// frame from startWithTarget until it is done or removed.
class Action : public Ref, public Clonable
{
public:
    static constexpr int INVALID_TAG = -1;

    // "<Action | Tag = %d", without a closing bracket.
    virtual std::string description() const;
    // An autoreleased copy in its initial state; null at this level.
    Action* clone() const override;
    // An autoreleased action doing the opposite change; null at this level.
    virtual Action* reverse() const;
    virtual bool isDone() const;
    virtual void startWithTarget(Node* target);
    // Forgets the target; the original target stays.
    virtual void stop();
    // Called once per frame by the action manager with the frame's time step.
    virtual void step(float dt);
    // Applies the state at progress time (0 at the start, 1 at the end).
    virtual void update(float time);

    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { _target = target; }
    Node* getOriginalTarget() const { return _originalTarget; }
    void setOriginalTarget(Node* originalTarget) { _originalTarget = originalTarget; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    unsigned int getFlags() const { return _flags; }
    void setFlags(unsigned int flags) { _flags = flags; }

protected:
    Action();

    // Neither target is retained.
    Node* _originalTarget;
    Node* _target;
    int _tag;
    unsigned int _flags;
};

// An action with a duration in seconds.
class FiniteTimeAction : public Action
{
public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

protected:
    FiniteTimeAction() = default;

    float _duration = 0.0f;
};

} // namespace kiln
