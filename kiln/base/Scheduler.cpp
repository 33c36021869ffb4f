/*
 * Runs the work of one frame. update() scales the time step, calls the per-frame updates from
 * three priority lists (negative, zero, positive), then the timers target by target, then the
 * script entries and the functions posted by other threads. Two maps lead from a target to its
 * per-frame entry and to its timers. Callbacks may schedule and unschedule while a pass is
 * running, so removal is put off: list entries are only marked, and the running timer and its
 * target's record are kept until the pass has moved on.
 */
#include "base/Scheduler.h"

#include <new>

#include <utlist.h>

#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

// One per-frame update in one of the three priority lists.
struct _listEntry
{
    // The utlist macros rely on the names prev and next. They keep the tail in the head's prev and
    // end the list with a null next.
    _listEntry* prev;
    _listEntry* next;
    klSchedulerFunc callback;
    void* target;
    int priority;
    bool paused;
    // Set in place of deletion while an update is running: runPerFrameList skips the entry and
    // removeMarkedEntries frees it.
    bool markedForDeletion;
};

// Finds a target's per-frame entry and the list that holds it.
struct _hashUpdateEntry
{
    // The address of the scheduler's head pointer, so that DL_DELETE can move the head when the
    // first entry goes.
    _listEntry** list;
    _listEntry* entry;
    void* target;
    klSchedulerFunc callback;
};

// A target's timers.
struct _hashSelectorEntry
{
    Vector<Timer*> timers;
    void* target;
    // Position of the running pass in timers; removeTimerAt corrects it when the array shifts.
    int timerIndex;
    Timer* currentTimer;
    // True once the running timer has been removed and given one extra reference, which runTimers
    // gives back after the timer's update.
    bool currentTimerSalvaged;
    bool paused;
    _hashSelectorEntry* orderPrev;
    _hashSelectorEntry* orderNext;
};

namespace {

constexpr int64_t kTimerCapacity = 10;
constexpr int64_t kScriptEntryCapacity = 20;
constexpr size_t kPostedFunctionCapacity = 30;
// The elapsed value of a timer whose clock has not started yet.
constexpr float kClockNotStarted = -1.0f;

} // namespace

// Timer

Timer::Timer()
    : _scheduler(nullptr)
    , _elapsed(kClockNotStarted)
    , _runForever(false)
    , _useDelay(false)
    , _timesExecuted(0)
    , _repeat(0)
    , _delay(0.0f)
    , _interval(0.0f)
    , _aborted(false)
{
}

void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay)
{
    _elapsed = kClockNotStarted;
    _interval = seconds;
    _delay = delay;
    // Without a positive delay the first call comes after one full interval.
    _useDelay = _delay > 0.0f;
    _repeat = repeat;
    _runForever = _repeat == KL_REPEAT_FOREVER;
}

// Returns true when the timer must not fire again in this update, which makes update() stop at
// once.
bool Timer::fire(float argument)
{
    trigger(argument);
    // The callback may have unscheduled this timer and scheduled a new one under the same key;
    // calling cancel() now would remove the new one.
    if (_aborted)
        return true;
    _timesExecuted += 1;
    // The count is compared after the call, so a timer runs repeat + 1 times: a repeat of 0 gives
    // one call, a repeat of 2 gives three.
    if (!_runForever && _timesExecuted > _repeat)
    {
        cancel();
        return true;
    }
    return false;
}

void Timer::update(float dt)
{
    // The first update after scheduling only starts the clock.
    if (_elapsed == kClockNotStarted)
    {
        _elapsed = 0.0f;
        _timesExecuted = 0;
        return;
    }

    _elapsed += dt;

    if (_useDelay)
    {
        if (_elapsed < _delay)
            return;
        // Time beyond the delay counts towards the next interval: with a delay of 2 and 2.3
        // elapsed, the callback gets 2 and 0.3 stays on the clock.
        _elapsed -= _delay;
        _useDelay = false;
        if (fire(_delay))
            return;
    }

    // Catch up with a long step: the callback always gets the nominal
    // interval; an interval of 0 fires once with the whole elapsed time.
    const float step = _interval > 0.0f ? _interval : _elapsed;
    // With an interval of 0.5 and 1.2 elapsed, the callback runs twice with 0.5 each time, and 0.2
    // is left for the next update.
    while (_elapsed >= step)
    {
        _elapsed -= step;
        if (fire(step))
            break;
        // Needed when the interval and the elapsed time are both 0: the step is then 0 too, and
        // the loop condition would hold for good.
        if (_elapsed <= 0.0f)
            break;
    }
}

// TimerTargetSelector

TimerTargetSelector::TimerTargetSelector()
    : _target(nullptr)
    , _selector(nullptr)
{
}

// The target is not retained, so it has to be unscheduled before it is destroyed.
bool TimerTargetSelector::initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds,
                                           unsigned int repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetSelector::trigger(float dt)
{
    if (_target && _selector)
        (_target->*_selector)(dt);
}

void TimerTargetSelector::cancel()
{
    // Leaves by the same path as an unschedule from outside, so removeTimerAt keeps this timer
    // alive while fire() is still on the stack.
    _scheduler->unschedule(_selector, _target);
}

// TimerTargetCallback

TimerTargetCallback::TimerTargetCallback()
    : _target(nullptr)
{
}

// The target and the key together identify the timer for lookups; the callback is called without
// the target.
bool TimerTargetCallback::initWithCallback(Scheduler* scheduler, const klSchedulerFunc& callback, void* target,
                                           const std::string& key, float seconds, unsigned int repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _callback = callback;
    _key = key;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetCallback::trigger(float dt)
{
    if (_callback)
        _callback(dt);
}

void TimerTargetCallback::cancel()
{
    _scheduler->unschedule(_key, _target);
}

// TimerScriptHandler

bool TimerScriptHandler::initWithScriptHandler(int handler, float seconds)
{
    _scriptHandler = handler;
    _elapsed = kClockNotStarted;
    _interval = seconds;
    return true;
}

void TimerScriptHandler::trigger(float dt)
{
    if (_scriptHandler == 0)
        return;
    ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine();
    if (!engine)
        return;
    // Both records live on the stack, so they are valid only while the notice is being delivered.
    SchedulerScriptData data(_scriptHandler, dt);
    ScriptNotice notice(kScheduleEvent, &data);
    engine->deliverNotice(&notice);
}

// The repeat count stays 0 and the timer is not set to run forever, so fire() comes here after
// each script call. Doing nothing keeps the timer going, and fire() returning true limits it to
// one call per update.
void TimerScriptHandler::cancel()
{
}

// Scheduler

const int Scheduler::PRIORITY_SYSTEM = INT_MIN;
// One above PRIORITY_SYSTEM, so a list walk with this minimum skips entries at INT_MIN and takes
// the rest.
const int Scheduler::PRIORITY_NON_SYSTEM_MIN = INT_MIN + 1;

Scheduler::Scheduler()
    : _timeScale(1.0f)
    , _updatesNegList(nullptr)
    , _updates0List(nullptr)
    , _updatesPosList(nullptr)
    , _currentTarget(nullptr)
    , _currentTargetSalvaged(false)
    , _updateHashLocked(false)
    , _scriptHandlerEntries(kScriptEntryCapacity)
{
    _functionsToPerform.reserve(kPostedFunctionCapacity);
}

Scheduler::~Scheduler()
{
    unscheduleAll();
}

// Timers

_hashSelectorEntry* Scheduler::findOrAddTimerElement(void* target, bool paused)
{
    // A target that already has a record keeps its pause state; the paused argument counts only
    // for a new record.
    _hashSelectorEntry* element = _hashForTimers.find(target);
    if (element)
        return element;
    element = new (std::nothrow) _hashSelectorEntry();
    if (!element)
    {
        log("Scheduler: cannot allocate the timer list of target %p", target);
        return nullptr;
    }
    element->timers.reserve(kTimerCapacity);
    element->target = target;
    element->timerIndex = 0;
    element->currentTimer = nullptr;
    element->currentTimerSalvaged = false;
    element->paused = paused;
    // Added at the end of the order, so a target scheduled from a timer callback is still reached
    // by the running pass.
    _hashForTimers.append(target, element);
    return element;
}

void Scheduler::addTimer(_hashSelectorEntry* element, Timer* timer)
{
    element->timers.pushBack(timer);
    // Gives up the reference the timer got from new, which leaves the element's vector as its
    // owner.
    timer->release();
}

void Scheduler::schedule(const klSchedulerFunc& callback, void* target, float interval, unsigned int repeat,
                         float delay, bool paused, const std::string& key)
{
    if (!target || key.empty())
    {
        log("Scheduler: cannot schedule timer \"%s\" for target %p: a target and a key are needed", key.c_str(),
            target);
        return;
    }
    _hashSelectorEntry* element = findOrAddTimerElement(target, paused);
    if (!element)
        return;
    for (Timer* timer : element->timers)
    {
        // One vector holds both kinds of timer, so the cast picks out those that have a key.
        auto* existing = dynamic_cast<TimerTargetCallback*>(timer);
        if (existing && existing->getKey() == key)
        {
            // For a key already in use only the interval is passed on; the callback, repeat count
            // and delay of this call are dropped.
            existing->setInterval(interval);
            return;
        }
    }
    auto* timer = new (std::nothrow) TimerTargetCallback();
    if (!timer)
        return;
    timer->initWithCallback(this, callback, target, key, interval, repeat, delay);
    addTimer(element, timer);
}

void Scheduler::schedule(const klSchedulerFunc& callback, void* target, float interval, bool paused,
                         const std::string& key)
{
    schedule(callback, target, interval, KL_REPEAT_FOREVER, 0.0f, paused, key);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                         bool paused)
{
    if (!target || !selector)
    {
        log("Scheduler: cannot schedule a member function timer for target %p: a target and a function are needed",
            static_cast<void*>(target));
        return;
    }
    _hashSelectorEntry* element = findOrAddTimerElement(target, paused);
    if (!element)
        return;
    for (Timer* timer : element->timers)
    {
        auto* existing = dynamic_cast<TimerTargetSelector*>(timer);
        if (existing && existing->getSelector() == selector)
        {
            // The same rule as for keys: a function already scheduled for the target gets just the
            // new interval.
            existing->setInterval(interval);
            return;
        }
    }
    auto* timer = new (std::nothrow) TimerTargetSelector();
    if (!timer)
        return;
    timer->initWithSelector(this, selector, target, interval, repeat, delay);
    addTimer(element, timer);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    schedule(selector, target, interval, KL_REPEAT_FOREVER, 0.0f, paused);
}

// Takes one timer out, possibly from inside its own callback, and drops the target's record when
// no timer is left.
void Scheduler::removeTimerAt(_hashSelectorEntry* element, int64_t index)
{
    Timer* timer = element->timers.at(index);
    // Makes fire() return true once the running callback is done, which also ends the catch-up
    // loop in Timer::update.
    timer->setAborted();
    // The timer running right now stays alive until its update returns.
    if (timer == element->currentTimer && !element->currentTimerSalvaged)
    {
        timer->retain();
        element->currentTimerSalvaged = true;
    }
    // Take timers A, B and C with B running at index 1. Removing A shifts B to 0 and timerIndex to
    // 0, so the next step lands on C; removing C leaves the index alone.
    element->timers.erase(index);
    // Keep the pass on the timer after the removed one: no skip, no repeat.
    if (element->timerIndex >= index)
        element->timerIndex--;
    if (element->timers.empty())
    {
        // runTimers still needs this record for its order link, so it is only flagged here and
        // deleted after its timers have run.
        if (_currentTarget == element)
            _currentTargetSalvaged = true;
        else
            removeHashElement(element);
    }
}

void Scheduler::removeHashElement(_hashSelectorEntry* element)
{
    // The map only unlinks the record, and it reads the order links to do so; that has to happen
    // before the delete.
    _hashForTimers.erase(element->target);
    delete element;
}

void Scheduler::unschedule(const std::string& key, void* target)
{
    if (!target || key.empty())
        return;
    _hashSelectorEntry* element = _hashForTimers.find(target);
    if (!element)
        return;
    for (int64_t i = 0; i < element->timers.size(); ++i)
    {
        auto* timer = dynamic_cast<TimerTargetCallback*>(element->timers.at(i));
        if (timer && timer->getKey() == key)
        {
            // This may delete the element, so the loop must not go on. There is no second match,
            // because schedule() keeps keys unique within a target.
            removeTimerAt(element, i);
            return;
        }
    }
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target)
{
    if (!target || !selector)
        return;
    _hashSelectorEntry* element = _hashForTimers.find(target);
    if (!element)
        return;
    for (int64_t i = 0; i < element->timers.size(); ++i)
    {
        auto* timer = dynamic_cast<TimerTargetSelector*>(element->timers.at(i));
        if (timer && timer->getSelector() == selector)
        {
            removeTimerAt(element, i);
            return;
        }
    }
}

// Looks only at whether the timer is present, so a paused one counts as scheduled.
bool Scheduler::isScheduled(const std::string& key, void* target)
{
    if (!target || key.empty())
        return false;
    _hashSelectorEntry* element = _hashForTimers.find(target);
    if (!element)
        return false;
    for (Timer* timer : element->timers)
    {
        auto* callbackTimer = dynamic_cast<TimerTargetCallback*>(timer);
        if (callbackTimer && callbackTimer->getKey() == key)
            return true;
    }
    return false;
}

bool Scheduler::isScheduled(SEL_SCHEDULE selector, Ref* target)
{
    if (!target || !selector)
        return false;
    _hashSelectorEntry* element = _hashForTimers.find(target);
    if (!element)
        return false;
    for (Timer* timer : element->timers)
    {
        auto* selectorTimer = dynamic_cast<TimerTargetSelector*>(timer);
        if (selectorTimer && selectorTimer->getSelector() == selector)
            return true;
    }
    return false;
}

// Per-frame updates

void Scheduler::appendIn(_listEntry** list, const klSchedulerFunc& callback, void* target, bool paused)
{
    priorityIn(list, callback, target, 0, paused);
}

void Scheduler::priorityIn(_listEntry** list, const klSchedulerFunc& callback, void* target, int priority,
                           bool paused)
{
    // Both records are allocated before a list or the map is touched, so a failure leaves the
    // schedule as it was.
    auto* entry = new (std::nothrow) _listEntry();
    auto* hashElement = new (std::nothrow) _hashUpdateEntry();
    if (!entry || !hashElement)
    {
        delete entry;
        delete hashElement;
        log("Scheduler: cannot allocate the per-frame update of target %p", target);
        return;
    }
    entry->callback = callback;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;
    entry->markedForDeletion = false;

    // After every entry of equal priority, before the first greater one.
    _listEntry* before = nullptr;
    // With priorities 1, 3, 3, 5 a new 3 stops at the 5 and goes in front of it, behind the older
    // 3s. If no greater one is found, it goes to the end.
    for (_listEntry* element = *list; element; element = element->next)
    {
        if (priority < element->priority)
        {
            before = element;
            break;
        }
    }
    if (before)
        DL_PREPEND_ELEM(*list, before, entry);
    else
        DL_APPEND(*list, entry);

    hashElement->list = list;
    hashElement->entry = entry;
    hashElement->target = target;
    hashElement->callback = callback;
    // The target must have no record at this point, or the older one would be overwritten and
    // lost; schedulePerFrame sees to that.
    _hashForUpdates[target] = hashElement;
}

// A target has at most one per-frame update across the three lists, so a second call changes or
// replaces the first.
void Scheduler::schedulePerFrame(const klSchedulerFunc& callback, void* target, int priority, bool paused)
{
    if (!target)
    {
        log("Scheduler: cannot schedule a per-frame update without a target (priority %d)", priority);
        return;
    }
    auto found = _hashForUpdates.find(target);
    if (found != _hashForUpdates.end())
    {
        _listEntry* entry = found->second->entry;
        // Compare with this target's own entry, so that a new priority always
        // moves the update unless an update pass is running.
        if (entry->priority == priority || _updateHashLocked)
        {
            if (entry->priority != priority)
                log("Scheduler: cannot change the update priority of target %p from %d to %d during an update",
                    target, entry->priority, priority);
            // Takes back an unscheduleUpdate made earlier in the same update. The entry keeps the
            // callback it already has.
            entry->markedForDeletion = false;
            entry->paused = paused;
            return;
        }
        unscheduleUpdate(target);
    }

    if (priority == 0)
        appendIn(&_updates0List, callback, target, paused);
    else if (priority < 0)
        priorityIn(&_updatesNegList, callback, target, priority, paused);
    else
        priorityIn(&_updatesPosList, callback, target, priority, paused);
}

void Scheduler::removeUpdateFromHash(_listEntry* entry)
{
    auto found = _hashForUpdates.find(entry->target);
    if (found == _hashForUpdates.end())
        return;
    _hashUpdateEntry* hashElement = found->second;
    // Unlinking reads the entry's own links, so it comes before the delete. Afterwards the pointer
    // that the caller passed in is dangling.
    DL_DELETE(*hashElement->list, hashElement->entry);
    delete hashElement->entry;
    _hashForUpdates.erase(found);
    delete hashElement;
}

void Scheduler::unscheduleUpdate(void* target)
{
    if (!target)
        return;
    auto found = _hashForUpdates.find(target);
    if (found == _hashForUpdates.end())
        return;
    // During an update a list walk may be standing on this entry or hold it as its next one, so it
    // is only marked.
    if (_updateHashLocked)
        found->second->entry->markedForDeletion = true;
    else
        removeUpdateFromHash(found->second->entry);
}

// Bulk removal

void Scheduler::unscheduleAllForTarget(void* target)
{
    if (!target)
        return;
    if (_hashSelectorEntry* element = _hashForTimers.find(target))
    {
        // One extra reference at most: if removeTimerAt has already kept the running timer, a
        // second retain would have no matching release in runTimers.
        if (element->currentTimer && element->timers.contains(element->currentTimer) &&
            !element->currentTimerSalvaged)
        {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }
        // A running timer then stops after its callback and does not call cancel().
        for (Timer* timer : element->timers)
            timer->setAborted();
        element->timers.clear();
        if (_currentTarget == element)
            _currentTargetSalvaged = true;
        else
            removeHashElement(element);
    }
    unscheduleUpdate(target);
}

void Scheduler::unscheduleAll()
{
    unscheduleAllWithMinPriority(PRIORITY_SYSTEM);
}

// Timers and script entries carry no priority, so they go whatever the minimum is. The list walks
// obey it: a minimum of 5 skips the negative and zero lists and takes positive entries from 5
// upwards.
void Scheduler::unscheduleAllWithMinPriority(int minPriority)
{
    for (_hashSelectorEntry* element = _hashForTimers.first(); element;)
    {
        // Read before the call, which may delete the element.
        _hashSelectorEntry* next = element->orderNext;
        unscheduleAllForTarget(element->target);
        element = next;
    }

    _listEntry* entry = nullptr;
    _listEntry* tmp = nullptr;
    if (minPriority < 0)
    {
        // The safe form saves the next entry first, since unscheduleUpdate may free the current
        // one.
        DL_FOREACH_SAFE(_updatesNegList, entry, tmp)
        {
            if (entry->priority >= minPriority)
                unscheduleUpdate(entry->target);
        }
    }
    if (minPriority <= 0)
    {
        DL_FOREACH_SAFE(_updates0List, entry, tmp)
        {
            unscheduleUpdate(entry->target);
        }
    }
    DL_FOREACH_SAFE(_updatesPosList, entry, tmp)
    {
        if (entry->priority >= minPriority)
            unscheduleUpdate(entry->target);
    }

    _scriptHandlerEntries.clear();
}

// Pausing

void Scheduler::pauseTarget(void* target)
{
    if (!target)
        return;
    // The flag covers all timers of the target, including ones added later. Paused timers get no
    // update, so their clocks stand still and there is nothing to catch up on after a resume.
    if (_hashSelectorEntry* element = _hashForTimers.find(target))
        element->paused = true;
    auto found = _hashForUpdates.find(target);
    if (found != _hashForUpdates.end())
        found->second->entry->paused = true;
}

void Scheduler::resumeTarget(void* target)
{
    if (!target)
        return;
    if (_hashSelectorEntry* element = _hashForTimers.find(target))
        element->paused = false;
    auto found = _hashForUpdates.find(target);
    if (found != _hashForUpdates.end())
        found->second->entry->paused = false;
}

bool Scheduler::isTargetPaused(void* target)
{
    if (!target)
        return false;
    // For a target that has both kinds, the timers' flag gives the answer.
    if (_hashSelectorEntry* element = _hashForTimers.find(target))
        return element->paused;
    auto found = _hashForUpdates.find(target);
    if (found != _hashForUpdates.end())
        return found->second->entry->paused;
    return false;
}

std::set<void*> Scheduler::pauseAllTargets()
{
    return pauseAllTargetsWithMinPriority(PRIORITY_SYSTEM);
}

// The result names a target once even if it has timers and a per-frame update, and it includes
// targets that were paused before the call.
std::set<void*> Scheduler::pauseAllTargetsWithMinPriority(int minPriority)
{
    std::set<void*> paused;
    for (_hashSelectorEntry* element = _hashForTimers.first(); element; element = element->orderNext)
    {
        element->paused = true;
        paused.insert(element->target);
    }
    if (minPriority < 0)
    {
        for (_listEntry* entry = _updatesNegList; entry; entry = entry->next)
        {
            if (entry->priority >= minPriority)
            {
                entry->paused = true;
                paused.insert(entry->target);
            }
        }
    }
    if (minPriority <= 0)
    {
        for (_listEntry* entry = _updates0List; entry; entry = entry->next)
        {
            entry->paused = true;
            paused.insert(entry->target);
        }
    }
    for (_listEntry* entry = _updatesPosList; entry; entry = entry->next)
    {
        if (entry->priority >= minPriority)
        {
            entry->paused = true;
            paused.insert(entry->target);
        }
    }
    return paused;
}

void Scheduler::resumeTargets(const std::set<void*>& targetsToResume)
{
    // Targets that were unscheduled since the pause are simply not found; the pointers are looked
    // up, not followed.
    for (void* target : targetsToResume)
        resumeTarget(target);
}

// Script functions

int Scheduler::scheduleScriptFunc(unsigned int handler, float interval, bool paused)
{
    SchedulerScriptHandlerEntry* entry =
        SchedulerScriptHandlerEntry::create(static_cast<int>(handler), interval, paused);
    // A return of 0 reports failure; otherwise the caller gets the id that unscheduleScriptEntry
    // takes.
    if (!entry)
        return 0;
    _scriptHandlerEntries.pushBack(entry);
    return entry->getEntryId();
}

void Scheduler::unscheduleScriptEntry(unsigned int scheduleScriptEntryID)
{
    for (int64_t i = _scriptHandlerEntries.size() - 1; i >= 0; --i)
    {
        SchedulerScriptHandlerEntry* entry = _scriptHandlerEntries.at(i);
        if (entry->getEntryId() == static_cast<int>(scheduleScriptEntryID))
        {
            // Only marked, since the call may come from the entry's own handler; runScriptEntries
            // erases it when it next reaches it.
            entry->markedForDeletion();
            break;
        }
    }
}

// Threads

void Scheduler::performFunctionInMainThread(const std::function<void()>& function)
{
    // This method and runPostedFunctions share the lock. The lists and maps are used without one,
    // so the other methods belong on the thread that runs update().
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back(function);
}

// The frame

void Scheduler::runPerFrameList(_listEntry* list, float dt)
{
    for (_listEntry* entry = list; entry;)
    {
        // Taken before the callback, so an entry inserted right behind this one waits for the next
        // frame. It stays valid because removals are only marked during an update.
        _listEntry* next = entry->next;
        if (!entry->paused && !entry->markedForDeletion)
            entry->callback(dt);
        entry = next;
    }
}

void Scheduler::runTimers(float dt)
{
    for (_hashSelectorEntry* element = _hashForTimers.first(); element;)
    {
        // Tells the removal methods which record they must not delete under this loop.
        _currentTarget = element;
        _currentTargetSalvaged = false;
        if (!element->paused)
        {
            // The count is re-read before every step: timers added meanwhile
            // run in this pass, removals move the index back with the array.
            for (element->timerIndex = 0; element->timerIndex < element->timers.size(); ++element->timerIndex)
            {
                element->currentTimer = element->timers.at(element->timerIndex);
                element->currentTimerSalvaged = false;
                element->currentTimer->update(dt);
                // Gives back the reference taken when the timer was removed during its own update;
                // the timer may be destroyed here.
                if (element->currentTimerSalvaged)
                    element->currentTimer->release();
                element->currentTimer = nullptr;
            }
        }
        // Read after the timers have run, because callbacks may have added or removed neighbours,
        // and before the element itself may be deleted.
        _hashSelectorEntry* next = element->orderNext;
        // A callback may have removed the last timer and then scheduled a new one; in that case
        // the record stays.
        if (_currentTargetSalvaged && element->timers.empty())
            removeHashElement(element);
        element = next;
    }
    _currentTarget = nullptr;
}

void Scheduler::removeMarkedEntries(_listEntry** list)
{
    _listEntry* entry = nullptr;
    _listEntry* tmp = nullptr;
    DL_FOREACH_SAFE(*list, entry, tmp)
    {
        // The update lock is still on, so unscheduleUpdate would only mark the entry again; it is
        // removed directly.
        if (entry->markedForDeletion)
            removeUpdateFromHash(entry);
    }
}

void Scheduler::runScriptEntries(float dt)
{
    // Going backwards, an erase does not shift the entries still to come, and entries that a
    // handler adds at the end wait for the next update.
    for (int64_t i = _scriptHandlerEntries.size() - 1; i >= 0; --i)
    {
        // A handler may have shortened the vector, for example through unscheduleAll.
        if (i >= _scriptHandlerEntries.size())
            continue;
        SchedulerScriptHandlerEntry* entry = _scriptHandlerEntries.at(i);
        if (entry->isMarkedForDeletion())
            _scriptHandlerEntries.erase(i);
        else if (!entry->isPaused())
            entry->getTimer()->update(dt);
    }
}

void Scheduler::runPostedFunctions()
{
    std::vector<std::function<void()>> functions;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        if (_functionsToPerform.empty())
            return;
        // Takes the whole batch in one step, so the lock is held only briefly; the functions then
        // run in the order of posting.
        functions.swap(_functionsToPerform);
        _functionsToPerform.reserve(kPostedFunctionCapacity);
    }
    // The lock is released: a posted function may post again for the next update.
    for (const auto& function : functions)
        function();
}

void Scheduler::update(float dt)
{
    // Stays on through the timers as well, because a timer callback may also unschedule a
    // per-frame update.
    _updateHashLocked = true;
    // A scale of 0.5 turns a step of 0.02 into 0.01; script timers get the scaled step too.
    if (_timeScale != 1.0f)
        dt *= _timeScale;

    runPerFrameList(_updatesNegList, dt);
    runPerFrameList(_updates0List, dt);
    runPerFrameList(_updatesPosList, dt);

    runTimers(dt);

    // Marked entries are freed only now, when no list walk is in progress.
    removeMarkedEntries(&_updatesNegList);
    removeMarkedEntries(&_updates0List);
    removeMarkedEntries(&_updatesPosList);

    _updateHashLocked = false;
    _currentTarget = nullptr;

    // The lock is off from here on, so unscheduling a per-frame update from a script or a posted
    // function frees its entry at once.
    runScriptEntries(dt);
    runPostedFunctions();
}

} // namespace kiln
