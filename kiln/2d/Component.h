#pragma once

#include <string>

#include "base/Ref.h"

namespace kiln {

class Node;

// A named piece of behaviour attached to a node. The node's component
// container tells it when it is added and removed, when the node enters and
// leaves the running scene, and every frame while the node is updated. The
// base operations only forward to an installed JavaScript engine.
class Component : public Ref
{
public:
    static Component* create();

    ~Component() override;

    virtual bool init();
    // Stored for subclasses; the container updates disabled components too.
    virtual void setEnabled(bool enabled);
    virtual void setName(const std::string& name);
    virtual void setOwner(Node* owner);
    // delta: seconds since the previous frame.
    virtual void update(float delta);
    virtual bool serialize(void* data);
    virtual void onEnter();
    virtual void onExit();
    virtual void onAdd();
    virtual void onRemove();

    bool isEnabled() const { return _enabled; }
    const std::string& getName() const { return _name; }
    Node* getOwner() const { return _owner; }

protected:
    Component();

    // Not retained: the owner retains its components, never the reverse.
    Node* _owner;
    std::string _name;
    bool _enabled;
};

} // namespace kiln
