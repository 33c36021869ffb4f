/*
 * Gives a node a second child list beside the one inherited from Node. Additions append to that
 * list and mark it unsorted; sorting waits until visit, so several additions or reorders between
 * two visits cost one sort. Lifecycle events, cleanup and camera masks go to the Node
 * implementation first and then to the list, while visit interleaves both lists around the node's
 * own draw. Each removal here, and the destructor, clears the child's parent pointer, so a child
 * that lives on can be added elsewhere.
 */
#include "2d/ProtectedNode.h"

#include <algorithm>
#include <new>

#include "base/Director.h"
#include "base/Log.h"
#include "base/ScriptSupport.h"

namespace kiln {

ProtectedNode* ProtectedNode::create()
{
    auto* node = new (std::nothrow) ProtectedNode();
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

ProtectedNode::ProtectedNode()
    : _reorderProtectedChildDirty(false)
{
}

ProtectedNode::~ProtectedNode()
{
    // A protected child that outlives this node (someone else retains it)
    // must not keep pointing at freed memory.
    for (Node* child : _protectedChildren)
    {
        if (child)
            child->setParent(nullptr);
    }
}

// The null check comes before forwarding because the child's own Z order and tag are read to fill
// in the arguments. Both short forms end in the virtual three-argument overload, so an override of
// that one sees their additions too.
void ProtectedNode::addProtectedChild(Node* child)
{
    if (!child)
        return;
    addProtectedChild(child, child->getLocalZOrder(), child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder)
{
    if (!child)
        return;
    addProtectedChild(child, localZOrder, child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag)
{
    if (!child)
    {
        log("ProtectedNode::addProtectedChild: null child");
        return;
    }
    // A node has a single parent pointer, so accepting a child that already has one would leave it
    // listed in two places. The refused child keeps its Z order and tag, since nothing has been
    // changed yet.
    if (child->getParent())
    {
        log("ProtectedNode::addProtectedChild: child already has a parent (tag %d)", child->getTag());
        return;
    }
    if (_protectedChildren.empty())
        _protectedChildren.reserve(4);
    insertProtectedChild(child, localZOrder);
    // By the time adoptChild runs, the child is in the list and has its final Z order and tag.
    child->setTag(tag);
    adoptChild(child);
}

// Appends without looking for the right place; the dirty flag makes the next sort put the child in
// order. Code that relies on Z order must call sortAllProtectedChildren first.
void ProtectedNode::insertProtectedChild(Node* child, int z)
{
    _reorderProtectedChildDirty = true;
    _protectedChildren.pushBack(child);
    child->setLocalZOrder(z);
}

// Returns the first match in list order. With duplicate tags the answer can therefore change once
// the list has been sorted.
Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    for (Node* child : _protectedChildren)
    {
        if (child && child->getTag() == tag)
            return child;
    }
    return nullptr;
}

// Exit events are sent only while this node is running, then comes the optional cleanup, then the
// parent pointer is cleared. The list entry is erased last, so the list still holds the child
// during those calls.
void ProtectedNode::removeProtectedChild(Node* child, bool cleanup)
{
    if (_protectedChildren.empty())
        return;
    const int64_t index = _protectedChildren.getIndex(child);
    if (index == -1)
        return;
    child->markPictureChanged();
    if (_running)
    {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup)
        child->cleanup();
    child->setParent(nullptr);
    _protectedChildren.erase(index);
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    if (Node* child = getProtectedChildByTag(tag))
        removeProtectedChild(child, cleanup);
}

void ProtectedNode::removeAllProtectedChildren()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup)
{
    // Each child goes through the same steps as in removeProtectedChild, but the list is emptied
    // once after the loop, because erasing inside it would invalidate the iteration.
    for (Node* child : _protectedChildren)
    {
        child->markPictureChanged();
        if (_running)
        {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanup)
            child->cleanup();
        child->setParent(nullptr);
    }
    _protectedChildren.clear();
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (!child)
        return;
    _reorderProtectedChildDirty = true;
    // A fresh arrival number makes the child count as the newest, as if it had just been added.
    // The list itself is not moved here; that waits for the next sort.
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->setLocalZOrder(localZOrder);
    child->markPictureChanged();
}

void ProtectedNode::sortAllProtectedChildren()
{
    if (!_reorderProtectedChildDirty)
        return;
    std::sort(_protectedChildren.begin(), _protectedChildren.end(), nodeComparisonLess);
    _reorderProtectedChildDirty = false;
}

// When a script handles the event and the call returns true, neither Node::onEnter nor the
// protected children's onEnter runs. The other four lifecycle methods below follow the same
// pattern.
void ProtectedNode::onEnter()
{
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnEnter))
        return;
    Node::onEnter();
    for (Node* child : _protectedChildren)
        child->onEnter();
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    if (_scriptType == kScriptTypeJavascript &&
        ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnEnterTransitionDidFinish))
        return;
    Node::onEnterTransitionDidFinish();
    for (Node* child : _protectedChildren)
        child->onEnterTransitionDidFinish();
}

void ProtectedNode::onExit()
{
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnExit))
        return;
    Node::onExit();
    for (Node* child : _protectedChildren)
        child->onExit();
}

void ProtectedNode::onExitTransitionDidStart()
{
    if (_scriptType == kScriptTypeJavascript &&
        ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnExitTransitionDidStart))
        return;
    Node::onExitTransitionDidStart();
    for (Node* child : _protectedChildren)
        child->onExitTransitionDidStart();
}

void ProtectedNode::cleanup()
{
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnCleanup))
        return;
    Node::cleanup();
    for (Node* child : _protectedChildren)
        child->cleanup();
}

// With ordinary children at Z -2 and 5 and protected ones at -1, 0 and 2, the order is -2,
// protected -1, the node, protected 0 and 2, then 5.
void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // Both lists must be sorted before the loops below, which stop at the first child that is not
    // below zero and would miss a negative one behind it.
    sortAllChildren();
    sortAllProtectedChildren();

    int64_t i = 0;
    for (; i < _children.size(); ++i)
    {
        Node* child = _children.at(i);
        if (child && child->getLocalZOrder() < 0)
            child->visit(renderer, _modelViewTransform, flags);
        else
            break;
    }
    int64_t j = 0;
    for (; j < _protectedChildren.size(); ++j)
    {
        Node* child = _protectedChildren.at(j);
        if (child && child->getLocalZOrder() < 0)
            child->visit(renderer, _modelViewTransform, flags);
        else
            break;
    }

    // Only the node's own drawing depends on the camera check; both lists are visited either way.
    // The indices i and j keep their places, so the loops below resume where the first two
    // stopped.
    if (isVisitableByVisitingCamera())
        this->draw(renderer, _modelViewTransform, flags);

    for (; j < _protectedChildren.size(); ++j)
        _protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    for (; i < _children.size(); ++i)
        _children.at(i)->visit(renderer, _modelViewTransform, flags);

    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Dividing by 255.0 keeps the product in range and the cast drops the fraction: 200 under a
    // parent at 128 gives 100.39, stored as 100.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    updateColor();
    if (_cascadeOpacityEnabled)
    {
        for (Node* child : _children)
            child->updateDisplayedOpacity(_displayedOpacity);
    }
    for (Node* child : _protectedChildren)
        child->updateDisplayedOpacity(_displayedOpacity);
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    updateColor();
    if (_cascadeColorEnabled)
    {
        for (Node* child : _children)
            child->updateDisplayedColor(_displayedColor);
    }
    for (Node* child : _protectedChildren)
        child->updateDisplayedColor(_displayedColor);
}

void ProtectedNode::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    if (applyChildren)
    {
        for (Node* child : _protectedChildren)
            child->setCameraMask(mask, true);
    }
}

// Passing 255 makes the factor one, so children fall back to their own opacity, as this node does.
void ProtectedNode::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    for (Node* child : _children)
        child->updateDisplayedOpacity(255);
    for (Node* child : _protectedChildren)
        child->updateDisplayedOpacity(255);
}

void ProtectedNode::disableCascadeColor()
{
    // White is 255 in each channel, which leaves a child's own colour unchanged when multiplied
    // in.
    for (Node* child : _children)
        child->updateDisplayedColor(Color3B::WHITE);
    for (Node* child : _protectedChildren)
        child->updateDisplayedColor(Color3B::WHITE);
}

} // namespace kiln
