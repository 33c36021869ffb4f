/*
 * Stores a component's name, owner and enabled flag, and turns each life-cycle callback into a
 * script event. The callbacks all pass through sendScriptHook, which does nothing unless the
 * component's script type is JavaScript.
 */
#include "2d/Component.h"

#include <new>

#include "base/ScriptSupport.h"

namespace kiln {

namespace {

void sendScriptHook(Component* component, int action)
{
    if (component->_scriptType == kScriptTypeJavascript)
        ScriptEngineManager::sendComponentEventToJS(component, action);
}

} // namespace

Component::Component()
    : _owner(nullptr)
    , _enabled(true)
{
    // Read once at construction; sendScriptHook tests this stored value instead of asking the
    // engine manager at each event.
    _scriptType = ScriptEngineManager::currentScriptType();
}

Component::~Component() = default;

Component* Component::create()
{
    auto* component = new (std::nothrow) Component();
    if (component && component->init())
    {
        component->autorelease();
        return component;
    }
    // Reached with null when the allocation failed, which delete accepts, or with an object whose
    // init refused.
    delete component;
    return nullptr;
}

bool Component::init()
{
    return true;
}

void Component::setEnabled(bool enabled)
{
    _enabled = enabled;
}

void Component::setName(const std::string& name)
{
    _name = name;
}

void Component::setOwner(Node* owner)
{
    _owner = owner;
}

void Component::update(float)
{
    sendScriptHook(this, kComponentOnUpdate);
}

bool Component::serialize(void*)
{
    return true;
}

void Component::onEnter()
{
    sendScriptHook(this, kComponentOnEnter);
}

void Component::onExit()
{
    sendScriptHook(this, kComponentOnExit);
}

void Component::onAdd()
{
    sendScriptHook(this, kComponentOnAdd);
}

void Component::onRemove()
{
    sendScriptHook(this, kComponentOnRemove);
}

} // namespace kiln
