/*
 * Steps the running actions of many nodes and copes with actions that come and go in the middle of
 * a step. _targets maps a node to an element holding its action array; addAction creates the
 * element, and removing its last action leads to its deletion and the node's release. Every
 * removal ends in removeActionAtIndex or removeAllActionsFromTarget, which must not free what
 * update is using: they retain the action in step and only flag the element in _currentTarget, and
 * update does the release and the deletion afterwards.
 */
#include "2d/ActionManager.h"

#include <new>

#include "2d/Action.h"
#include "base/Log.h"
#include "base/klCArray.h"

namespace kiln {

// The actions of one node.
struct _hashElement
{
    klArray* actions;
    // Retained once by addAction for the life of the element.
    Node* target;
    int actionIndex;
    // Set while update works on the action; null between steps.
    Action* currentAction;
    // True once a removal has retained currentAction; update then owes it one release.
    bool currentActionSalvaged;
    bool paused;
    _hashElement* orderPrev;
    _hashElement* orderNext;
};

namespace {

constexpr int64_t kFirstCapacity = 4;

Action* actionAt(const _hashElement* element, int64_t index)
{
    return static_cast<Action*>(element->actions->items[index]);
}

} // namespace

ActionManager::ActionManager()
    : _currentTarget(nullptr)
    , _currentTargetSalvaged(false)
{
}

ActionManager::~ActionManager()
{
    for (_hashElement* element = _targets.first(); element;)
    {
        _hashElement* next = element->orderNext;
        removeAllActionsFromTarget(element->target);
        element = next;
    }
}

bool ActionManager::actionAllocWithHashElement(_hashElement* element)
{
    if (!element->actions)
    {
        element->actions = klArrayNew(kFirstCapacity);
        return element->actions != nullptr;
    }
    // The fifth action finds count 4 equal to capacity 4 and asks for room; the return below
    // checks whether it came.
    if (element->actions->count == element->actions->capacity)
        klArrayDoubleCapacity(element->actions);
    return element->actions->count < element->actions->capacity;
}

void ActionManager::deleteHashElement(_hashElement* element)
{
    klArrayFree(element->actions);
    _targets.erase(element->target);
    // Released last: the node may go with it and call back into the manager.
    Node* target = element->target;
    delete element;
    target->release();
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (!action || !target)
    {
        log("ActionManager: cannot add action %p to target %p: both are needed", static_cast<void*>(action),
            static_cast<void*>(target));
        return;
    }
    _hashElement* element = _targets.find(target);
    if (!element)
    {
        // The empty parentheses zero all fields, so actions is null and no action counts as
        // running.
        element = new (std::nothrow) _hashElement();
        if (!element)
        {
            log("ActionManager: cannot allocate the action list of target %p", static_cast<void*>(target));
            return;
        }
        element->paused = paused;
        // One retain per element, however many actions the node gets; deleteHashElement gives it
        // back.
        target->retain();
        element->target = target;
        _targets.append(target, element);
    }
    if (!actionAllocWithHashElement(element))
    {
        log("ActionManager: cannot grow the action list of target %p", static_cast<void*>(target));
        return;
    }
    klArrayAppendObject(element->actions, action);
    action->startWithTarget(target);
}

void ActionManager::removeActionAtIndex(int64_t index, _hashElement* element)
{
    Action* action = actionAt(element, index);
    // An action removed during its own step lives until the step returns.
    if (action == element->currentAction && !element->currentActionSalvaged)
    {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    // If index 2 is in step and index 1 goes, the stepping action slides to 1 and actionIndex
    // follows; the loop's increment then gives 2, where the old index 3 now sits.
    klArrayRemoveObjectAtIndex(element->actions, index, true);
    // Keep the pass on the action after the removed one: no skip, no repeat.
    if (element->actionIndex >= index)
        element->actionIndex--;
    // update still reads the element it is working on, so that one is only flagged. Another
    // element is deleted at once, and the caller must not touch it afterwards.
    if (element->actions->count == 0)
    {
        if (_currentTarget == element)
            _currentTargetSalvaged = true;
        else
            deleteHashElement(element);
    }
}

void ActionManager::removeAllActions()
{
    for (_hashElement* element = _targets.first(); element;)
    {
        _hashElement* next = element->orderNext;
        removeAllActionsFromTarget(element->target);
        element = next;
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    if (!target)
        return;
    _hashElement* element = _targets.find(target);
    if (!element)
        return;
    // An action already salvaged gets no second retain, since update releases it once.
    if (element->currentAction && klArrayContainsObject(element->actions, element->currentAction) &&
        !element->currentActionSalvaged)
    {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    klArrayRemoveAllObjects(element->actions);
    if (_currentTarget == element)
        _currentTargetSalvaged = true;
    else
        deleteHashElement(element);
}

void ActionManager::removeAction(Action* action)
{
    if (!action)
        return;
    _hashElement* element = _targets.find(action->getOriginalTarget());
    if (!element)
        return;
    int64_t index = klArrayGetIndexOfObject(element->actions, action);
    if (index != -1)
        removeActionAtIndex(index, element);
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    _hashElement* element = _targets.find(target);
    if (!element)
        return;
    for (int64_t i = 0; i < element->actions->count; ++i)
    {
        Action* action = actionAt(element, i);
        if (action->getTag() == tag && action->getOriginalTarget() == target)
        {
            // Only the first match goes. The removal may have deleted the element, so the loop
            // must end here.
            removeActionAtIndex(i, element);
            return;
        }
    }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target)
{
    _hashElement* element = _targets.find(target);
    if (!element)
        return;
    // The limit falls with every removal, so it reaches 0 with the count
    // and the loop never touches an element deleted by its last removal.
    int64_t limit = element->actions->count;
    int64_t i = 0;
    // With tags 7, 7, 3 and tag 7 given, i stays 0 for two removals while limit falls from 3 to 1;
    // the 3 then moves i to 1 and ends the loop.
    while (i < limit)
    {
        Action* action = actionAt(element, i);
        if (action->getTag() == tag && action->getOriginalTarget() == target)
        {
            removeActionAtIndex(i, element);
            --limit;
        }
        else
        {
            ++i;
        }
    }
}

void ActionManager::removeActionsByFlags(unsigned int flags, Node* target)
{
    if (flags == 0)
        return;
    _hashElement* element = _targets.find(target);
    if (!element)
        return;
    int64_t limit = element->actions->count;
    int64_t i = 0;
    while (i < limit)
    {
        Action* action = actionAt(element, i);
        if ((action->getFlags() & flags) != 0 && action->getOriginalTarget() == target)
        {
            removeActionAtIndex(i, element);
            --limit;
        }
        else
        {
            ++i;
        }
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    // The earliest added match wins, and no retain is added for the caller.
    _hashElement* element = _targets.find(target);
    if (!element)
        return nullptr;
    for (int64_t i = 0; i < element->actions->count; ++i)
    {
        Action* action = actionAt(element, i);
        if (action->getTag() == tag)
            return action;
    }
    return nullptr;
}

int64_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    _hashElement* element = _targets.find(target);
    // Actions of a paused node count too.
    return element ? element->actions->count : 0;
}

void ActionManager::pauseTarget(Node* target)
{
    if (_hashElement* element = _targets.find(target))
        element->paused = true;
}

void ActionManager::resumeTarget(Node* target)
{
    if (_hashElement* element = _targets.find(target))
        element->paused = false;
}

Vector<Node*> ActionManager::pauseAllRunningActions()
{
    Vector<Node*> paused;
    for (_hashElement* element = _targets.first(); element; element = element->orderNext)
    {
        // Nodes paused earlier are left out, so handing the result to resumeTargets does not wake
        // them.
        if (!element->paused)
        {
            element->paused = true;
            paused.pushBack(element->target);
        }
    }
    return paused;
}

void ActionManager::resumeTargets(const Vector<Node*>& targetsToResume)
{
    for (Node* node : targetsToResume)
        resumeTarget(node);
}

void ActionManager::update(float dt)
{
    for (_hashElement* element = _targets.first(); element;)
    {
        _currentTarget = element;
        _currentTargetSalvaged = false;

        // Tested once per pass: an action that pauses its own node does not hold back the node's
        // later actions until the next update.
        if (!element->paused)
        {
            // The count is re-read before every step: actions added meanwhile
            // step in this pass, removals move the index back with the array.
            for (element->actionIndex = 0; element->actionIndex < element->actions->count; ++element->actionIndex)
            {
                element->currentAction = actionAt(element, element->actionIndex);
                element->currentActionSalvaged = false;
                element->currentAction->step(dt);

                if (element->currentActionSalvaged)
                {
                    // Removed during its own step: not asked whether it is done.
                    element->currentAction->release();
                }
                else if (element->currentAction->isDone())
                {
                    element->currentAction->stop();
                    Action* done = element->currentAction;
                    // Cleared first, or removeActionAtIndex would take it for an action in step
                    // and add a retain that is not released here.
                    element->currentAction = nullptr;
                    removeAction(done);
                }
                element->currentAction = nullptr;
            }
        }

        // Read after the steps, so that a node given its first action by them is still reached in
        // this pass, and before the deletion frees the element.
        _hashElement* next = element->orderNext;
        // An element emptied during a step may have been given a new action since; the count then
        // keeps it.
        if (_currentTargetSalvaged && element->actions->count == 0)
            deleteHashElement(element);
        element = next;
    }
    _currentTarget = nullptr;
}

} // namespace kiln
