#pragma once

#include <functional>
#include <string>

#include "base/Ref.h"

namespace kiln {

class Event;
class EventDispatcher;
class Node;

// The base of the objects through which code receives events. A listener
// holds the callbacks of one kind of event plus the bookkeeping the event
// dispatcher needs: the list it belongs to (its listener ID), its fixed
// priority or the node it is bound to, and whether it is paused. Listeners are
// created autoreleased; the dispatcher retains them while it holds them.
class EventListener : public Ref
{
public:
    enum class Type
    {
        UNKNOWN = 0,
        TOUCH_ONE_BY_ONE = 1,
        TOUCH_ALL_AT_ONCE = 2,
        KEYBOARD = 3,
        MOUSE = 4,
        ACCELERATION = 5,
        FOCUS = 6,
        CUSTOM = 8
    };

    typedef std::string ListenerID;

    ~EventListener() override;

    // Whether the listener has the callbacks it needs to be registered. The
    // base body reports whether the on-event callback is set.
    virtual bool checkAvailable() = 0;
    // A new autoreleased listener of the same kind with the same callbacks,
    // not registered anywhere; null when it cannot be made.
    virtual EventListener* clone() = 0;

    // A disabled listener is skipped by every dispatch.
    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }
    bool isRegistered() const { return _isRegistered; }
    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }

    // Written by the dispatcher; readable by anyone.
    bool isPaused() const { return _paused; }
    int getFixedPriority() const { return _fixedPriority; }
    Node* getAssociatedNode() const { return _node; }

protected:
    EventListener();

    // Stores the three, and starts paused, enabled and unregistered: the
    // dispatcher decides when the listener may run.
    bool init(Type t, const ListenerID& listenerID, const std::function<void(Event*)>& callback);

    void setRegistered(bool registered) { _isRegistered = registered; }
    void setPaused(bool paused) { _paused = paused; }
    void setFixedPriority(int fixedPriority) { _fixedPriority = fixedPriority; }
    void setAssociatedNode(Node* node) { _node = node; }

    // The kind's dispatch wrapper; empty for the two touch kinds, whose
    // callbacks the dispatcher calls directly.
    std::function<void(Event*)> _onEvent;
    Type _type;
    ListenerID _listenerID;
    bool _isRegistered;
    // 0 for a listener bound to a node.
    int _fixedPriority;
    // Not retained.
    Node* _node;
    bool _paused;
    bool _isEnabled;

    friend class EventDispatcher;
};

} // namespace kiln
