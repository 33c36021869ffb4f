#include "base/Ref.h"

#include <cassert>

#include "base/Log.h"
#include "base/PoolManager.h"
#include "base/ScriptSupport.h"

namespace kiln {

Ref::Ref()
    : _referenceCount(1)
    , _ID(0)
    , _luaID(0)
    , _scriptObject(nullptr)
    , _rooted(false)
    , _scriptType(0)
    , _scriptOwned(false)
{
    static unsigned int uObjectCount = 0;
    _ID = ++uObjectCount;
}

Ref::~Ref()
{
    // Only look at a manager that already exists: a release during shutdown
    // must never bring the destroyed manager back.
    ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfCreated();
    ScriptEngineProtocol* engine = manager ? manager->getScriptEngine() : nullptr;
    if (!engine)
        return;
    if (_luaID != 0 || engine->reportScriptType() == 2)
        engine->dropScriptObject(this);
}

void Ref::retain()
{
    ++_referenceCount;
}

void Ref::release()
{
    // One release too many: wrapping the count would keep the object alive
    // for good and hide the caller's fault.
    if (_referenceCount == 0)
    {
        log("Ref: release of object %u whose reference count is already 0", _ID);
        assert(_referenceCount > 0 && "release of an object whose reference count is already 0");
        return;
    }
    --_referenceCount;
    if (_referenceCount == 0)
        delete this;
}

Ref* Ref::autorelease()
{
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

unsigned int Ref::getReferenceCount() const
{
    return _referenceCount;
}

} // namespace kiln
