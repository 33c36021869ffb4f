/*
 * Keeps one optional script engine in a process-wide manager, wraps node, action and component
 * events into notices for it, and implements the entries that tie a script handler number to a
 * reference-counted object. The static senders find the engine through a lookup that never creates
 * the manager, so without an engine they return at once. Entries use the same lookup when
 * destroyed, to hand their handler back to whichever engine is installed by then.
 */
#include "base/ScriptSupport.h"

#include <new>

#include "base/Macros.h"
#include "base/Scheduler.h"

namespace kiln {

ScriptEngineManager* ScriptEngineManager::s_instance = nullptr;

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    // If the allocation fails the pointer stays null, the caller gets null, and the next call
    // tries again.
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
    // Clearing the pointer makes later lookups report no engine and lets getInstance build a fresh
    // manager.
    s_instance = nullptr;
}

ScriptEngineManager::~ScriptEngineManager()
{
    removeScriptEngine();
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
    // The manager owns its engine, so installing the same pointer again must stop here; otherwise
    // the delete below would destroy the engine about to be stored.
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

ScriptEngineProtocol* ScriptEngineManager::installedEngine()
{
    return s_instance ? s_instance->_scriptEngine : nullptr;
}

int ScriptEngineManager::currentScriptType()
{
    ScriptEngineProtocol* engine = installedEngine();
    return engine ? engine->reportScriptType() : kScriptTypeNone;
}

namespace {

int deliverNodeEvent(ScriptEngineProtocol* engine, Node* node, int action)
{
    // The record points at this function's own copy of action, and the notice points at the
    // record. Both vanish on return, so an engine must copy whatever it wants to keep.
    BasicScriptData data(node, &action);
    ScriptNotice notice(kNodeEvent, &data);
    return engine->deliverNotice(&notice);
}

} // namespace

bool ScriptEngineManager::sendNodeEventToJS(Node* node, int action)
{
    ScriptEngineProtocol* engine = installedEngine();
    if (!engine)
        return false;
    // A call that came from the script side must not be echoed back to it.
    if (engine->hasScriptCallFlag())
    {
        // The flag works once: with it set and two events sent, the first is swallowed and clears
        // it, and the second is delivered.
        engine->setScriptCallFlag(false);
        return false;
    }
    return deliverNodeEvent(engine, node, action) != 0;
}

bool ScriptEngineManager::sendNodeEventToJSExtended(Node* node, int action)
{
    ScriptEngineProtocol* engine = installedEngine();
    if (!engine)
        return false;
    // Unlike sendNodeEventToJS, this leaves the flag set, so a later sender that clears it still
    // sees it.
    if (engine->hasScriptCallFlag())
        return false;
    return deliverNodeEvent(engine, node, action) != 0;
}

void ScriptEngineManager::sendNodeEventToLua(Node* node, int action)
{
    ScriptEngineProtocol* engine = installedEngine();
    if (!engine)
        return;
    // Delivered whatever the script call flag says, and the engine's answer is dropped.
    deliverNodeEvent(engine, node, action);
}

bool ScriptEngineManager::sendActionEventToJS(Action* action, int eventType, void* param)
{
    ScriptEngineProtocol* engine = installedEngine();
    if (!engine)
        return false;
    ActionObjectScriptData data(action, &eventType, param);
    ScriptNotice notice(kScriptActionEvent, &data);
    return engine->deliverNotice(&notice) != 0;
}

bool ScriptEngineManager::sendComponentEventToJS(Component* component, int action)
{
    ScriptEngineProtocol* engine = installedEngine();
    if (!engine)
        return false;
    if (engine->hasScriptCallFlag())
    {
        // This is the same engine-wide flag that node events use, so a component event can use it
        // up before a node event sees it.
        engine->setScriptCallFlag(false);
        return false;
    }
    BasicScriptData data(component, &action);
    ScriptNotice notice(kComponentEvent, &data);
    return engine->deliverNotice(&notice) != 0;
}

bool kl_assert_script_compatible(const char* message)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine();
    return engine != nullptr && engine->checkAssert(message);
}

// ScriptHandlerEntry

int ScriptHandlerEntry::newEntryId = 0;

// The counter is shared by all entry kinds and is raised before use, so the first entry gets id 1.
ScriptHandlerEntry::ScriptHandlerEntry(int handler)
    : _handler(handler)
    , _entryId(++newEntryId)
{
}

ScriptHandlerEntry* ScriptHandlerEntry::create(int handler)
{
    auto* entry = new (std::nothrow) ScriptHandlerEntry(handler);
    // The autorelease pool takes over the creation reference; a caller that keeps the entry must
    // retain it.
    if (entry)
        entry->autorelease();
    return entry;
}

ScriptHandlerEntry::~ScriptHandlerEntry()
{
    // Handler 0 counts as no handler, so nothing is dropped for it.
    if (_handler != 0)
    {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine())
            engine->dropScriptHandler(_handler);
        _handler = 0;
    }
}

// SchedulerScriptHandlerEntry

SchedulerScriptHandlerEntry::SchedulerScriptHandlerEntry(int handler)
    : ScriptHandlerEntry(handler)
    , _timer(nullptr)
    , _paused(false)
    , _markedForDeletion(false)
{
}

SchedulerScriptHandlerEntry* SchedulerScriptHandlerEntry::create(int handler, float interval, bool paused)
{
    auto* entry = new (std::nothrow) SchedulerScriptHandlerEntry(handler);
    if (entry && entry->init(interval, paused))
    {
        entry->autorelease();
        return entry;
    }
    // When init fails, this runs the destructors, so the handler is dropped even though the caller
    // receives null.
    delete entry;
    return nullptr;
}

bool SchedulerScriptHandlerEntry::init(float interval, bool paused)
{
    // The timer is not autoreleased: the entry holds its creation reference until its own
    // destructor.
    _timer = new (std::nothrow) TimerScriptHandler();
    if (!_timer)
        return false;
    _timer->initWithScriptHandler(_handler, interval);
    _paused = paused;
    return true;
}

SchedulerScriptHandlerEntry::~SchedulerScriptHandlerEntry()
{
    // Runs before the base destructor, so the entry lets go of its timer before the handler is
    // dropped. The timer is null here if init failed.
    KL_SAFE_RELEASE(_timer);
}

// TouchScriptHandlerEntry

TouchScriptHandlerEntry::TouchScriptHandlerEntry(int handler)
    : ScriptHandlerEntry(handler)
    , _isMultiTouches(false)
    , _priority(0)
    , _swallowsTouches(false)
{
}

TouchScriptHandlerEntry* TouchScriptHandlerEntry::create(int handler, bool isMultiTouches, int priority,
                                                         bool swallowsTouches)
{
    auto* entry = new (std::nothrow) TouchScriptHandlerEntry(handler);
    if (entry && entry->init(isMultiTouches, priority, swallowsTouches))
    {
        entry->autorelease();
        return entry;
    }
    // Since init always succeeds, this is reached only with a null entry, where delete does
    // nothing.
    delete entry;
    return nullptr;
}

bool TouchScriptHandlerEntry::init(bool isMultiTouches, int priority, bool swallowsTouches)
{
    _isMultiTouches = isMultiTouches;
    _priority = priority;
    _swallowsTouches = swallowsTouches;
    return true;
}

} // namespace kiln
