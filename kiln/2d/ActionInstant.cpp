/*
 * Finishes in a single step: the frame time is ignored, and a progress of 1 goes to update unless
 * a JavaScript engine handles the event first.
 */
#include "2d/ActionInstant.h"

#include "base/ScriptSupport.h"

namespace kiln {

ActionInstant* ActionInstant::clone() const
{
    return nullptr;
}

ActionInstant* ActionInstant::reverse() const
{
    return nullptr;
}

bool ActionInstant::isDone() const
{
    return true;
}

void ActionInstant::step(float)
{
    float updateDt = 1.0f;
    if (_scriptType == kScriptTypeJavascript &&
        ScriptEngineManager::sendActionEventToJS(this, kActionUpdate, &updateDt))
        return;
    update(updateDt);
}

void ActionInstant::update(float)
{
}

} // namespace kiln
