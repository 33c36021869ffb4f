/*
 * Delivers events to registered listeners, kept per listener ID in two vectors: scene-graph
 * listeners ordered by their node's place in the drawing order, and fixed ones ordered by number.
 * A dispatch turns changed nodes into dirty IDs, sorts the lists of the event's ID, then calls
 * negative fixed priorities, scene-graph listeners and positive fixed priorities until one stops
 * the walk. While the vectors are walked they keep their size: added listeners wait in a list of
 * their own, removed ones are marked unregistered, and updateListeners applies both at the end of
 * an outermost dispatch. A registered listener is held by one reference of the dispatcher.
 */
#include "base/EventDispatcher.h"

#include <algorithm>

#include "2d/Camera.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerFocus.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventTouch.h"
#include "base/Log.h"
#include "base/Touch.h"

namespace kiln {

namespace {

// Capacities reserved up front, so that typical scenes never reallocate.
const size_t LISTENER_VECTOR_CAPACITY = 100;
const size_t DEFERRED_LIST_CAPACITY = 50;

// Keeps the dispatch depth right however a dispatch returns.
class DispatchGuard
{
public:
    // Works on the dispatcher's own counter: it reads 1 inside an outermost dispatch and 2 inside
    // one started by a listener, and updateListeners acts only at 1.
    explicit DispatchGuard(int& count) : _count(count) { ++_count; }
    ~DispatchGuard() { --_count; }
    DispatchGuard(const DispatchGuard&) = delete;
    DispatchGuard& operator=(const DispatchGuard&) = delete;

private:
    int& _count;
};

// The registration test matters because a listener removed during a dispatch stays in its vector,
// unregistered, until the dispatch is over.
bool isCallable(const EventListener* listener)
{
    return listener->isEnabled() && !listener->isPaused() && listener->isRegistered();
}

// Calls the callable listeners from index i up to end, leaving i at the first
// one not reached; true when a listener stopped the walk.
bool dispatchInOrder(std::vector<EventListener*>& listeners, size_t& i, size_t end,
                     const std::function<bool(EventListener*)>& onEvent)
{
    // By index: a nested dispatch may re-sort the vector, never resize it.
    for (; i < end && i < listeners.size(); ++i)
    {
        EventListener* listener = listeners[i];
        // Tested right before the call, so a listener that an earlier callback paused, disabled or
        // removed is passed over in the same walk.
        if (isCallable(listener) && onEvent(listener))
            return true;
    }
    return false;
}

} // namespace

EventListener::ListenerID __getListenerID(Event* event)
{
    switch (event->getType())
    {
    case Event::Type::KEYBOARD:
        return EventListenerKeyboard::LISTENER_ID;
    case Event::Type::ACCELERATION:
        return EventListenerAcceleration::LISTENER_ID;
    case Event::Type::MOUSE:
        return EventListenerMouse::LISTENER_ID;
    case Event::Type::FOCUS:
        return EventListenerFocus::LISTENER_ID;
    case Event::Type::CUSTOM:
        return static_cast<EventCustom*>(event)->getEventName();
    // Touch events belong to two lists at once, so dispatchEvent and updateListeners branch off
    // for them before asking for an ID.
    default:
        break;
    }
    return EventListener::ListenerID();
}

// EventListenerVector

EventDispatcher::EventListenerVector::EventListenerVector()
    : _fixedListeners(nullptr)
    , _sceneGraphListeners(nullptr)
    , _gt0Index(0)
{
}

EventDispatcher::EventListenerVector::~EventListenerVector()
{
    delete _sceneGraphListeners;
    delete _fixedListeners;
}

size_t EventDispatcher::EventListenerVector::size() const
{
    size_t count = 0;
    if (_sceneGraphListeners)
        count += _sceneGraphListeners->size();
    if (_fixedListeners)
        count += _fixedListeners->size();
    return count;
}

bool EventDispatcher::EventListenerVector::empty() const
{
    return (!_sceneGraphListeners || _sceneGraphListeners->empty()) && (!_fixedListeners || _fixedListeners->empty());
}

void EventDispatcher::EventListenerVector::push_back(EventListener* listener)
{
    // The priority picks the vector, so it must be set before the listener gets here: 0 means
    // scene graph, anything else fixed. Being a reference to the member pointer, target also
    // stores a vector made below. No reference to the listener is taken; addEventListener does
    // that.
    std::vector<EventListener*>*& target = listener->getFixedPriority() == 0 ? _sceneGraphListeners : _fixedListeners;
    if (!target)
    {
        target = new std::vector<EventListener*>();
        target->reserve(LISTENER_VECTOR_CAPACITY);
    }
    target->push_back(listener);
}

// Listeners still in the vector are not released, so the dispatcher calls this only once the
// vector is empty.
void EventDispatcher::EventListenerVector::clearSceneGraphListeners()
{
    delete _sceneGraphListeners;
    _sceneGraphListeners = nullptr;
}

void EventDispatcher::EventListenerVector::clearFixedListeners()
{
    delete _fixedListeners;
    _fixedListeners = nullptr;
}

void EventDispatcher::EventListenerVector::clear()
{
    clearSceneGraphListeners();
    clearFixedListeners();
}

// EventDispatcher

EventDispatcher::EventDispatcher()
    : _inDispatch(0)
    , _isEnabled(false)
    , _nodePriorityIndex(0)
{
    // Listeners can be registered from the start, but dispatchEvent returns at once until the
    // dispatcher is enabled.
    _toAddedListeners.reserve(DEFERRED_LIST_CAPACITY);
    _toRemovedListeners.reserve(DEFERRED_LIST_CAPACITY);
    _internalCustomListenerIDs.insert("event_come_to_foreground");
    _internalCustomListenerIDs.insert("event_come_to_background");
    _internalCustomListenerIDs.insert("event_renderer_recreated");
}

EventDispatcher::~EventDispatcher()
{
    // Without the internal IDs, removeAllEventListeners drops every listener.
    _internalCustomListenerIDs.clear();
    removeAllEventListeners();

    // Left over only when the dispatcher dies inside a dispatch.
    for (EventListener* listener : _toAddedListeners)
        listener->release();
    _toAddedListeners.clear();
    for (auto& entry : _listenerMap)
        delete entry.second;
    _listenerMap.clear();
    for (auto& entry : _nodeListenersMap)
        delete entry.second;
    _nodeListenersMap.clear();
}

// Node bookkeeping

void EventDispatcher::associateNodeAndEventListener(Node* node, EventListener* listener)
{
    // An unknown node gets a null entry from this lookup, and the vector made below is stored
    // through the reference.
    std::vector<EventListener*>*& listeners = _nodeListenersMap[node];
    if (!listeners)
        listeners = new std::vector<EventListener*>();
    listeners->push_back(listener);
}

void EventDispatcher::dissociateNodeAndEventListener(Node* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end())
        return;
    std::vector<EventListener*>* listeners = found->second;
    auto position = std::find(listeners->begin(), listeners->end(), listener);
    if (position != listeners->end())
        listeners->erase(position);
    // An entry goes with its last listener, so finding a node in this map means that it has
    // listeners; setDirtyForNode and visitTarget rely on that. The vector dies here as well, so a
    // caller that removes listeners while looping over it must loop over a copy.
    if (listeners->empty())
    {
        _nodeListenersMap.erase(found);
        delete listeners;
    }
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive)
{
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end())
    {
        for (EventListener* listener : *found->second)
            listener->setPaused(true);
    }
    for (EventListener* listener : _toAddedListeners)
    {
        if (listener->getAssociatedNode() == target)
            listener->setPaused(true);
    }
    if (recursive)
    {
        for (Node* child : target->getChildren())
            pauseEventListenersForTarget(child, true);
    }
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive)
{
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end())
    {
        for (EventListener* listener : *found->second)
            listener->setPaused(false);
    }
    for (EventListener* listener : _toAddedListeners)
    {
        if (listener->getAssociatedNode() == target)
            listener->setPaused(false);
    }
    // The whole subtree is marked, recursive or not, so the next dispatch ranks these listeners
    // again by where their nodes are now.
    setDirtyForNode(target);
    if (recursive)
    {
        for (Node* child : target->getChildren())
            resumeEventListenersForTarget(child, true);
    }
}

// Notes only nodes that have listeners but descends through the others, since a child may have
// some. Nothing is sorted here: the next dispatch turns the noted nodes into dirty listener IDs,
// so many tree changes before it cost at most one sort per ID.
void EventDispatcher::setDirtyForNode(Node* node)
{
    if (_nodeListenersMap.find(node) != _nodeListenersMap.end())
        _dirtyNodes.insert(node);
    for (Node* child : node->getChildren())
        setDirtyForNode(child);
}

// Registration

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    if (!listener || !node)
    {
        log("EventDispatcher: cannot bind listener %p to node %p", static_cast<void*>(listener),
            static_cast<void*>(node));
        return;
    }
    // True as well for a listener still waiting in _toAddedListeners, so a listener cannot be
    // entered twice, and it must be removed before it goes to another node or priority.
    if (listener->isRegistered())
    {
        log("EventDispatcher: listener %p of \"%s\" is already registered", static_cast<void*>(listener),
            listener->getListenerID().c_str());
        return;
    }
    if (!listener->checkAvailable())
        return;

    // These must be in place before addEventListener: the priority of 0 selects the scene-graph
    // vector, and the node is needed to file the listener in _nodeListenersMap.
    listener->setAssociatedNode(node);
    listener->setFixedPriority(0);
    listener->setRegistered(true);
    addEventListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (!listener)
    {
        log("EventDispatcher: cannot register a null listener with fixed priority %d", fixedPriority);
        return;
    }
    if (fixedPriority == 0)
    {
        log("EventDispatcher: fixed priority 0 is reserved for scene-graph listeners; listener of \"%s\" refused",
            listener->getListenerID().c_str());
        return;
    }
    if (listener->isRegistered())
    {
        log("EventDispatcher: listener %p of \"%s\" is already registered", static_cast<void*>(listener),
            listener->getListenerID().c_str());
        return;
    }
    if (!listener->checkAvailable())
        return;

    listener->setAssociatedNode(nullptr);
    listener->setFixedPriority(fixedPriority);
    listener->setRegistered(true);
    // With no node behind it, a fixed listener is not resumed along with one, so a pause left from
    // earlier is lifted here.
    listener->setPaused(false);
    addEventListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             const std::function<void(EventCustom*)>& callback)
{
    // Fixed priority 1 puts the callback after the scene-graph listeners of the same event name.
    // The dispatcher's reference keeps the returned listener alive until it is removed.
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    if (listener)
        addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

void EventDispatcher::addEventListener(EventListener* listener)
{
    // One reference stands for the registration, whether the listener goes to the map or waits.
    // forceAddEventListener takes none itself, so the later move from the waiting list leaves the
    // count as it is.
    if (_inDispatch == 0)
        forceAddEventListener(listener);
    else
        _toAddedListeners.push_back(listener);
    listener->retain();
}

void EventDispatcher::forceAddEventListener(EventListener* listener)
{
    const EventListener::ListenerID& listenerID = listener->getListenerID();
    EventListenerVector*& listeners = _listenerMap[listenerID];
    if (!listeners)
        listeners = new EventListenerVector();
    listeners->push_back(listener);

    if (listener->getFixedPriority() == 0)
    {
        setDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY);
        Node* node = listener->getAssociatedNode();
        associateNodeAndEventListener(node, listener);
        // A running node resumes its listeners now, the earlier ones included; for any other node
        // the listener keeps its pause state until something resumes it.
        if (node->isRunning())
            resumeEventListenersForTarget(node, false);
    }
    else
    {
        setDirty(listenerID, DirtyFlag::FIXED_PRIORITY);
    }
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority)
{
    if (!listener)
        return;
    // Searches the fixed vectors by identity, so scene-graph listeners and those still waiting to
    // be added are left unchanged. The new number takes effect on the order at the next dispatch
    // for that ID, which sees the dirty flag.
    for (auto& entry : _listenerMap)
    {
        std::vector<EventListener*>* fixedListeners = entry.second->getFixedPriorityListeners();
        if (!fixedListeners)
            continue;
        if (std::find(fixedListeners->begin(), fixedListeners->end(), listener) == fixedListeners->end())
            continue;
        if (fixedPriority == 0)
        {
            log("EventDispatcher: fixed priority 0 is reserved for scene-graph listeners; priority of \"%s\" kept",
                listener->getListenerID().c_str());
            return;
        }
        if (listener->getFixedPriority() != fixedPriority)
        {
            listener->setFixedPriority(fixedPriority);
            setDirty(listener->getListenerID(), DirtyFlag::FIXED_PRIORITY);
        }
        return;
    }
}

EventDispatcher::EventListenerVector* EventDispatcher::getListeners(
    const EventListener::ListenerID& listenerID) const
{
    auto found = _listenerMap.find(listenerID);
    return found == _listenerMap.end() ? nullptr : found->second;
}

void EventDispatcher::setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag)
{
    // Flags gather as bits: a scene-graph listener and a fixed one added under the same ID before
    // the next dispatch leave both bits set, and sortEventListeners then sorts both vectors once.
    auto found = _priorityDirtyFlagMap.find(listenerID);
    if (found == _priorityDirtyFlagMap.end())
        _priorityDirtyFlagMap.emplace(listenerID, flag);
    else
        found->second = static_cast<DirtyFlag>(static_cast<int>(found->second) | static_cast<int>(flag));
}

// Removal

void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (!listener)
        return;

    bool isFound = false;
    auto removeListenerInVector = [&](std::vector<EventListener*>* listeners) {
        if (!listeners)
            return;
        auto position = std::find(listeners->begin(), listeners->end(), listener);
        if (position == listeners->end())
            return;
        // Keeps the listener alive to the end of this method. Outside a dispatch, a count of 1
        // goes to 2 here, to 1 when the vector's entry is erased and to 0 at the last release.
        // Inside one it returns to 1, the reference of the entry that stays in the vector until
        // the dispatch is over.
        listener->retain();
        listener->setRegistered(false);
        if (Node* node = listener->getAssociatedNode())
        {
            // Cut off at once, even during a dispatch, because the node may be destroyed before
            // the deferred removal is carried out.
            dissociateNodeAndEventListener(node, listener);
            listener->setAssociatedNode(nullptr);
        }
        // The walks go by index: erasing entry 2 while it is being called would move entry 3 to
        // its place, and the walk would go on with index 3 and miss it. During a dispatch the
        // entry therefore stays.
        if (_inDispatch == 0)
        {
            listeners->erase(position);
            listener->release();
        }
        else if (std::find(_toRemovedListeners.begin(), _toRemovedListeners.end(), listener) ==
                 _toRemovedListeners.end())
        {
            // Listed once however often it is removed: the list has no
            // reference of its own, and a second entry would be released twice.
            _toRemovedListeners.push_back(listener);
        }
        isFound = true;
    };

    for (auto entry = _listenerMap.begin(); entry != _listenerMap.end();)
    {
        EventListenerVector* listeners = entry->second;
        removeListenerInVector(listeners->getSceneGraphPriorityListeners());
        if (isFound)
        {
            setDirty(listener->getListenerID(), DirtyFlag::SCENE_GRAPH_PRIORITY);
        }
        else
        {
            removeListenerInVector(listeners->getFixedPriorityListeners());
            if (isFound)
                setDirty(listener->getListenerID(), DirtyFlag::FIXED_PRIORITY);
        }

        // Each list passed on the way is dropped if empty. During a dispatch a list being walked
        // still holds its unregistered entries, so it is not freed under the walk. The flag goes
        // first because its key is read from the map entry.
        if (listeners->empty())
        {
            _priorityDirtyFlagMap.erase(entry->first);
            entry = _listenerMap.erase(entry);
            delete listeners;
        }
        else
        {
            ++entry;
        }

        if (isFound)
        {
            listener->release();
            return;
        }
    }

    // Added and removed within the same dispatch: the listener has not reached the map, so its
    // waiting entry and the reference are dropped here.
    auto pending = std::find(_toAddedListeners.begin(), _toAddedListeners.end(), listener);
    if (pending != _toAddedListeners.end())
    {
        listener->setRegistered(false);
        _toAddedListeners.erase(pending);
        listener->release();
    }
}

void EventDispatcher::removeEventListenersForListenerID(const EventListener::ListenerID& listenerID)
{
    auto entry = _listenerMap.find(listenerID);
    if (entry != _listenerMap.end())
    {
        EventListenerVector* listeners = entry->second;
        auto removeAllListenersInVector = [this](std::vector<EventListener*>* vector) {
            if (!vector)
                return;
            for (auto position = vector->begin(); position != vector->end();)
            {
                EventListener* listener = *position;
                listener->setRegistered(false);
                if (Node* node = listener->getAssociatedNode())
                {
                    dissociateNodeAndEventListener(node, listener);
                    listener->setAssociatedNode(nullptr);
                }
                // During a dispatch the entries stay in place, unregistered and so no longer
                // callable, and updateListeners drops them when an event of this ID is finished.
                // They are not put in _toRemovedListeners.
                if (_inDispatch == 0)
                {
                    position = vector->erase(position);
                    listener->release();
                }
                else
                {
                    ++position;
                }
            }
        };
        removeAllListenersInVector(listeners->getSceneGraphPriorityListeners());
        removeAllListenersInVector(listeners->getFixedPriorityListeners());

        _priorityDirtyFlagMap.erase(listenerID);
        if (_inDispatch == 0)
        {
            _listenerMap.erase(entry);
            delete listeners;
        }
    }

    for (auto position = _toAddedListeners.begin(); position != _toAddedListeners.end();)
    {
        EventListener* listener = *position;
        if (listener->getListenerID() == listenerID)
        {
            listener->setRegistered(false);
            position = _toAddedListeners.erase(position);
            listener->release();
        }
        else
        {
            ++position;
        }
    }
}

void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType)
{
    switch (listenerType)
    {
    case EventListener::Type::TOUCH_ONE_BY_ONE:
        removeEventListenersForListenerID(EventListenerTouchOneByOne::LISTENER_ID);
        break;
    case EventListener::Type::TOUCH_ALL_AT_ONCE:
        removeEventListenersForListenerID(EventListenerTouchAllAtOnce::LISTENER_ID);
        break;
    case EventListener::Type::KEYBOARD:
        removeEventListenersForListenerID(EventListenerKeyboard::LISTENER_ID);
        break;
    case EventListener::Type::MOUSE:
        removeEventListenersForListenerID(EventListenerMouse::LISTENER_ID);
        break;
    case EventListener::Type::ACCELERATION:
        removeEventListenersForListenerID(EventListenerAcceleration::LISTENER_ID);
        break;
    // Custom listeners are filed under their event names, so no single ID covers them;
    // removeCustomEventListeners takes the name.
    default:
        break;
    }
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive)
{
    // These hold bare node pointers, which do not keep the node alive, so its entries must go
    // before it is destroyed.
    _nodePriorityMap.erase(target);
    _dirtyNodes.erase(target);

    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end())
    {
        // Each removal edits the node's entry and drops it after the last one.
        const std::vector<EventListener*> listeners = *found->second;
        for (EventListener* listener : listeners)
            removeEventListener(listener);
    }

    for (auto position = _toAddedListeners.begin(); position != _toAddedListeners.end();)
    {
        EventListener* listener = *position;
        if (listener->getAssociatedNode() == target)
        {
            listener->setAssociatedNode(nullptr);
            listener->setRegistered(false);
            position = _toAddedListeners.erase(position);
            listener->release();
        }
        else
        {
            ++position;
        }
    }

    if (recursive)
    {
        for (Node* child : target->getChildren())
            removeEventListenersForTarget(child, true);
    }
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName)
{
    removeEventListenersForListenerID(customEventName);
}

void EventDispatcher::removeAllEventListeners()
{
    bool cleanMap = true;
    // The IDs are collected first, since each removal may erase its entry from the map that is
    // being looped over.
    std::vector<EventListener::ListenerID> listenerIDs;
    listenerIDs.reserve(_listenerMap.size());
    for (const auto& entry : _listenerMap)
    {
        if (_internalCustomListenerIDs.count(entry.first) != 0)
            cleanMap = false;
        else
            listenerIDs.push_back(entry.first);
    }
    for (const EventListener::ListenerID& listenerID : listenerIDs)
        removeEventListenersForListenerID(listenerID);

    // Clearing the map frees no lists, so it is done only when the removals above have taken out
    // and deleted every one: outside a dispatch, and with no internal ID kept back.
    if (_inDispatch == 0 && cleanMap)
        _listenerMap.clear();
}

// Ordering

void EventDispatcher::updateDirtyFlagForSceneGraph()
{
    // Turns nodes into listener IDs, the unit in which sorting is done. A node whose last listener
    // has gone since it was marked has no entry and is passed over.
    for (Node* node : _dirtyNodes)
    {
        auto found = _nodeListenersMap.find(node);
        if (found == _nodeListenersMap.end())
            continue;
        for (EventListener* listener : *found->second)
            setDirty(listener->getListenerID(), DirtyFlag::SCENE_GRAPH_PRIORITY);
    }
    _dirtyNodes.clear();
}

void EventDispatcher::sortEventListeners(const EventListener::ListenerID& listenerID)
{
    auto found = _priorityDirtyFlagMap.find(listenerID);
    if (found == _priorityDirtyFlagMap.end() || found->second == DirtyFlag::NONE)
        return;

    const int flag = static_cast<int>(found->second);
    // Reset before sorting; the branch without a running scene sets the scene-graph bit again, so
    // that work is kept for a later dispatch and the fixed sort is not repeated.
    found->second = DirtyFlag::NONE;

    if (flag & static_cast<int>(DirtyFlag::FIXED_PRIORITY))
        sortEventListenersOfFixedPriority(listenerID);

    if (flag & static_cast<int>(DirtyFlag::SCENE_GRAPH_PRIORITY))
    {
        Scene* rootNode = Director::getInstance()->getRunningScene();
        if (rootNode)
            sortEventListenersOfSceneGraphPriority(listenerID, rootNode);
        else
            found->second = DirtyFlag::SCENE_GRAPH_PRIORITY; // sorted once a scene runs
    }
}

void EventDispatcher::sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (!listeners)
        return;
    std::vector<EventListener*>* fixedListeners = listeners->getFixedPriorityListeners();
    if (!fixedListeners)
        return;

    // Lower numbers come first. std::sort promises no order among equal priorities, so listeners
    // that depend on each other's order need different numbers.
    std::sort(fixedListeners->begin(), fixedListeners->end(), [](const EventListener* l1, const EventListener* l2) {
        return l1->getFixedPriority() < l2->getFixedPriority();
    });

    // Counts the negative priorities at the front, where a dispatch breaks off for the scene-graph
    // listeners: -5, -1, 2, 7 gives 2, so the first two run before them and the other two after.
    int index = 0;
    for (const EventListener* listener : *fixedListeners)
    {
        if (listener->getFixedPriority() >= 0)
            break;
        ++index;
    }
    listeners->setGt0Index(index);
}

void EventDispatcher::sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID,
                                                              Node* rootNode)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (!listeners)
        return;
    std::vector<EventListener*>* sceneGraphListeners = listeners->getSceneGraphPriorityListeners();
    if (!sceneGraphListeners)
        return;

    // Ranks are built anew from the tree for each sort, so they reflect the tree as it is now and
    // hold no nodes from an earlier scene.
    _nodePriorityIndex = 0;
    _nodePriorityMap.clear();
    visitTarget(rootNode, true);

    std::sort(sceneGraphListeners->begin(), sceneGraphListeners->end(),
              [this](const EventListener* l1, const EventListener* l2) {
                  // Greater ranks first: the node drawn last, on top of the others, hears the
                  // event first.
                  return nodePriority(l1->getAssociatedNode()) > nodePriority(l2->getAssociatedNode());
              });
}

int EventDispatcher::nodePriority(Node* node) const
{
    // visitTarget hands out ranks from 1, so a node outside the running scene gets 0 and its
    // listeners come last.
    auto found = _nodePriorityMap.find(node);
    return found == _nodePriorityMap.end() ? 0 : found->second;
}

// Walks the tree in drawing order, collecting the nodes with listeners by
// global Z; at the root, numbers them bucket by bucket, so that a node drawn
// later, or with a larger global Z, gets a larger rank.
void EventDispatcher::visitTarget(Node* node, bool isRootNode)
{
    // Needed before the loops, as the first one stops at the first child whose local Z is not
    // negative. For a root R with children A, B and C at local Z -1, 0 and 1, all with listeners
    // and the same global Z, the order is A, R, B, C with ranks 1 to 4. If A alone has a larger
    // global Z, its bucket is numbered last: R, B, C, A.
    node->sortAllChildren();
    Vector<Node*>& children = node->getChildren();
    const int64_t childrenCount = children.size();
    const bool hasListeners = _nodeListenersMap.find(node) != _nodeListenersMap.end();

    if (childrenCount > 0)
    {
        int64_t i = 0;
        for (; i < childrenCount; ++i)
        {
            Node* child = children.at(i);
            if (child && child->getLocalZOrder() < 0)
                visitTarget(child, false);
            else
                break;
        }
        if (hasListeners)
            _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
        for (; i < childrenCount; ++i)
        {
            if (Node* child = children.at(i))
                visitTarget(child, false);
        }
    }
    else if (hasListeners)
    {
        _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
    }

    if (isRootNode)
    {
        std::vector<float> globalZOrders;
        globalZOrders.reserve(_globalZOrderNodeMap.size());
        for (const auto& bucket : _globalZOrderNodeMap)
            globalZOrders.push_back(bucket.first);
        std::sort(globalZOrders.begin(), globalZOrders.end());
        for (float globalZ : globalZOrders)
        {
            for (Node* ranked : _globalZOrderNodeMap[globalZ])
                _nodePriorityMap[ranked] = ++_nodePriorityIndex;
        }
        _globalZOrderNodeMap.clear();
    }
}

// Dispatch

void EventDispatcher::dispatchEventToListeners(EventListenerVector* listeners,
                                               const std::function<bool(EventListener*)>& onEvent)
{
    std::vector<EventListener*>* fixedListeners = listeners->getFixedPriorityListeners();
    std::vector<EventListener*>* sceneGraphListeners = listeners->getSceneGraphPriorityListeners();

    // Every stop returns at once: a stopping callback may already have
    // applied the deferred changes and freed these vectors.
    size_t i = 0;
    // i is shared by both walks over the fixed listeners. With two negative priorities among four,
    // this walk leaves it at 2 and the last one goes on with entries 2 and 3; with none it stays
    // at 0 and the last walk takes them all.
    if (fixedListeners && listeners->getGt0Index() > 0 &&
        dispatchInOrder(*fixedListeners, i, static_cast<size_t>(listeners->getGt0Index()), onEvent))
        return;

    if (sceneGraphListeners)
    {
        size_t j = 0;
        if (dispatchInOrder(*sceneGraphListeners, j, sceneGraphListeners->size(), onEvent))
            return;
    }

    if (fixedListeners && dispatchInOrder(*fixedListeners, i, fixedListeners->size(), onEvent))
        return;
}

void EventDispatcher::dispatchTouchEventToListeners(EventListenerVector* listeners,
                                                    const std::function<bool(EventListener*)>& onEvent)
{
    std::vector<EventListener*>* fixedListeners = listeners->getFixedPriorityListeners();
    std::vector<EventListener*>* sceneGraphListeners = listeners->getSceneGraphPriorityListeners();

    size_t i = 0;
    if (fixedListeners && listeners->getGt0Index() > 0 &&
        dispatchInOrder(*fixedListeners, i, static_cast<size_t>(listeners->getGt0Index()), onEvent))
        return;

    if (sceneGraphListeners)
    {
        // Scene-graph listeners are reached through the scene's cameras, so without a running
        // scene only the fixed ones hear the event.
        if (Scene* scene = Director::getInstance()->getRunningScene())
        {
            // Who may be called is decided once, before any camera pass.
            std::vector<EventListener*> callable;
            callable.reserve(sceneGraphListeners->size());
            for (EventListener* listener : *sceneGraphListeners)
            {
                if (isCallable(listener))
                    callable.push_back(listener);
            }
            if (dispatchToSceneGraphListenersPerCamera(scene, callable, onEvent))
                return;
        }
    }

    if (fixedListeners && dispatchInOrder(*fixedListeners, i, fixedListeners->size(), onEvent))
        return;
}

// One pass over the listeners per visible camera of the scene, the last in
// render order first, with that camera as the visiting camera; in a pass, a
// listener is called when its node's camera mask shares a bit with the
// camera's flag, so a node seen by two cameras hears the event twice.
bool EventDispatcher::dispatchToSceneGraphListenersPerCamera(Scene* scene,
                                                             const std::vector<EventListener*>& listeners,
                                                             const std::function<bool(EventListener*)>& onEvent)
{
    // A copy: a listener may add or remove cameras.
    const std::vector<Camera*> cameras = scene->getCameras();
    bool stopped = false;
    for (auto it = cameras.rbegin(); it != cameras.rend() && !stopped; ++it)
    {
        Camera* camera = *it;
        if (!camera->isVisible())
            continue;
        Camera::_visitingCamera = camera;
        const unsigned short flag = camera->getCameraFlag();
        for (EventListener* listener : listeners)
        {
            // Removal takes the node away at once, so a listener removed by an earlier callback is
            // skipped here. The object itself is still there, because the vector's reference is
            // given up only after the walk.
            Node* node = listener->getAssociatedNode();
            // A mask of 6 meets a camera flag of 2 (6 & 2 = 2) but not a flag of 1 (6 & 1 = 0).
            if (node && (node->getCameraMask() & flag) != 0 && onEvent(listener))
            {
                // Only a flag is set, so that the reset of the visiting camera below the loops is
                // reached after a stop as well.
                stopped = true;
                break;
            }
        }
    }
    Camera::_visitingCamera = nullptr;
    return stopped;
}

void EventDispatcher::dispatchEvent(Event* event)
{
    if (!_isEnabled || !event)
        return;

    // Has to come before sorting, which looks only at the flags per listener ID and would miss
    // changes noted per node.
    updateDirtyFlagForSceneGraph();

    DispatchGuard guard(_inDispatch);

    if (event->getType() == Event::Type::TOUCH)
    {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
        return;
    }

    const EventListener::ListenerID listenerID = __getListenerID(event);
    sortEventListeners(listenerID);

    if (EventListenerVector* listeners = getListeners(listenerID))
    {
        auto onEvent = [event](EventListener* listener) -> bool {
            event->setCurrentTarget(listener->getAssociatedNode());
            // The touch kinds have no wrapper; a custom event named like
            // their list must not call an empty function.
            if (listener->_onEvent)
                listener->_onEvent(event);
            return event->isStopped();
        };
        // Mouse events go through the cameras like touches, so a scene-graph mouse listener is
        // called only if a visible camera sees its node.
        if (event->getType() == Event::Type::MOUSE)
            dispatchTouchEventToListeners(listeners, onEvent);
        else
            dispatchEventToListeners(listeners, onEvent);
    }

    updateListeners(event);
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    // Dispatch is synchronous, so the event can live on the stack, and the user data has to stay
    // valid only until this call returns.
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    sortEventListeners(EventListenerTouchOneByOne::LISTENER_ID);
    sortEventListeners(EventListenerTouchAllAtOnce::LISTENER_ID);

    EventListenerVector* oneByOneListeners = getListeners(EventListenerTouchOneByOne::LISTENER_ID);
    EventListenerVector* allAtOnceListeners = getListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    if (!oneByOneListeners && !allAtOnceListeners)
        return;

    // Swallowed touches leave the remaining ones only when someone is left to
    // miss them.
    const bool isNeedsMutableSet = oneByOneListeners && allAtOnceListeners;
    const std::vector<Touch*> originalTouches = event->getTouches();
    std::vector<Touch*> mutableTouches = originalTouches;

    if (oneByOneListeners)
    {
        // Index in mutableTouches of the touch being handled. With touches A, B and C and B
        // swallowed: A moves it to 1, B is erased at 1 and leaves it there, and C is now found at
        // 1. The all-at-once listeners then get A and C.
        size_t position = 0;
        for (Touch* touch : originalTouches)
        {
            bool isSwallowed = false;
            auto onTouchEvent = [&](EventListener* l) -> bool {
                auto* listener = static_cast<EventListenerTouchOneByOne*>(l);
                if (!listener->isRegistered())
                    return false;

                event->setCurrentTarget(listener->getAssociatedNode());

                bool isClaimed = false;
                std::vector<Touch*>& claimed = listener->_claimedTouches;
                const EventTouch::EventCode eventCode = event->getEventCode();
                if (eventCode == EventTouch::EventCode::BEGAN)
                {
                    if (listener->onTouchBegan)
                    {
                        isClaimed = listener->onTouchBegan(touch, event);
                        // A listener claims a touch by returning true when it begins, and only
                        // claimed touches bring it the later moves and the end. One that was
                        // removed in the callback gets no claim.
                        if (isClaimed && listener->isRegistered())
                            claimed.push_back(touch);
                    }
                }
                else if (std::find(claimed.begin(), claimed.end(), touch) != claimed.end())
                {
                    // A claim holds for the touch's later events too, so a swallowing listener
                    // hides these from the others as it did the beginning.
                    isClaimed = true;
                    auto forget = [&]() {
                        // Looked up again: the callback may have changed the list.
                        auto found = std::find(claimed.begin(), claimed.end(), touch);
                        if (found != claimed.end())
                            claimed.erase(found);
                    };
                    switch (eventCode)
                    {
                    case EventTouch::EventCode::MOVED:
                        if (listener->onTouchMoved)
                            listener->onTouchMoved(touch, event);
                        break;
                    case EventTouch::EventCode::ENDED:
                        if (listener->onTouchEnded)
                            listener->onTouchEnded(touch, event);
                        if (listener->isRegistered())
                            forget();
                        break;
                    case EventTouch::EventCode::CANCELLED:
                        if (listener->onTouchCancelled)
                            listener->onTouchCancelled(touch, event);
                        if (listener->isRegistered())
                            forget();
                        break;
                    default:
                        break;
                    }
                }

                // A stop ends the whole event, with the touches not yet handled. updateListeners
                // may free the vectors being walked, so true must be returned right after it.
                if (event->isStopped())
                {
                    updateListeners(event);
                    return true;
                }

                if (isClaimed && listener->isRegistered() && listener->isSwallowTouches())
                {
                    // Swallowing ends this touch alone: one-by-one listeners further on do not get
                    // it, and its removal from mutableTouches hides it from the all-at-once
                    // listeners.
                    if (isNeedsMutableSet)
                    {
                        mutableTouches.erase(mutableTouches.begin() + static_cast<std::ptrdiff_t>(position));
                        isSwallowed = true;
                    }
                    return true;
                }
                return false;
            };

            dispatchTouchEventToListeners(oneByOneListeners, onTouchEvent);
            if (event->isStopped())
                return;
            if (!isSwallowed)
                ++position;
        }
    }

    // When all touches were swallowed, the all-at-once listeners are not called at all, not even
    // with an empty list.
    if (allAtOnceListeners && !mutableTouches.empty())
    {
        auto onTouchesEvent = [&](EventListener* l) -> bool {
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
            if (!listener->isRegistered())
                return false;

            event->setCurrentTarget(listener->getAssociatedNode());

            const EventListenerTouchAllAtOnce::TouchesCallback* callback = nullptr;
            switch (event->getEventCode())
            {
            case EventTouch::EventCode::BEGAN:
                callback = &listener->onTouchesBegan;
                break;
            case EventTouch::EventCode::MOVED:
                callback = &listener->onTouchesMoved;
                break;
            case EventTouch::EventCode::ENDED:
                callback = &listener->onTouchesEnded;
                break;
            case EventTouch::EventCode::CANCELLED:
                callback = &listener->onTouchesCancelled;
                break;
            }
            // Each listener gets the remaining touches in one call; nothing is claimed or
            // swallowed here, so only stopping the event keeps it from the next listener.
            if (callback && *callback)
                (*callback)(mutableTouches, event);

            if (event->isStopped())
            {
                updateListeners(event);
                return true;
            }
            return false;
        };

        dispatchTouchEventToListeners(allAtOnceListeners, onTouchesEvent);
        if (event->isStopped())
            return;
    }

    updateListeners(event);
}

void EventDispatcher::updateListeners(Event* event)
{
    // Depth 1 means that no outer walk is under way whose vectors could change beneath it; nested
    // dispatches leave the work to the outermost one.
    if (_inDispatch != 1)
        return;

    auto onUpdateListeners = [this](const EventListener::ListenerID& listenerID) {
        EventListenerVector* listeners = getListeners(listenerID);
        if (!listeners)
            return;

        auto dropUnregistered = [this](std::vector<EventListener*>* vector) {
            if (!vector)
                return;
            for (auto position = vector->begin(); position != vector->end();)
            {
                EventListener* listener = *position;
                if (listener->isRegistered())
                {
                    ++position;
                    continue;
                }
                // A single removal also listed the listener there. That entry must go with this
                // release, or cleanToRemovedListeners would release it a second time.
                auto pending = std::find(_toRemovedListeners.begin(), _toRemovedListeners.end(), listener);
                if (pending != _toRemovedListeners.end())
                    _toRemovedListeners.erase(pending);
                position = vector->erase(position);
                listener->release();
            }
        };
        dropUnregistered(listeners->getSceneGraphPriorityListeners());
        dropUnregistered(listeners->getFixedPriorityListeners());

        if (listeners->getSceneGraphPriorityListeners() && listeners->getSceneGraphPriorityListeners()->empty())
            listeners->clearSceneGraphListeners();
        if (listeners->getFixedPriorityListeners() && listeners->getFixedPriorityListeners()->empty())
            listeners->clearFixedListeners();
    };

    if (event->getType() == Event::Type::TOUCH)
    {
        onUpdateListeners(EventListenerTouchOneByOne::LISTENER_ID);
        onUpdateListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    }
    else
    {
        onUpdateListeners(__getListenerID(event));
    }

    for (auto entry = _listenerMap.begin(); entry != _listenerMap.end();)
    {
        if (entry->second->empty())
        {
            _priorityDirtyFlagMap.erase(entry->first);
            delete entry->second;
            entry = _listenerMap.erase(entry);
        }
        else
        {
            ++entry;
        }
    }

    if (!_toAddedListeners.empty())
    {
        // Their reference was taken when they were queued. They join only now, so a listener added
        // during an event does not hear that same event.
        for (EventListener* listener : _toAddedListeners)
            forceAddEventListener(listener);
        _toAddedListeners.clear();
    }

    // Handles removed listeners filed under other IDs, which the pass above did not look at.
    if (!_toRemovedListeners.empty())
        cleanToRemovedListeners();
}

void EventDispatcher::cleanToRemovedListeners()
{
    // Each entry stands for one reference still held from registration, and whichever branch is
    // taken gives it back exactly once: with the vector's entry, or directly if the list or the
    // entry is gone.
    for (EventListener* listener : _toRemovedListeners)
    {
        EventListenerVector* listeners = getListeners(listener->getListenerID());
        if (!listeners)
        {
            listener->release();
            continue;
        }

        bool isFound = false;
        std::vector<EventListener*>* sceneGraphListeners = listeners->getSceneGraphPriorityListeners();
        std::vector<EventListener*>* fixedListeners = listeners->getFixedPriorityListeners();
        if (sceneGraphListeners)
        {
            auto found = std::find(sceneGraphListeners->begin(), sceneGraphListeners->end(), listener);
            if (found != sceneGraphListeners->end())
            {
                isFound = true;
                sceneGraphListeners->erase(found);
                listener->release();
            }
        }
        if (!isFound && fixedListeners)
        {
            auto found = std::find(fixedListeners->begin(), fixedListeners->end(), listener);
            if (found != fixedListeners->end())
            {
                isFound = true;
                fixedListeners->erase(found);
                listener->release();
            }
        }

        if (isFound)
        {
            // The vectors are freed here, but the pair that held them stays in the map until a
            // later update or removal finds it empty.
            if (sceneGraphListeners && sceneGraphListeners->empty())
                listeners->clearSceneGraphListeners();
            if (fixedListeners && fixedListeners->empty())
                listeners->clearFixedListeners();
        }
        else
        {
            listener->release();
        }
    }
    _toRemovedListeners.clear();
}

} // namespace kiln
