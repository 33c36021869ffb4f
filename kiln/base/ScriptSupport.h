#pragma once

#include <vector>

#include "base/Ref.h"

namespace kiln {

class Action;
class Component;
class Event;
class Node;
class TimerScriptHandler;
class Touch;

// The script kinds an object records when it is created.
enum ScriptType
{
    kScriptTypeNone = 0,
    kScriptTypeLua = 1,
    kScriptTypeJavascript = 2
};

// Kinds of the notices handed to a script engine.
enum ScriptEventType
{
    kNodeEvent = 0,
    kScheduleEvent = 3,
    kTouchEvent = 4,
    kTouchesEvent = 5,
    kKeypadEvent = 6,
    kAccelerometerEvent = 7,
    kComponentEvent = 10,
    kRestartGame = 11,
    kScriptActionEvent = 12
};

// Actions of node events.
enum
{
    kNodeOnEnter = 0,
    kNodeOnExit = 1,
    kNodeOnEnterTransitionDidFinish = 2,
    kNodeOnExitTransitionDidStart = 3,
    kNodeOnCleanup = 4
};

// Actions of component events.
enum
{
    kComponentOnEnter = 0,
    kComponentOnExit = 1,
    kComponentOnAdd = 2,
    kComponentOnRemove = 3,
    kComponentOnUpdate = 4
};

// Kinds of action events.
enum ScriptActionEventType
{
    kActionUpdate = 0
};

// Node events (node, pointer to the int action), component events
// (component, pointer to the int action) and accelerometer events (layer,
// acceleration).
struct BasicScriptData
{
    void* nativeObject;
    void* value;

    BasicScriptData(void* inObject, void* inValue = nullptr)
        : nativeObject(inObject), value(inValue)
    {
    }
};

struct ActionObjectScriptData
{
    void* nativeObject;
    int* eventType;
    void* param;

    ActionObjectScriptData(void* inObject, int* inEventType, void* inParam)
        : nativeObject(inObject), eventType(inEventType), param(inParam)
    {
    }
};

struct SchedulerScriptData
{
    int handler;
    float elapse;

    SchedulerScriptData(int inHandler, float inElapse)
        : handler(inHandler), elapse(inElapse)
    {
    }
};

// actionType holds an EventTouch::EventCode.
struct TouchScriptData
{
    int actionType;
    void* nativeObject;
    Touch* touch;
    Event* event;

    TouchScriptData(int inActionType, void* inObject, Touch* inTouch, Event* inEvent)
        : actionType(inActionType), nativeObject(inObject), touch(inTouch), event(inEvent)
    {
    }
};

struct TouchesScriptData
{
    int actionType;
    void* nativeObject;
    const std::vector<Touch*>& touches;
    Event* event;

    TouchesScriptData(int inActionType, void* inObject, const std::vector<Touch*>& inTouches, Event* inEvent)
        : actionType(inActionType), nativeObject(inObject), touches(inTouches), event(inEvent)
    {
    }
};

// actionType holds an EventKeyboard::KeyCode.
struct KeypadScriptData
{
    int actionType;
    void* nativeObject;

    KeypadScriptData(int inActionType, void* inObject)
        : actionType(inActionType), nativeObject(inObject)
    {
    }
};

// One notice; data points at one of the records above and is valid only for
// the duration of the delivery.
struct ScriptNotice
{
    int type;
    void* data;

    ScriptNotice(int inType, void* inData)
        : type(inType), data(inData)
    {
    }
};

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
    // The notice is a ScriptNotice; non-zero when the engine handled it.
    virtual int deliverNotice(void* notice) = 0;
    virtual bool checkAssert(const char* message) = 0;
    virtual void setScriptCallFlag(bool flag) = 0;
    virtual bool hasScriptCallFlag() = 0;
};

// Process-wide holder of the optional script engine. Every hook answers
// "not handled" (false) while no engine is installed.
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

    // The installed engine's script type, 0 without an engine; never creates
    // the manager.
    static int currentScriptType();
    // The installed engine, null without one; never creates the manager.
    static ScriptEngineProtocol* installedEngine();

    static bool sendNodeEventToJS(Node* node, int action);
    static bool sendNodeEventToJSExtended(Node* node, int action);
    static void sendNodeEventToLua(Node* node, int action);
    static bool sendActionEventToJS(Action* action, int eventType, void* param);
    static bool sendComponentEventToJS(Component* component, int action);

private:
    ScriptEngineManager() = default;

    static ScriptEngineManager* s_instance;
    ScriptEngineProtocol* _scriptEngine = nullptr;
};

// True only when an engine is installed and accepts the assertion message.
bool kl_assert_script_compatible(const char* message);

// A script-side callback reference with an engine-wide unique entry id.
class ScriptHandlerEntry : public Ref
{
public:
    static ScriptHandlerEntry* create(int handler);
    ~ScriptHandlerEntry() override;

    int getHandler() const { return _handler; }
    int getEntryId() const { return _entryId; }

protected:
    explicit ScriptHandlerEntry(int handler);

    static int newEntryId;

    int _handler;
    int _entryId;
};

// A script function run by the scheduler at an interval.
class SchedulerScriptHandlerEntry : public ScriptHandlerEntry
{
public:
    static SchedulerScriptHandlerEntry* create(int handler, float interval, bool paused);
    ~SchedulerScriptHandlerEntry() override;

    TimerScriptHandler* getTimer() const { return _timer; }
    bool isPaused() const { return _paused; }
    void markedForDeletion() { _markedForDeletion = true; }
    bool isMarkedForDeletion() const { return _markedForDeletion; }

private:
    explicit SchedulerScriptHandlerEntry(int handler);
    bool init(float interval, bool paused);

    TimerScriptHandler* _timer;
    bool _paused;
    bool _markedForDeletion;
};

class TouchScriptHandlerEntry : public ScriptHandlerEntry
{
public:
    static TouchScriptHandlerEntry* create(int handler, bool isMultiTouches, int priority, bool swallowsTouches);

    bool isMultiTouches() const { return _isMultiTouches; }
    int getPriority() const { return _priority; }
    bool getSwallowsTouches() const { return _swallowsTouches; }

private:
    explicit TouchScriptHandlerEntry(int handler);
    bool init(bool isMultiTouches, int priority, bool swallowsTouches);

    bool _isMultiTouches;
    int _priority;
    bool _swallowsTouches;
};

} // namespace kiln
