/*
 * Keeps a node's components in a map by name, holding one reference to each from add until
 * removal. Callbacks may change the map, so removal takes entries out before calling them, and the
 * walks go over a retained snapshot and ask isHeld before each call. Components added during a
 * walk are therefore first reached by the next one.
 */
#include "2d/ComponentContainer.h"

#include <utility>

#include "2d/Component.h"
#include "2d/Node.h"
#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

ComponentContainer::ComponentContainer(Node* owner)
    : _owner(owner)
{
    _componentMap.max_load_factor(1.0f);
}

ComponentContainer::~ComponentContainer() = default;

Component* ComponentContainer::get(const std::string& name) const
{
    auto found = _componentMap.find(name);
    return found == _componentMap.end() ? nullptr : found->second;
}

bool ComponentContainer::add(Component* component)
{
    if (!component)
    {
        log("ComponentContainer: cannot add a null component");
        return false;
    }
    if (_componentMap.find(component->getName()) != _componentMap.end())
    {
        log("ComponentContainer: a component named \"%s\" is already attached", component->getName().c_str());
        return false;
    }
    // The name at this moment becomes the key. Since remove and isHeld look a component up by its
    // current name, it must keep that name while attached.
    _componentMap.emplace(component->getName(), component);
    component->retain();
    // Set before onAdd, so that the callback can already reach the owner.
    component->setOwner(_owner);
    component->onAdd();
    return true;
}

bool ComponentContainer::remove(const std::string& name)
{
    auto found = _componentMap.find(name);
    if (found == _componentMap.end())
        return false;
    Component* component = found->second;
    // Out of the map first: onRemove may add or remove other components.
    _componentMap.erase(found);
    // The map's reference is still held here, so the component outlives its callback, and the
    // owner is cleared only afterwards.
    component->onRemove();
    component->setOwner(nullptr);
    component->release();
    return true;
}

bool ComponentContainer::remove(Component* component)
{
    if (!component)
        return false;
    return remove(component->getName());
}

void ComponentContainer::removeAll()
{
    if (_componentMap.empty())
        return;
    // Taken out whole before the callbacks, which may touch the container.
    std::unordered_map<std::string, Component*> removed;
    removed.swap(_componentMap);
    for (auto& entry : removed)
    {
        entry.second->onRemove();
        entry.second->setOwner(nullptr);
        entry.second->release();
    }
    // Comes after the callbacks, and is not reached when the container was already empty.
    if (_owner)
        _owner->unscheduleUpdate();
}

Vector<Component*> ComponentContainer::snapshot() const
{
    Vector<Component*> components(static_cast<int64_t>(_componentMap.size()));
    for (const auto& entry : _componentMap)
        components.pushBack(entry.second);
    return components;
}

bool ComponentContainer::isHeld(Component* component) const
{
    auto found = _componentMap.find(component->getName());
    // The pointer is compared as well, because a callback may have put another component under the
    // same name.
    return found != _componentMap.end() && found->second == component;
}

void ComponentContainer::visit(float delta)
{
    if (_componentMap.empty())
        return;
    // A component may remove the owner from its parent, which could free it.
    Node* owner = _owner;
    KL_SAFE_RETAIN(owner);
    {
        // The inner block ends the snapshot, releasing its components, before the owner is
        // released.
        const Vector<Component*> components = snapshot();
        for (Component* component : components)
        {
            // Removed by an earlier update of this pass: it is no longer ours.
            if (isHeld(component))
                component->update(delta);
        }
    }
    // May delete the owner and with it this container: nothing follows.
    KL_SAFE_RELEASE(owner);
}

void ComponentContainer::onEnter()
{
    const Vector<Component*> components = snapshot();
    for (Component* component : components)
    {
        if (isHeld(component))
            component->onEnter();
    }
}

void ComponentContainer::onExit()
{
    const Vector<Component*> components = snapshot();
    for (Component* component : components)
    {
        if (isHeld(component))
            component->onExit();
    }
}

} // namespace kiln
