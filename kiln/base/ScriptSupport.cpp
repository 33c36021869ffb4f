#include "base/ScriptSupport.h"

#include <new>

namespace kiln {

ScriptEngineManager* ScriptEngineManager::s_instance = nullptr;

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    if (s_instance == nullptr)
        s_instance = new (std::nothrow) ScriptEngineManager();
    return s_instance;
}

ScriptEngineManager* ScriptEngineManager::getInstanceIfCreated()
{
    return s_instance;
}

void ScriptEngineManager::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

ScriptEngineManager::~ScriptEngineManager()
{
    removeScriptEngine();
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
    if (engine == _scriptEngine)
        return;
    delete _scriptEngine;
    _scriptEngine = engine;
}

void ScriptEngineManager::removeScriptEngine()
{
    delete _scriptEngine;
    _scriptEngine = nullptr;
}

} // namespace kiln
