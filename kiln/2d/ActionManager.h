#pragma once

#include <cstdint>

#include "2d/Node.h"
#include "base/InsertionOrderedMap.h"
#include "base/Ref.h"
#include "base/Vector.h"

namespace kiln {

class Action;
struct _hashElement;

// The registry of running actions per node. Every frame it steps each
// node's actions in the order they were added, the nodes in the order they
// first got an action. A node with actions is retained; actions may remove
// themselves or others during their own step.
class ActionManager : public Ref
{
public:
    ActionManager();
    ~ActionManager() override;

    // The paused flag counts only when the target gets its first action.
    void addAction(Action* action, Node* target, bool paused);

    void removeAllActions();
    void removeAllActionsFromTarget(Node* target);
    // Looks the action up under the node it was started on.
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);
    void removeActionsByFlags(unsigned int flags, Node* target);

    Action* getActionByTag(int tag, const Node* target) const;
    int64_t getNumberOfRunningActionsInTarget(const Node* target) const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    // Pauses every target not yet paused and returns those targets.
    Vector<Node*> pauseAllRunningActions();
    void resumeTargets(const Vector<Node*>& targetsToResume);

    // Called by the scheduler every frame, before any other per-frame update.
    void update(float dt);

protected:
    void removeActionAtIndex(int64_t index, _hashElement* element);
    void deleteHashElement(_hashElement* element);
    bool actionAllocWithHashElement(_hashElement* element);

    InsertionOrderedMap<_hashElement> _targets;
    _hashElement* _currentTarget;
    bool _currentTargetSalvaged;
};

} // namespace kiln
