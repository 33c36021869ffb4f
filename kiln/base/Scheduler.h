#pragma once

#include <climits>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/InsertionOrderedMap.h"
#include "base/Ref.h"
#include "base/ScriptSupport.h"
#include "base/Vector.h"

namespace kiln {

class Scheduler;

using klSchedulerFunc = std::function<void(float)>;
using SEL_SCHEDULE = void (Ref::*)(float);

#define KL_SCHEDULE_SELECTOR(_SELECTOR) static_cast<kiln::SEL_SCHEDULE>(&_SELECTOR)

// The repeat count of a timer that fires for ever: one below the largest
// unsigned 32-bit value.
#define KL_REPEAT_FOREVER (UINT_MAX - 1)
#define kRepeatForever KL_REPEAT_FOREVER

// A callback that fires at an interval, after an optional delay, repeat + 1
// times or for ever. All times are in seconds.
class Timer : public Ref
{
public:
    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);

    virtual void trigger(float dt) = 0;
    virtual void cancel() = 0;

    // One scheduler step: may fire several times to catch up with a long dt.
    void update(float dt);

    float getInterval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }

    // Set by the scheduler when the timer is removed, so a catch-up loop that
    // is still running for it fires no more.
    void setAborted() { _aborted = true; }
    bool isAborted() const { return _aborted; }

protected:
    Timer();

    // True when the timer has fired for the last time and cancelled itself.
    bool fire(float argument);

    Scheduler* _scheduler;
    float _elapsed;
    bool _runForever;
    bool _useDelay;
    unsigned int _timesExecuted;
    unsigned int _repeat;
    float _delay;
    float _interval;
    bool _aborted;
};

class TimerTargetSelector : public Timer
{
public:
    TimerTargetSelector();

    bool initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds,
                          unsigned int repeat, float delay);

    SEL_SCHEDULE getSelector() const { return _selector; }

    void trigger(float dt) override;
    void cancel() override;

protected:
    Ref* _target;
    SEL_SCHEDULE _selector;
};

class TimerTargetCallback : public Timer
{
public:
    TimerTargetCallback();

    bool initWithCallback(Scheduler* scheduler, const klSchedulerFunc& callback, void* target,
                          const std::string& key, float seconds, unsigned int repeat, float delay);

    const klSchedulerFunc& getCallback() const { return _callback; }
    const std::string& getKey() const { return _key; }

    void trigger(float dt) override;
    void cancel() override;

protected:
    void* _target;
    klSchedulerFunc _callback;
    std::string _key;
};

// A timer that hands each firing to the script engine; it fires at most once
// per update, for ever.
class TimerScriptHandler : public Timer
{
public:
    bool initWithScriptHandler(int handler, float seconds);
    int getScriptHandler() const { return _scriptHandler; }

    void trigger(float dt) override;
    void cancel() override;

private:
    int _scriptHandler = 0;
};

struct _listEntry;
struct _hashUpdateEntry;
struct _hashSelectorEntry;

// Runs, once per frame, the per-frame updates of its targets by ascending
// priority and then their timers, and at the end the functions posted from
// other threads. Targets are plain pointers and are never retained.
// Additions and removals from inside a callback are safe: removing a running
// item is deferred until its call has returned.
class Scheduler : public Ref
{
public:
    // The action manager's priority: lower than every other.
    static const int PRIORITY_SYSTEM;
    static const int PRIORITY_NON_SYSTEM_MIN;

    Scheduler();
    ~Scheduler() override;

    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float timeScale) { _timeScale = timeScale; }

    // Called by the director once per frame with the frame's time step.
    void update(float dt);

    // Timers. A key or member function already scheduled for the target only
    // gets the new interval.
    void schedule(const klSchedulerFunc& callback, void* target, float interval, unsigned int repeat, float delay,
                  bool paused, const std::string& key);
    void schedule(const klSchedulerFunc& callback, void* target, float interval, bool paused, const std::string& key);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay, bool paused);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);

    // Per-frame update calling the target's virtual update(dt).
    template <class T>
    void scheduleUpdate(T* target, int priority, bool paused)
    {
        schedulePerFrame([target](float dt) { target->update(dt); }, target, priority, paused);
    }
    void schedulePerFrame(const klSchedulerFunc& callback, void* target, int priority, bool paused);

    int scheduleScriptFunc(unsigned int handler, float interval, bool paused);

    void unschedule(const std::string& key, void* target);
    void unschedule(SEL_SCHEDULE selector, Ref* target);
    void unscheduleUpdate(void* target);
    void unscheduleAllForTarget(void* target);
    void unscheduleAll();
    void unscheduleAllWithMinPriority(int minPriority);
    void unscheduleScriptEntry(unsigned int scheduleScriptEntryID);

    bool isScheduled(const std::string& key, void* target);
    bool isScheduled(SEL_SCHEDULE selector, Ref* target);

    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target);
    std::set<void*> pauseAllTargets();
    std::set<void*> pauseAllTargetsWithMinPriority(int minPriority);
    void resumeTargets(const std::set<void*>& targetsToResume);

    // The one way from another thread to the main thread: the function runs
    // at the end of the next update. Safe from any thread.
    void performFunctionInMainThread(const std::function<void()>& function);

private:
    _hashSelectorEntry* findOrAddTimerElement(void* target, bool paused);
    void addTimer(_hashSelectorEntry* element, Timer* timer);
    void removeTimerAt(_hashSelectorEntry* element, int64_t index);
    void removeHashElement(_hashSelectorEntry* element);
    void removeUpdateFromHash(_listEntry* entry);
    void priorityIn(_listEntry** list, const klSchedulerFunc& callback, void* target, int priority, bool paused);
    void appendIn(_listEntry** list, const klSchedulerFunc& callback, void* target, bool paused);
    void runPerFrameList(_listEntry* list, float dt);
    void runTimers(float dt);
    void removeMarkedEntries(_listEntry** list);
    void runScriptEntries(float dt);
    void runPostedFunctions();

    float _timeScale;
    _listEntry* _updatesNegList;
    _listEntry* _updates0List;
    _listEntry* _updatesPosList;
    std::unordered_map<const void*, _hashUpdateEntry*> _hashForUpdates;
    InsertionOrderedMap<_hashSelectorEntry> _hashForTimers;
    _hashSelectorEntry* _currentTarget;
    bool _currentTargetSalvaged;
    bool _updateHashLocked;
    Vector<SchedulerScriptHandlerEntry*> _scriptHandlerEntries;
    std::vector<std::function<void()>> _functionsToPerform;
    std::mutex _performMutex;
};

} // namespace kiln
