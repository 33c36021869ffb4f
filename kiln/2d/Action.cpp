/*
 * Supplies what an action does where a subclass overrides nothing: it counts as done at once,
 * changes nothing when stepped and has neither a copy nor a reverse.
 */
#include "2d/Action.h"

#include <cstdio>

#include "base/ScriptSupport.h"

namespace kiln {

Action::Action()
    : _originalTarget(nullptr)
    , _target(nullptr)
    , _tag(INVALID_TAG)
    , _flags(0)
{
    _scriptType = ScriptEngineManager::currentScriptType();
}

std::string Action::description() const
{
    // The 16 characters of text, up to 11 for a 32-bit tag and the terminator fit within 64.
    char text[64];
    std::snprintf(text, sizeof(text), "<Action | Tag = %d", _tag);
    return text;
}

Action* Action::clone() const
{
    return nullptr;
}

Action* Action::reverse() const
{
    return nullptr;
}

bool Action::isDone() const
{
    return true;
}

void Action::startWithTarget(Node* target)
{
    _originalTarget = target;
    _target = target;
}

void Action::stop()
{
    _target = nullptr;
}

void Action::step(float)
{
}

void Action::update(float)
{
}

} // namespace kiln
