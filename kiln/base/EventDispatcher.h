#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/EventListener.h"
#include "base/Ref.h"

namespace kiln {

class Event;
class EventCustom;
class EventListenerCustom;
class EventTouch;
class Node;
class Scene;

// The ID of the listener list an event goes to: a fixed string per kind, the
// name for a custom event, empty for a touch event or the reserved type.
EventListener::ListenerID __getListenerID(Event* event);

// Delivers events to listeners. One listener list per listener ID, ordered by
// fixed priority (negative ones first, positive ones last) and, between them,
// by the drawing order of the nodes the scene-graph listeners are bound to
// (front-most first). The walk stops at the first listener after which the
// event is stopped. Adding or removing listeners while an event is being
// dispatched takes effect when the outermost dispatch ends; a removed listener
// is marked unregistered at once.
class EventDispatcher : public Ref
{
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Binds the listener to the node: it follows the node's drawing order and
    // runs only while the node is running. A listener whose checkAvailable
    // fails is ignored.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // Lower priorities are called first; 0 belongs to scene-graph listeners
    // and is refused.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // A custom listener registered with fixed priority 1; returned
    // unregistered when it lacks its callback.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    // Types 1 to 5 only; focus and custom listeners are removed by ID.
    void removeEventListenersForType(EventListener::Type listenerType);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeCustomEventListeners(const std::string& customEventName);
    void removeEventListenersForListenerID(const EventListener::ListenerID& listenerID);
    // Keeps the listeners of the internal custom events (foreground,
    // background, renderer recreated).
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);

    // Changes the priority of a fixed-priority listener; others are ignored.
    void setPriority(EventListener* listener, int fixedPriority);

    // A disabled dispatcher dispatches nothing.
    void setEnabled(bool isEnabled) { _isEnabled = isEnabled; }
    bool isEnabled() const { return _isEnabled; }

    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    // The node's listeners, and those of its whole subtree, are re-ordered
    // before the next dispatch. Nodes call it when their Z order changes.
    void setDirtyForNode(Node* node);

protected:
    // The listeners of one ID. Holds one reference to each listener through
    // the dispatcher; its destructor frees the vectors only.
    class EventListenerVector
    {
    public:
        EventListenerVector();
        ~EventListenerVector();

        size_t size() const;
        bool empty() const;
        void push_back(EventListener* listener);
        void clearSceneGraphListeners();
        void clearFixedListeners();
        void clear();

        std::vector<EventListener*>* getFixedPriorityListeners() const { return _fixedListeners; }
        std::vector<EventListener*>* getSceneGraphPriorityListeners() const { return _sceneGraphListeners; }
        int getGt0Index() const { return _gt0Index; }
        void setGt0Index(int index) { _gt0Index = index; }

    private:
        std::vector<EventListener*>* _fixedListeners;
        std::vector<EventListener*>* _sceneGraphListeners;
        // Number of fixed-priority listeners with a negative priority, which
        // stand at the front after sorting.
        int _gt0Index;
    };

    enum class DirtyFlag
    {
        NONE = 0,
        FIXED_PRIORITY = 1 << 0,
        SCENE_GRAPH_PRIORITY = 1 << 1,
        ALL = FIXED_PRIORITY | SCENE_GRAPH_PRIORITY
    };

    void addEventListener(EventListener* listener);
    void forceAddEventListener(EventListener* listener);
    EventListenerVector* getListeners(const EventListener::ListenerID& listenerID) const;
    void updateDirtyFlagForSceneGraph();
    void setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag);

    void sortEventListeners(const EventListener::ListenerID& listenerID);
    void sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID, Node* rootNode);
    void sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID);
    void visitTarget(Node* node, bool isRootNode);
    int nodePriority(Node* node) const;

    // The generic walk: negative fixed priorities, scene-graph listeners,
    // positive fixed priorities. The callback returns true to stop.
    void dispatchEventToListeners(EventListenerVector* listeners, const std::function<bool(EventListener*)>& onEvent);
    // The same, with the scene-graph listeners called once per visible camera
    // of the running scene (touch and mouse events).
    void dispatchTouchEventToListeners(EventListenerVector* listeners,
                                       const std::function<bool(EventListener*)>& onEvent);
    // The scene-graph step of the camera walk; true when a listener stopped it.
    bool dispatchToSceneGraphListenersPerCamera(Scene* scene, const std::vector<EventListener*>& listeners,
                                                const std::function<bool(EventListener*)>& onEvent);
    void dispatchTouchEvent(EventTouch* event);

    void updateListeners(Event* event);
    void cleanToRemovedListeners();

    void associateNodeAndEventListener(Node* node, EventListener* listener);
    void dissociateNodeAndEventListener(Node* node, EventListener* listener);

    std::unordered_map<EventListener::ListenerID, EventListenerVector*> _listenerMap;
    std::unordered_map<EventListener::ListenerID, DirtyFlag> _priorityDirtyFlagMap;
    // Node -> its scene-graph listeners (vector owned, listeners not retained).
    std::unordered_map<Node*, std::vector<EventListener*>*> _nodeListenersMap;
    // Node -> its rank in the last ordering walk (1 is drawn first).
    std::unordered_map<Node*, int> _nodePriorityMap;
    // Scratch of the ordering walk: global Z -> nodes with listeners in walk order.
    std::unordered_map<float, std::vector<Node*>> _globalZOrderNodeMap;
    // Added during a dispatch; one reference each.
    std::vector<EventListener*> _toAddedListeners;
    // Removed during a dispatch; still held by their vectors.
    std::vector<EventListener*> _toRemovedListeners;
    std::set<Node*> _dirtyNodes;
    int _inDispatch;
    bool _isEnabled;
    int _nodePriorityIndex;
    std::set<std::string> _internalCustomListenerIDs;
};

} // namespace kiln
