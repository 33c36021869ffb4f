#pragma once

namespace kiln {

class Ref;

// What an embedded script engine would implement. No engine ships with the
// engine; the hooks keep the lifecycle code ready for one.
class ScriptEngineProtocol
{
public:
    ScriptEngineProtocol() = default;
    virtual ~ScriptEngineProtocol() = default;

    // 0 none, 1 Lua, 2 JavaScript.
    virtual int reportScriptType() = 0;
    virtual void dropScriptObject(Ref* object) = 0;
    virtual void dropScriptHandler(int handler) = 0;
    virtual int executeString(const char* codes) { (void)codes; return 0; }
    virtual int executeScriptFile(const char* filename) { (void)filename; return 0; }
    virtual int executeGlobalFunction(const char* functionName) { (void)functionName; return 0; }
    virtual bool handleAssert(const char* message) { (void)message; return false; }
    // Non-zero when the engine handled the notice.
    virtual int deliverNotice(void* notice) = 0;
    virtual bool checkAssert(const char* message) = 0;
    virtual void setScriptCallFlag(bool flag) = 0;
    virtual bool hasScriptCallFlag() = 0;
};

// Process-wide holder of the optional script engine.
class ScriptEngineManager
{
public:
    static ScriptEngineManager* getInstance();
    // The manager when it exists, without creating it.
    static ScriptEngineManager* getInstanceIfCreated();
    static void destroyInstance();

    ~ScriptEngineManager();

    ScriptEngineProtocol* getScriptEngine() const { return _scriptEngine; }
    void setScriptEngine(ScriptEngineProtocol* engine);
    void removeScriptEngine();

private:
    ScriptEngineManager() = default;

    static ScriptEngineManager* s_instance;
    ScriptEngineProtocol* _scriptEngine = nullptr;
};

} // namespace kiln
