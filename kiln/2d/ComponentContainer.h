#pragma once

#include <string>
#include <unordered_map>

#include "base/Vector.h"

namespace kiln {

class Component;
class Node;

// The components of one node, keyed by name. Owned and deleted by the node,
// which removes every component before deleting it. The components are
// visited in the map's order, which no caller may rely on.
class ComponentContainer
{
public:
    explicit ComponentContainer(Node* owner);
    // Releases nothing: the owner has removed the components already.
    ~ComponentContainer();

    ComponentContainer(const ComponentContainer&) = delete;
    ComponentContainer& operator=(const ComponentContainer&) = delete;

    Component* get(const std::string& name) const;
    // False, changing nothing, when a component of that name is present.
    bool add(Component* component);
    bool remove(const std::string& name);
    // Removes whatever component is stored under this component's name.
    bool remove(Component* component);
    // Also stops the owner's per-frame update.
    void removeAll();
    // Updates every component, enabled or not; the owner is held meanwhile.
    void visit(float delta);
    void onEnter();
    void onExit();
    bool isEmpty() const { return _componentMap.empty(); }

private:
    // The components as they are now, retained, so that a callback removing
    // components (its own included) cannot break the walk over them.
    Vector<Component*> snapshot() const;
    bool isHeld(Component* component) const;

    std::unordered_map<std::string, Component*> _componentMap;
    Node* _owner;
};

} // namespace kiln
