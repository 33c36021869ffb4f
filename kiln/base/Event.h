#pragma once

#include "base/Ref.h"

namespace kiln {

class Node;

// An input or notification handed to the event dispatcher. Events are
// short-lived: the sender builds one (usually on its own stack), dispatches it
// and destroys it, so no listener may keep a pointer to an event after its
// callback returns.
class Event : public Ref
{
public:
    // Which listeners an event reaches: the dispatcher looks listeners up by
    // the ID that belongs to the type (by the name for custom events). Value 5
    // is reserved and no listener ever matches it.
    enum class Type
    {
        TOUCH = 0,
        KEYBOARD = 1,
        ACCELERATION = 2,
        MOUSE = 3,
        FOCUS = 4,
        CUSTOM = 6
    };

    explicit Event(Type type);
    ~Event() override;

    Type getType() const { return _type; }

    // Ends the walk over the listeners after the current one. Never cleared,
    // so an event object that is dispatched again stops after its first
    // listener.
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }

    // The node of the listener being called; null for a listener with a
    // fixed priority. Written by the dispatcher only.
    Node* getCurrentTarget() const { return _currentTarget; }
    void setCurrentTarget(Node* target) { _currentTarget = target; }

protected:
    Type _type;
    bool _isStopped;
    Node* _currentTarget;
};

} // namespace kiln
