/*
 * Keeps a tree of nodes with their order, transforms, cascaded colour and opacity, and their
 * running state. Transform setters store a value and raise dirty flags; the matrix is built when
 * it is next asked for, and a visit turns the flags into a model-view matrix and passes them down
 * to the children. Entering the running tree resumes the node's timers, actions and listeners, and
 * exiting pauses them. Redraw requests go through markPictureChanged, which acts only while the
 * node runs and no node on the path to the root is hidden, so a child's removal must be reported
 * before its exit.
 */
#include "2d/Node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <regex>

#include "2d/Action.h"
#include "2d/ActionManager.h"
#include "2d/Camera.h"
#include "2d/Component.h"
#include "2d/ComponentContainer.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/ScriptSupport.h"
#include "renderer/GLProgramState.h"

namespace kiln {

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr int64_t kFirstChildCapacity = 4;

float toRadians(float degrees)
{
    return degrees * kRadiansPerDegree;
}

// The hash is a quick filter for name lookups. Two names can share a hash, so getChildByName
// compares the text as well.
uint64_t hashOfName(const std::string& name)
{
    return static_cast<uint64_t>(std::hash<std::string>()(name));
}

// A malformed pattern matches nothing instead of ending the search with an
// exception.
bool compilePattern(const std::string& pattern, std::regex* compiled)
{
    // The temporary is built before the assignment, so a pattern that throws leaves *compiled as
    // it was.
    try
    {
        *compiled = std::regex(pattern);
        return true;
    }
    catch (const std::regex_error&)
    {
        log("Node: the name pattern \"%s\" is not a valid regular expression", pattern.c_str());
        return false;
    }
}

} // namespace

// One counter serves the nodes of every parent. Each adoption and each reorder takes the next
// value, so among siblings a larger number means a later arrival or a later reorder.
int Node::s_globalOrderOfArrival = 1;

// Orders siblings by local Z, then by arrival. std::sort does not keep the order of equal
// elements, so the arrival number is what holds siblings of one Z in a steady order: (z 0, arrival
// 7) comes before (z 0, arrival 9), and both before (z 1, arrival 3).
bool nodeComparisonLess(Node* n1, Node* n2)
{
    return n1->getLocalZOrder() < n2->getLocalZOrder() ||
           (n1->getLocalZOrder() == n2->getLocalZOrder() && n1->getOrderOfArrival() < n2->getOrderOfArrival());
}

// The dirty flags start true, so the first request builds the matrix and the first visit computes
// the model-view matrix. The scheduler, action manager and event dispatcher are taken from the
// director and retained one by one; the destructor gives these references back. The director
// itself is not retained.
Node::Node()
    : _rotationX(0.0f)
    , _rotationY(0.0f)
    , _rotationZ_X(0.0f)
    , _rotationZ_Y(0.0f)
    , _scaleX(1.0f)
    , _scaleY(1.0f)
    , _scaleZ(1.0f)
    , _positionZ(0.0f)
    , _usingNormalizedPosition(false)
    , _normalizedPositionDirty(false)
    , _skewX(0.0f)
    , _skewY(0.0f)
    , _contentSizeDirty(true)
    , _transformDirty(true)
    , _inverseDirty(true)
    , _useAdditionalTransform(false)
    , _transformUpdated(true)
    , _transformVersion(0)
    , _localZOrder(0)
    , _globalZOrder(0.0f)
    , _parent(nullptr)
    , _director(Director::getInstance())
    , _tag(INVALID_TAG)
    , _hashOfName(0)
    , _userData(nullptr)
    , _userObject(nullptr)
    , _glProgramState(nullptr)
    , _orderOfArrival(0)
    , _scheduler(nullptr)
    , _actionManager(nullptr)
    , _eventDispatcher(nullptr)
    , _running(false)
    , _visible(true)
    , _ignoreAnchorPointForPosition(false)
    , _reorderChildDirty(false)
    , _isTransitionFinished(false)
    , _updateScriptHandler(0)
    , _componentContainer(nullptr)
    , _physicsBody(nullptr)
    , _displayedOpacity(255)
    , _realOpacity(255)
    , _displayedColor(Color3B::WHITE)
    , _realColor(Color3B::WHITE)
    , _cascadeColorEnabled(false)
    , _cascadeOpacityEnabled(false)
    , _cameraMask(1)
{
    _scheduler = _director->getScheduler();
    KL_SAFE_RETAIN(_scheduler);
    _actionManager = _director->getActionManager();
    KL_SAFE_RETAIN(_actionManager);
    _eventDispatcher = _director->getEventDispatcher();
    KL_SAFE_RETAIN(_eventDispatcher);
    _scriptType = ScriptEngineManager::currentScriptType();
}

// Returns an autoreleased node, so a caller that wants to keep it must take a reference. A failed
// allocation or a false init() gives null; deleting a null pointer does nothing, so one path
// serves both cases.
Node* Node::create()
{
    auto* node = new (std::nothrow) Node();
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

// Takes the node apart while its services are still held: the script handler, the program state
// and the components go first, then whatever the services keep for this node.
Node::~Node()
{
    if (_updateScriptHandler)
    {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine())
            engine->dropScriptHandler(_updateScriptHandler);
        _updateScriptHandler = 0;
    }
    KL_SAFE_RELEASE(_userObject);
    releaseGLProgramState();
    // A child that someone else still holds survives its parent. Clearing the pointer directly
    // keeps it from walking up into freed memory, without the dirty marking that setParent would
    // add.
    for (Node* child : _children)
        child->_parent = nullptr;
    removeAllComponents();
    KL_SAFE_DELETE(_componentContainer);
    // What a service keeps for this node is removed through that service before the reference to
    // it is released, so no action, timer or listener is left aimed at a destroyed node.
    if (_actionManager)
        _actionManager->removeAllActionsFromTarget(this);
    if (_scheduler)
        _scheduler->unscheduleAllForTarget(this);
    KL_SAFE_RELEASE(_actionManager);
    KL_SAFE_RELEASE(_scheduler);
    if (_eventDispatcher)
        _eventDispatcher->removeEventListenersForTarget(this, false);
    KL_SAFE_RELEASE(_eventDispatcher);
}

bool Node::init()
{
    return true;
}

std::string Node::getDescription() const
{
    char text[64];
    // The closing '>' is left out on purpose for the callers: the log lines of this class add it
    // themselves after the text.
    std::snprintf(text, sizeof(text), "<Node | Tag = %d", _tag);
    return text;
}

// Ordering

void Node::setLocalZOrder(int z)
{
    if (_localZOrder == z)
        return;
    _setLocalZOrder(z);
    // The parent hands out a fresh arrival number together with the new Z. With siblings A and B
    // both at 0, moving A to 1 and back to 0 leaves A after B, although A was added first.
    if (_parent)
        _parent->reorderChild(this, z);
    if (_eventDispatcher)
        _eventDispatcher->setDirtyForNode(this);
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (_globalZOrder == globalZOrder)
        return;
    _globalZOrder = globalZOrder;
    markPictureChanged();
    if (_eventDispatcher)
        _eventDispatcher->setDirtyForNode(this);
}

// Transform values

void Node::markTransformDirty()
{
    // Three readers use these flags: _transformUpdated tells the next visit to recompute the
    // model-view matrix, _transformDirty makes getNodeToParentTransform rebuild, and _inverseDirty
    // does the same for the cached inverse. A new setter that changes a transform value has to
    // come through here, or the old matrix stays in use.
    _transformUpdated = true;
    _transformDirty = true;
    _inverseDirty = true;
    ++_transformVersion;
    markPictureChanged();
}

void Node::markPictureChanged() const
{
    // A node outside the running tree shows nothing, so it asks for nothing. The walk starts at
    // the node itself and goes up to the root; one hidden node on the way means the change cannot
    // be seen.
    if (!_running || !_director)
        return;
    for (const Node* node = this; node; node = node->_parent)
    {
        if (!node->_visible)
            return;
    }
    _director->setNeedsRedraw();
}

void Node::setScaleX(float scaleX)
{
    if (_scaleX == scaleX)
        return;
    _scaleX = scaleX;
    markTransformDirty();
}

void Node::setScaleY(float scaleY)
{
    if (_scaleY == scaleY)
        return;
    _scaleY = scaleY;
    markTransformDirty();
}

void Node::setScaleZ(float scaleZ)
{
    if (_scaleZ == scaleZ)
        return;
    _scaleZ = scaleZ;
    markTransformDirty();
}

void Node::setScale(float scale)
{
    if (_scaleX == scale && _scaleY == scale && _scaleZ == scale)
        return;
    _scaleX = _scaleY = _scaleZ = scale;
    markTransformDirty();
}

void Node::setScale(float scaleX, float scaleY)
{
    if (_scaleX == scaleX && _scaleY == scaleY)
        return;
    _scaleX = scaleX;
    _scaleY = scaleY;
    markTransformDirty();
}

void Node::setPosition(const Vec2& position)
{
    setPosition(position.x, position.y);
}

void Node::setPosition(float x, float y)
{
    if (_position.x == x && _position.y == y)
        return;
    _position.x = x;
    _position.y = y;
    markTransformDirty();
    _usingNormalizedPosition = false;
}

void Node::getPosition(float* x, float* y) const
{
    *x = _position.x;
    *y = _position.y;
}

void Node::setPositionX(float x)
{
    setPosition(x, _position.y);
}

void Node::setPositionY(float y)
{
    setPosition(_position.x, y);
}

void Node::setPositionZ(float positionZ)
{
    if (_positionZ == positionZ)
        return;
    _positionZ = positionZ;
    markTransformDirty();
}

void Node::setPosition3D(const Vec3& position)
{
    setPositionZ(position.z);
    setPosition(position.x, position.y);
}

Vec3 Node::getPosition3D() const
{
    return Vec3(_position.x, _position.y, _positionZ);
}

void Node::setNormalizedPosition(const Vec2& position)
{
    if (position.equals(_normalizedPosition))
        return;
    _normalizedPosition = position;
    _usingNormalizedPosition = true;
    _normalizedPositionDirty = true;
    markTransformDirty();
}

void Node::setSkewX(float skewX)
{
    if (_skewX == skewX)
        return;
    _skewX = skewX;
    markTransformDirty();
}

void Node::setSkewY(float skewY)
{
    if (_skewY == skewY)
        return;
    _skewY = skewY;
    markTransformDirty();
}

void Node::setAnchorPoint(const Vec2& point)
{
    if (point.equals(_anchorPoint))
        return;
    _anchorPoint = point;
    // Keeps the anchor in node units next to the normalized one. An anchor of (0.5, 0.5) on a size
    // of 200 x 100 gives (100, 50). setContentSize repeats this product, since the result depends
    // on both values.
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
}

void Node::setContentSize(const Size& size)
{
    if (size.equals(_contentSize))
        return;
    _contentSize = size;
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    // The next visit passes this on as FLAGS_CONTENT_SIZE_DIRTY, which makes children placed by
    // normalized position work out their position again.
    _contentSizeDirty = true;
    markTransformDirty();
}

void Node::setVisible(bool visible)
{
    if (visible == _visible)
        return;
    // Hidden, it shows nothing: the change is told while it still shows.
    if (!visible)
        markPictureChanged();
    _visible = visible;
    // A hidden node returns from visit() before it looks at its parent's flags, so it can have
    // missed moves of its ancestors. Marking the transform dirty makes the first visit after
    // showing compute the model-view matrix again.
    if (_visible)
        markTransformDirty();
}

void Node::ignoreAnchorPointForPosition(bool ignore)
{
    if (ignore == _ignoreAnchorPointForPosition)
        return;
    _ignoreAnchorPointForPosition = ignore;
    markTransformDirty();
}

void Node::setRotation(float rotation)
{
    if (_rotationZ_X == rotation)
        return;
    _rotationZ_X = _rotationZ_Y = rotation;
    markTransformDirty();
    updateRotationQuat();
}

void Node::setRotationSkewX(float rotationX)
{
    if (_rotationZ_X == rotationX)
        return;
    _rotationZ_X = rotationX;
    markTransformDirty();
    updateRotationQuat();
}

void Node::setRotationSkewY(float rotationY)
{
    if (_rotationZ_Y == rotationY)
        return;
    _rotationZ_Y = rotationY;
    markTransformDirty();
    updateRotationQuat();
}

void Node::setRotation3D(const Vec3& rotation)
{
    if (_rotationX == rotation.x && _rotationY == rotation.y && _rotationZ_X == rotation.z)
        return;
    markTransformDirty();
    _rotationX = rotation.x;
    _rotationY = rotation.y;
    _rotationZ_Y = _rotationZ_X = rotation.z;
    updateRotationQuat();
}

Vec3 Node::getRotation3D() const
{
    return Vec3(_rotationX, _rotationY, _rotationZ_X);
}

void Node::setRotationQuat(const Quaternion& quat)
{
    // The quaternion is kept exactly as given and the angles are derived from it, the reverse of
    // the angle setters. Both Z angles come out equal, which ends an earlier rotation skew.
    _rotationQuat = quat;
    updateRotation3D();
    markTransformDirty();
}

void Node::updateRotationQuat()
{
    // The Z half-angle is negated: positive node angles turn clockwise.
    float halfRadX = toRadians(_rotationX / 2.0f);
    float halfRadY = toRadians(_rotationY / 2.0f);
    // Unequal Z angles cannot be held in one rotation, so the quaternion then carries X and Y only
    // and buildRotatedTransform adds the Z part as a shear. With equal angles of 90 the half-angle
    // is -45 degrees, which gives z = -0.7071 and w = 0.7071.
    float halfRadZ = _rotationZ_X == _rotationZ_Y ? -toRadians(_rotationZ_X / 2.0f) : 0.0f;
    float coshalfRadX = std::cos(halfRadX);
    float sinhalfRadX = std::sin(halfRadX);
    float coshalfRadY = std::cos(halfRadY);
    float sinhalfRadY = std::sin(halfRadY);
    float coshalfRadZ = std::cos(halfRadZ);
    float sinhalfRadZ = std::sin(halfRadZ);
    _rotationQuat.x = sinhalfRadX * coshalfRadY * coshalfRadZ - coshalfRadX * sinhalfRadY * sinhalfRadZ;
    _rotationQuat.y = coshalfRadX * sinhalfRadY * coshalfRadZ + sinhalfRadX * coshalfRadY * sinhalfRadZ;
    _rotationQuat.z = coshalfRadX * coshalfRadY * sinhalfRadZ - sinhalfRadX * sinhalfRadY * coshalfRadZ;
    _rotationQuat.w = coshalfRadX * coshalfRadY * coshalfRadZ + sinhalfRadX * sinhalfRadY * sinhalfRadZ;
}

void Node::updateRotation3D()
{
    const float x = _rotationQuat.x;
    const float y = _rotationQuat.y;
    const float z = _rotationQuat.z;
    const float w = _rotationQuat.w;
    // Undoes updateRotationQuat. For z = -0.7071 and w = 0.7071 with x and y zero, the Z line
    // computes atan2(-1, 0), which is -90 degrees, and the negation at the end gives back the
    // clockwise node angle of 90.
    _rotationX = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    float sy = 2.0f * (w * y - z * x);
    // Rounding can push the value slightly past 1 or -1, where asin returns NaN; the clamp keeps
    // it in range.
    sy = std::max(-1.0f, std::min(1.0f, sy));
    _rotationY = std::asin(sy);
    _rotationZ_X = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));

    _rotationX = _rotationX * kDegreesPerRadian;
    _rotationY = _rotationY * kDegreesPerRadian;
    _rotationZ_X = _rotationZ_Y = -_rotationZ_X * kDegreesPerRadian;
}

// Children

void Node::addChild(Node* child)
{
    // Checked here as well as in the helper, because the call below already reads the child's own
    // Z order and name.
    if (!child)
    {
        log("Node: cannot add a null child to %s>", getDescription().c_str());
        return;
    }
    addChild(child, child->_localZOrder, child->_name);
}

void Node::addChild(Node* child, int localZOrder)
{
    if (!child)
    {
        log("Node: cannot add a null child to %s>", getDescription().c_str());
        return;
    }
    addChild(child, localZOrder, child->_name);
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
    // The tag is set and the child's name stays as it is; the overload that takes a name does the
    // opposite. The empty string passed here is not used.
    addChildHelper(child, localZOrder, tag, std::string(), true);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name)
{
    addChildHelper(child, localZOrder, INVALID_TAG, name, false);
}

// The common path of the addChild overloads; setTag chooses whether the tag or the name is
// written. A null child, or one that already has a parent, is refused with a log line and nothing
// changes, so moving a node means removing it from its old parent first.
void Node::addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag)
{
    if (!child)
    {
        log("Node: cannot add a null child to %s>", getDescription().c_str());
        return;
    }
    if (child->_parent)
    {
        log("Node: cannot add %s> to %s>: it already has a parent", child->getDescription().c_str(),
            getDescription().c_str());
        return;
    }

    if (_children.empty())
        _children.reserve(kFirstChildCapacity);
    // The child goes into the list and gets its tag or name before adoptChild runs, so that code
    // called from its onEnter already finds it under this parent by that tag or name.
    insertChild(child, localZOrder);

    if (setTag)
        child->setTag(tag);
    else
        child->setName(name);
    adoptChild(child);
}

void Node::adoptChild(Node* child)
{
    // The parent must be set first: the cascade and the redraw request below both depend on the
    // link upwards.
    child->setParent(this);
    child->setOrderOfArrival(s_globalOrderOfArrival++);

    if (_running)
    {
        // In a running parent the child enters at once. In a parent that is not running yet it
        // waits, and enters when the parent's own onEnter walks the children.
        child->onEnter();
        // The parent's transition is over already: the child will not hear of it.
        if (_isTransitionFinished)
            child->onEnterTransitionDidFinish();
    }

    // Starts again from this node rather than from the child, so the new child receives the
    // displayed colour with the parent's own cascade already worked in. The opacity below follows
    // the same route.
    if (_cascadeColorEnabled)
        updateCascadeColor();
    if (_cascadeOpacityEnabled)
        updateCascadeOpacity();
    // Comes after onEnter, since a child that is not running yet would not get a redraw request
    // through.
    child->markPictureChanged();
}

void Node::insertChild(Node* child, int z)
{
    // Marking the parent as updated makes its next visit hand FLAGS_TRANSFORM_DIRTY to its
    // children. The child is appended at the end whatever its Z; _reorderChildDirty leaves the
    // sorting to sortAllChildren.
    _transformUpdated = true;
    _reorderChildDirty = true;
    _children.pushBack(child);
    child->_setLocalZOrder(z);
}

Node* Node::getChildByTag(int tag) const
{
    for (Node* child : _children)
    {
        if (child && child->_tag == tag)
            return child;
    }
    return nullptr;
}

void Node::setName(const std::string& name)
{
    _name = name;
    // The hash has to change together with the name, because getChildByName rejects a child on its
    // hash before it looks at the text.
    _hashOfName = hashOfName(name);
}

Node* Node::getChildByName(const std::string& name) const
{
    // The hash is computed once for the whole walk. Comparing two integers first spares a string
    // comparison for most children, and among several children with the same name the first in the
    // list wins.
    const uint64_t hash = hashOfName(name);
    for (Node* child : _children)
    {
        if (child->_hashOfName == hash && child->_name == name)
            return child;
    }
    return nullptr;
}

void Node::enumerateChildren(const std::string& name, std::function<bool(Node* node)> callback) const
{
    size_t length = name.length();
    size_t start = 0;
    size_t count = length;

    bool searchRecursively = false;
    if (length > 2 && name[0] == '/' && name[1] == '/')
    {
        // A leading "//" asks for a search of the whole subtree and is not part of the pattern.
        // "//ab/c" has length 6, so start becomes 2 and count 4, which leaves "ab/c" to be tried
        // at this node and at each descendant.
        searchRecursively = true;
        start = 2;
        count -= 2;
    }
    bool searchFromParent = false;
    if (length > 3 && name.compare(length - 3, 3, "/..") == 0)
    {
        searchFromParent = true;
        count -= 3;
    }

    std::string pattern = name.substr(start, count);
    if (searchFromParent)
        pattern.insert(0, "[[:alnum:]]+/");

    if (searchRecursively)
        doEnumerateRecursive(this, pattern, callback);
    else
        doEnumerate(pattern, callback);
}

bool Node::doEnumerateRecursive(const Node* node, const std::string& name,
                                const std::function<bool(Node*)>& callback) const
{
    // Tries the pattern at a node before going down into its children. True means that the
    // callback asked to stop, and it travels up through each level so that no further node is
    // tried.
    if (node->doEnumerate(name, callback))
        return true;
    for (Node* child : node->_children)
    {
        if (doEnumerateRecursive(child, name, callback))
            return true;
    }
    return false;
}

// Returns true when the callback ended the search, not when something was found; a search that
// calls back for several matches and is never stopped gives false. The name is taken by value
// because its first part is cut off below.
bool Node::doEnumerate(std::string name, const std::function<bool(Node*)>& callback) const
{
    if (_children.empty())
        return false;

    // Split at the first '/': the head names a child, the rest its descendants.
    bool needRecursive = false;
    std::string searchName = name;
    size_t slash = name.find('/');
    if (slash != std::string::npos)
    {
        // "ab/c" gives the head "ab" to match against the children here and leaves "c" for the
        // children of those that match. As the split comes before the pattern is compiled, a '/'
        // separates levels even inside a regular expression.
        searchName = name.substr(0, slash);
        name.erase(0, slash + 1);
        needRecursive = true;
    }

    std::regex pattern;
    if (!compilePattern(searchName, &pattern))
        return false;

    for (Node* child : _children)
    {
        // regex_match needs the whole name to fit: "ab" does not match a child called "abc", while
        // "ab.*" does.
        if (!std::regex_match(child->_name, pattern))
            continue;
        if (needRecursive)
        {
            // A child that matches the head is only a step on the way; the callback sees nodes
            // that match the last part of the path.
            if (child->doEnumerate(name, callback))
                return true;
        }
        else if (callback(child))
        {
            return true;
        }
    }
    return false;
}

void Node::setParent(Node* parent)
{
    _parent = parent;
    markTransformDirty();
}

Scene* Node::getScene() const
{
    // A node without a parent gives null, whatever its own type is.
    if (!_parent)
        return nullptr;
    const Node* top = _parent;
    while (top->_parent)
        top = top->_parent;
    // The root of the tree need not be a Scene; for a detached subtree under a plain node the cast
    // gives null.
    return dynamic_cast<Scene*>(const_cast<Node*>(top));
}

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (_parent)
        _parent->removeChild(this, cleanup);
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (_children.empty())
        return;
    // A node that is not in the list has index -1 and is left alone, so removing a stranger, or
    // the same child twice, has no effect.
    int64_t index = _children.getIndex(child);
    if (index != -1)
        detachChild(child, index, cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    if (Node* child = getChildByTag(tag))
        removeChild(child, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup)
{
    if (Node* child = getChildByName(name))
        removeChild(child, cleanup);
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    for (Node* child : _children)
    {
        // The redraw request comes first: onExit ends the running state and setParent(nullptr)
        // cuts the path to the root, and after either of them the request would be dropped.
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
    // The list is emptied after the walk, so each child stays in it while its exit, cleanup and
    // unlinking run.
    _children.clear();
}

void Node::detachChild(Node* child, int64_t index, bool doCleanup)
{
    // Takes the same steps in the same order as removeAllChildrenWithCleanup; a change to one
    // belongs in the other too.
    child->markPictureChanged();
    if (_running)
    {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    // Without cleanup the child keeps its actions and timers, paused by onExit, and takes them up
    // again when it enters a tree later. With cleanup they are removed for the whole subtree.
    if (doCleanup)
        child->cleanup();
    child->setParent(nullptr);
    // The erase is the last step, because the child is still used above and the list may give up
    // its reference to it here.
    _children.erase(index);
}

void Node::reorderChild(Node* child, int zOrder)
{
    if (!child)
        return;
    _reorderChildDirty = true;
    // A new arrival number puts the child after its siblings of the same Z, even when the Z value
    // itself does not change.
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->_setLocalZOrder(zOrder);
    child->markPictureChanged();
}

void Node::sortAllChildren()
{
    // Sorting is put off until the order is needed, so many insertions and reorders between two
    // calls cost one sort.
    if (!_reorderChildDirty)
        return;
    std::sort(_children.begin(), _children.end(), nodeComparisonLess);
    _reorderChildDirty = false;
}

void Node::setUserObject(Ref* userObject)
{
    // The new object is retained before the old one is released. If both are the same object, the
    // other order could destroy it in between.
    KL_SAFE_RETAIN(userObject);
    KL_SAFE_RELEASE(_userObject);
    _userObject = userObject;
}

// Program state

void Node::releaseGLProgramState()
{
    if (!_glProgramState)
        return;
    // A shared state outlives this node: it must not keep pointing here.
    if (_glProgramState->getNodeBinding() == this)
        _glProgramState->setNodeBinding(nullptr);
    _glProgramState->release();
    _glProgramState = nullptr;
}

void Node::setGLProgramState(GLProgramState* glProgramState)
{
    if (glProgramState == _glProgramState)
        return;
    // The old state drops its binding to this node before the new one is stored and bound. The
    // test above keeps a repeated call with the current state from releasing it.
    releaseGLProgramState();
    markPictureChanged();
    _glProgramState = glProgramState;
    if (_glProgramState)
    {
        _glProgramState->retain();
        _glProgramState->setNodeBinding(this);
    }
}

void Node::setGLProgram(GLProgram* glprogram)
{
    // Compares the program rather than the state, so a node whose state already uses this program
    // keeps that state instead of changing to the one looked up below.
    if (_glProgramState && _glProgramState->getGLProgram() == glprogram)
        return;
    releaseGLProgramState();
    markPictureChanged();
    _glProgramState = GLProgramState::getOrCreateWithGLProgram(glprogram);
    if (_glProgramState)
    {
        _glProgramState->retain();
        _glProgramState->setNodeBinding(this);
    }
}

GLProgram* Node::getGLProgram() const
{
    return _glProgramState ? _glProgramState->getGLProgram() : nullptr;
}

// Lifecycle. Each pass walks the children present when it begins; changing
// the child list from inside a pass is outside the contract.

void Node::onEnter()
{
    // A JavaScript handler that answers true replaces the native pass, children included. Lua is
    // told at the end of the pass instead and cannot stop it.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJS(this, kNodeOnEnter))
        return;
    if (_onEnterCallback)
        _onEnterCallback();
    if (_componentContainer && !_componentContainer->isEmpty())
        _componentContainer->onEnter();
    _isTransitionFinished = false;
    // The count is taken after the callback and the components have run. A child added by the
    // callback on a first entry is therefore entered by this loop and not by adoptChild, which
    // still sees _running as false. The second bound ends the loop early if the list has become
    // shorter.
    const int64_t count = _children.size();
    for (int64_t i = 0; i < count && i < _children.size(); ++i)
        _children.at(i)->onEnter();
    // Actions and timers started while _running was false were added paused; this call sets them
    // going. It has to come before the flag changes hands, so that nothing stays paused in a
    // running node.
    this->resume();
    _running = true;
    if (_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnEnter);
}

void Node::onEnterTransitionDidFinish()
{
    if (_scriptType == kScriptTypeJavascript &&
        ScriptEngineManager::sendNodeEventToJS(this, kNodeOnEnterTransitionDidFinish))
        return;
    if (_onEnterTransitionDidFinishCallback)
        _onEnterTransitionDidFinishCallback();
    // Remembered so that adoptChild can pass the event on to children added later; onEnter clears
    // it for the next transition.
    _isTransitionFinished = true;
    const int64_t count = _children.size();
    for (int64_t i = 0; i < count && i < _children.size(); ++i)
        _children.at(i)->onEnterTransitionDidFinish();
    if (_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnEnterTransitionDidFinish);
}

void Node::onExitTransitionDidStart()
{
    if (_scriptType == kScriptTypeJavascript &&
        ScriptEngineManager::sendNodeEventToJS(this, kNodeOnExitTransitionDidStart))
        return;
    if (_onExitTransitionDidStartCallback)
        _onExitTransitionDidStartCallback();
    // Runs before onExit in both removal paths, while the node and its children are still running.
    const int64_t count = _children.size();
    for (int64_t i = 0; i < count && i < _children.size(); ++i)
        _children.at(i)->onExitTransitionDidStart();
    if (_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnExitTransitionDidStart);
}

void Node::onExit()
{
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJS(this, kNodeOnExit))
        return;
    if (_onExitCallback)
        _onExitCallback();
    if (_componentContainer && !_componentContainer->isEmpty())
        _componentContainer->onExit();
    // The node is paused and marked as not running before its children exit. A timer or action
    // that a child's exit adds to this node therefore starts paused.
    this->pause();
    _running = false;
    const int64_t count = _children.size();
    for (int64_t i = 0; i < count && i < _children.size(); ++i)
        _children.at(i)->onExit();
    if (_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnExit);
}

void Node::cleanup()
{
    // Lua is told and the cleanup goes on, whereas a JavaScript handler that answers true ends it
    // here, before the actions, timers and children are touched.
    if (_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnCleanup);
    else if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJS(this, kNodeOnCleanup))
        return;
    this->stopAllActions();
    this->unscheduleAllCallbacks();
    const int64_t count = _children.size();
    for (int64_t i = 0; i < count && i < _children.size(); ++i)
        _children.at(i)->cleanup();
}

// Drawing

void Node::draw(Renderer*, const Mat4&, uint32_t)
{
}

void Node::draw()
{
    // Uses the model-view matrix of the latest visit and does not compute a new one.
    draw(_director->getRenderer(), _modelViewTransform, FLAGS_TRANSFORM_DIRTY);
}

void Node::visit()
{
    // Copied: the stack grows during the visit.
    const Mat4 parentTransform = _director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // Passing the transform flag makes this node and the children below it recompute their
    // matrices, since a visit that starts here has no parent flags to go by.
    visit(_director->getRenderer(), parentTransform, FLAGS_TRANSFORM_DIRTY);
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // A hidden node hides its whole subtree, and its dirty flags stay raised for a later visit.
    if (!_visible)
        return;

    uint32_t flags = processParentFlags(parentTransform, parentFlags);

    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // The node's matrix is put on the stack for the drawing of its subtree. The pop below has to
    // match this push on every path, so a return added in between would leave the stack out of
    // step for the nodes visited afterwards.
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    const bool visibleByCamera = isVisitableByVisitingCamera();

    // The camera test holds back this node's own draw only. visitChildrenAround is called either
    // way and receives the node's flags together with the draw step.
    visitChildrenAround(renderer, flags, [&] {
        if (visibleByCamera)
            this->draw(renderer, _modelViewTransform, flags);
    });

    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

bool Node::isVisitableByVisitingCamera() const
{
    // Without a visiting camera every node is drawn.
    const Camera* camera = Camera::getVisitingCamera();
    // One shared bit is enough. With the default mask 1, a camera with flag 2 gives 2 & 1 = 0 and
    // the node is not drawn; a mask of 3 would show it to cameras with flag 1 and flag 2.
    return camera == nullptr || (camera->getCameraFlag() & _cameraMask) != 0;
}

void Node::setCameraMask(unsigned short mask, bool applyChildren)
{
    // The request is made for a changed mask, while the walk below goes on even when this node's
    // mask stays the same, since the children may have other masks.
    if (_cameraMask != mask)
        markPictureChanged();
    _cameraMask = mask;
    if (applyChildren)
    {
        for (Node* child : _children)
            child->setCameraMask(mask, true);
    }
}

Rect Node::getBoundingBox() const
{
    // The rectangle starts at the node's own origin with the content size and is then carried into
    // the parent's space. Children that reach beyond the content size do not count.
    Rect rect(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    return RectApplyAffineTransform(rect, getNodeToParentAffineTransform());
}

// Services

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (!dispatcher)
    {
        log("Node: cannot give %s> a null event dispatcher", getDescription().c_str());
        return;
    }
    if (dispatcher == _eventDispatcher)
        return;
    // Listeners are dropped, not moved.
    if (_eventDispatcher)
        _eventDispatcher->removeEventListenersForTarget(this, false);
    // The new dispatcher is retained before the old one is released. Both setters for the other
    // services keep this order, and each removes the node's entries from the old service first.
    KL_SAFE_RETAIN(dispatcher);
    KL_SAFE_RELEASE(_eventDispatcher);
    _eventDispatcher = dispatcher;
}

void Node::setActionManager(ActionManager* actionManager)
{
    if (!actionManager)
    {
        log("Node: cannot give %s> a null action manager", getDescription().c_str());
        return;
    }
    if (actionManager == _actionManager)
        return;
    // Has to run while _actionManager still points to the old manager, or the actions would be
    // left behind there.
    stopAllActions();
    KL_SAFE_RETAIN(actionManager);
    KL_SAFE_RELEASE(_actionManager);
    _actionManager = actionManager;
}

Action* Node::runAction(Action* action)
{
    if (!action)
    {
        log("Node: cannot run a null action on %s>", getDescription().c_str());
        return nullptr;
    }
    // The last argument starts the action paused when the node is not running, and resume() in
    // onEnter lets it go. Actions may therefore be given to a node before it is added to a tree.
    _actionManager->addAction(action, this, !_running);
    return action;
}

void Node::stopAllActions()
{
    _actionManager->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action)
{
    _actionManager->removeAction(action);
}

void Node::stopActionByTag(int tag)
{
    _actionManager->removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag)
{
    _actionManager->removeAllActionsByTag(tag, this);
}

void Node::stopActionsByFlags(unsigned int flags)
{
    // Flags of 0 name no action, so the call is dropped here.
    if (flags > 0)
        _actionManager->removeActionsByFlags(flags, this);
}

Action* Node::getActionByTag(int tag)
{
    return _actionManager->getActionByTag(tag, this);
}

int64_t Node::getNumberOfRunningActions() const
{
    return _actionManager->getNumberOfRunningActionsInTarget(this);
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (!scheduler)
    {
        log("Node: cannot give %s> a null scheduler", getDescription().c_str());
        return;
    }
    if (scheduler == _scheduler)
        return;
    // Timers are dropped, not moved.
    unscheduleAllCallbacks();
    KL_SAFE_RETAIN(scheduler);
    KL_SAFE_RELEASE(_scheduler);
    _scheduler = scheduler;
}

void Node::resume()
{
    // Undoes pause(). The listener calls pass false, so they concern this node and not its
    // children, which make their own calls from their own onEnter and onExit.
    _scheduler->resumeTarget(this);
    _actionManager->resumeTarget(this);
    if (_eventDispatcher)
        _eventDispatcher->resumeEventListenersForTarget(this, false);
}

void Node::pause()
{
    _scheduler->pauseTarget(this);
    _actionManager->pauseTarget(this);
    if (_eventDispatcher)
        _eventDispatcher->pauseEventListenersForTarget(this, false);
}

void Node::update(float delta)
{
    if (_updateScriptHandler)
    {
        // The handler needs an installed engine; without one it is skipped and the components are
        // still updated. The data and the notice live on this stack frame, so they hold for the
        // length of the call only.
        if (ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine())
        {
            SchedulerScriptData data(_updateScriptHandler, delta);
            ScriptNotice notice(kScheduleEvent, &data);
            engine->deliverNotice(&notice);
        }
    }
    if (_componentContainer && !_componentContainer->isEmpty())
        _componentContainer->visit(delta);
}

// Components

bool Node::addComponent(Component* component)
{
    // The container is made with the first component, so a node without components carries just a
    // null pointer; the other component methods treat that as nothing found or nothing removed.
    if (!_componentContainer)
    {
        _componentContainer = new (std::nothrow) ComponentContainer(this);
        if (!_componentContainer)
        {
            log("Node: cannot make the component container of %s>", getDescription().c_str());
            return false;
        }
    }
    // The update drives the components, also on nodes that never asked for one.
    scheduleUpdate();
    return _componentContainer->add(component);
}

Component* Node::getComponent(const std::string& name)
{
    return _componentContainer ? _componentContainer->get(name) : nullptr;
}

bool Node::removeComponent(const std::string& name)
{
    return _componentContainer ? _componentContainer->remove(name) : false;
}

bool Node::removeComponent(Component* component)
{
    return _componentContainer ? _componentContainer->remove(component) : false;
}

void Node::removeAllComponents()
{
    if (_componentContainer)
        _componentContainer->removeAll();
}

// Opacity and colour

void Node::setOpacity(uint8_t opacity)
{
    if (opacity != _realOpacity || opacity != _displayedOpacity)
        markPictureChanged();
    // The displayed value is first set to the node's own opacity; updateCascadeOpacity then scales
    // it by the parent's displayed value if the parent cascades.
    _displayedOpacity = _realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // The product is scaled back to 0..255 and the fraction is cut off: a real opacity of 128
    // under a parent at 128 gives 16384 / 255.0 = 64.25, stored as 64. A parent value of 255
    // leaves the real opacity unchanged.
    const uint8_t displayed = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    if (displayed != _displayedOpacity)
        markPictureChanged();
    _displayedOpacity = displayed;
    updateColor();
    if (_cascadeOpacityEnabled)
    {
        // The children receive the displayed value, not the real one, so the opacities of several
        // cascading levels multiply on the way down.
        for (Node* child : _children)
            child->updateDisplayedOpacity(_displayedOpacity);
    }
}

void Node::setCascadeOpacityEnabled(bool cascadeOpacityEnabled)
{
    if (_cascadeOpacityEnabled == cascadeOpacityEnabled)
        return;
    _cascadeOpacityEnabled = cascadeOpacityEnabled;
    if (cascadeOpacityEnabled)
        updateCascadeOpacity();
    else
        disableCascadeOpacity();
}

void Node::updateCascadeOpacity()
{
    // 255 is the neutral factor, used when there is no parent or the parent does not cascade.
    uint8_t parentOpacity = 255;
    if (_parent && _parent->isCascadeOpacityEnabled())
        parentOpacity = _parent->getDisplayedOpacity();
    updateDisplayedOpacity(parentOpacity);
}

void Node::disableCascadeOpacity()
{
    if (_displayedOpacity != _realOpacity)
        markPictureChanged();
    _displayedOpacity = _realOpacity;
    // Passing 255 sets each child back to its own real opacity, as if its parent were opaque.
    for (Node* child : _children)
        child->updateDisplayedOpacity(255);
}

void Node::setColor(const Color3B& color)
{
    if (!(color == _realColor) || !(color == _displayedColor))
        markPictureChanged();
    _displayedColor = _realColor = color;
    updateCascadeColor();
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    // Each channel is scaled like the opacity: a red of 200 under a parent red of 128 gives 25600
    // / 255.0 = 100.39, stored as 100. White is the neutral parent colour.
    const Color3B displayed(static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0),
                            static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0),
                            static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0));
    if (!(displayed == _displayedColor))
        markPictureChanged();
    _displayedColor = displayed;
    updateColor();
    if (_cascadeColorEnabled)
    {
        // As with the opacity, the displayed colour is handed down, so tints of several cascading
        // levels multiply.
        for (Node* child : _children)
            child->updateDisplayedColor(_displayedColor);
    }
}

void Node::setCascadeColorEnabled(bool cascadeColorEnabled)
{
    if (_cascadeColorEnabled == cascadeColorEnabled)
        return;
    _cascadeColorEnabled = cascadeColorEnabled;
    if (cascadeColorEnabled)
        updateCascadeColor();
    else
        disableCascadeColor();
}

void Node::updateCascadeColor()
{
    // White stands in for a parent that is missing or does not cascade, so the node shows its real
    // colour.
    Color3B parentColor = Color3B::WHITE;
    if (_parent && _parent->isCascadeColorEnabled())
        parentColor = _parent->getDisplayedColor();
    updateDisplayedColor(parentColor);
}

void Node::disableCascadeColor()
{
    for (Node* child : _children)
        child->updateDisplayedColor(Color3B::WHITE);
}

// Scheduling shortcuts

bool Node::isScheduled(SEL_SCHEDULE selector) const
{
    return _scheduler->isScheduled(selector, const_cast<Node*>(this));
}

bool Node::isScheduled(const std::string& key) const
{
    return _scheduler->isScheduled(key, const_cast<Node*>(this));
}

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    // Like the other scheduling calls here, this passes !_running as the paused flag: a timer set
    // up before the node enters waits for resume() in onEnter.
    _scheduler->scheduleUpdate(this, priority, !_running);
}

void Node::scheduleUpdateWithPriorityLua(int handler, int priority)
{
    // Clears the earlier update and drops its script handler first; writing the new handler over
    // the old one would lose the number needed to release it.
    unscheduleUpdate();
    _updateScriptHandler = handler;
    _scheduler->scheduleUpdate(this, priority, !_running);
}

void Node::unscheduleUpdate()
{
    _scheduler->unscheduleUpdate(this);
    if (_updateScriptHandler)
    {
        // The handler is dropped and the field set to 0, so that neither update() nor the
        // destructor uses it again.
        if (ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine())
            engine->dropScriptHandler(_updateScriptHandler);
        _updateScriptHandler = 0;
    }
}

void Node::schedule(SEL_SCHEDULE selector)
{
    schedule(selector, 0.0f, KL_REPEAT_FOREVER, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval)
{
    schedule(selector, interval, KL_REPEAT_FOREVER, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay)
{
    _scheduler->schedule(selector, this, interval, repeat, delay, !_running);
}

void Node::scheduleOnce(SEL_SCHEDULE selector, float delay)
{
    // A repeat of 0, where the plain overloads pass KL_REPEAT_FOREVER, is what makes this a single
    // call; the interval of 0 plays no part and the delay sets the time.
    schedule(selector, 0.0f, 0, delay);
}

void Node::schedule(const std::function<void(float)>& callback, const std::string& key)
{
    _scheduler->schedule(callback, this, 0.0f, !_running, key);
}

void Node::schedule(const std::function<void(float)>& callback, float interval, const std::string& key)
{
    _scheduler->schedule(callback, this, interval, !_running, key);
}

void Node::schedule(const std::function<void(float)>& callback, float interval, unsigned int repeat, float delay,
                    const std::string& key)
{
    _scheduler->schedule(callback, this, interval, repeat, delay, !_running, key);
}

void Node::scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key)
{
    _scheduler->schedule(callback, this, 0.0f, 0, delay, !_running, key);
}

void Node::unschedule(SEL_SCHEDULE selector)
{
    if (!selector)
        return;
    _scheduler->unschedule(selector, this);
}

void Node::unschedule(const std::string& key)
{
    _scheduler->unschedule(key, this);
}

void Node::unscheduleAllCallbacks()
{
    _scheduler->unscheduleAllForTarget(this);
}

// Transforms

void Node::updateTransform()
{
    for (Node* child : _children)
        child->updateTransform();
}

// With the identity rotation, T × R × translation(-a) has its terms in
// zeros and ones. The sums below are the ones that product makes, in its
// order and with its zero terms wherever one changes the sign of a zero, so
// that both builds give the same bits for finite values.
void Node::buildTranslatedTransform(float x, float y, float z, const Vec2& anchorScaled) const
{
    float* m = _transform.m;
    m[0] = 1.0f;
    m[1] = 0.0f;
    m[2] = 0.0f;
    m[3] = 0.0f;
    m[4] = 0.0f;
    m[5] = 1.0f;
    m[6] = 0.0f;
    m[7] = 0.0f;
    m[8] = 0.0f;
    m[9] = 0.0f;
    m[10] = 1.0f;
    m[11] = 0.0f;
    // The caller has already taken the scaled anchor off x, and here it is added and taken off
    // again. For position 100 and scaled anchor 50, x arrives as 50 and the result is -50 + (50 +
    // 50) = 50: the node's origin lies 50 left of its position.
    m[12] = (-anchorScaled.x + 0.0f) + (0.0f + (x + anchorScaled.x));
    m[13] = (-anchorScaled.y + 0.0f) + (0.0f + (y + anchorScaled.y));
    m[14] = 0.0f + (0.0f + z);
    m[15] = 1.0f;
}

void Node::buildRotatedTransform(float x, float y, float z, const Vec2& anchorScaled) const
{
    Mat4 translation;
    // The matrix turns the node about its anchor: read from right to left, the anchor moves to the
    // origin, the rotation is applied, and the result moves to its place in the parent.
    Mat4::createTranslation(x + anchorScaled.x, y + anchorScaled.y, z, &translation);
    Mat4 rotation;
    Mat4::createRotation(_rotationQuat, &rotation);

    // Unequal rotation skews shear the X and Y axes by different angles.
    if (_rotationZ_X != _rotationZ_Y)
    {
        // The quaternion holds no Z part in this case, so the two angles are worked in here. With
        // equal angles the same formulas would give an ordinary rotation about Z.
        const float radiansX = -toRadians(_rotationZ_X);
        const float radiansY = -toRadians(_rotationZ_Y);
        const float cx = std::cos(radiansX);
        const float sx = std::sin(radiansX);
        const float cy = std::cos(radiansY);
        const float sy = std::sin(radiansY);
        // A copy, because both new rows are made from the old ones and the first is overwritten
        // before the second is computed.
        const Mat4 m = rotation;
        rotation.m[0] = cy * m.m[0] - sx * m.m[1];
        rotation.m[4] = cy * m.m[4] - sx * m.m[5];
        rotation.m[8] = cy * m.m[8] - sx * m.m[9];
        rotation.m[1] = sy * m.m[0] + cx * m.m[1];
        rotation.m[5] = sy * m.m[4] + cx * m.m[5];
        rotation.m[9] = sy * m.m[8] + cx * m.m[9];
    }

    Mat4::multiply(translation, rotation, &_transform);
    _transform.translate(-anchorScaled.x, -anchorScaled.y, 0.0f);
}

// The rotation matrix is exactly the identity, zeros without sign included,
// only for the quaternion (+0, +0, +0, 1); unequal rotation skews shear.
bool Node::isUnrotated() const
{
    static const Quaternion identity(0.0f, 0.0f, 0.0f, 1.0f);
    // The bytes are compared because == takes -0 and +0 as equal. A node set back to rotation 0
    // gets z = -0 from the negated half-angle, so it counts as rotated here and takes the general
    // build, which is slower but valid for it.
    return _rotationZ_X == _rotationZ_Y && std::memcmp(&_rotationQuat, &identity, sizeof(identity)) == 0;
}

// Returns the cached matrix, or rebuilds it from the stored values: translation and rotation about
// the anchor, then scale, skew and the additional transform. The reference points to the member,
// so a later change to the node changes what it shows; callers that need a lasting value copy it.
const Mat4& Node::getNodeToParentTransform() const
{
    if (!_transformDirty)
        return _transform;

    float x = _position.x;
    float y = _position.y;
    float z = _positionZ;
    if (_ignoreAnchorPointForPosition)
    {
        // Here the position means the node's unscaled corner instead of its anchor. With position
        // 10 and anchor 50, x becomes 60; at scale 1 the corner lands on 10, and at scale 2 it
        // lands on 60 - 100 = -40, because the node still grows about its anchor.
        x += _anchorPointInPoints.x;
        y += _anchorPointInPoints.y;
    }

    const bool needsSkew = _skewX != 0.0f || _skewY != 0.0f;
    const bool anchorIsOrigin = _anchorPointInPoints.x == 0.0f && _anchorPointInPoints.y == 0.0f;
    const Vec2 anchorScaled(_anchorPointInPoints.x * _scaleX, _anchorPointInPoints.y * _scaleY);
    // Without skew the scaled anchor is taken off now, so that the anchor point ends up on the
    // position. With skew, the block further down makes its own anchor adjustment once the skew is
    // in the matrix.
    if (!needsSkew && !anchorIsOrigin)
    {
        x -= anchorScaled.x;
        y -= anchorScaled.y;
    }

    // A non-finite term turns the zero products of the general build into
    // NaNs, which the translated build would not reproduce.
    if (needsSkew || !isUnrotated() || !std::isfinite(x + anchorScaled.x) || !std::isfinite(y + anchorScaled.y) ||
        !std::isfinite(z))
        buildRotatedTransform(x, y, z, anchorScaled);
    else
        buildTranslatedTransform(x, y, z, anchorScaled);

    // Scaling the first column equals multiplying by a scale matrix on the right. The two blocks
    // below do the same for Y and Z. The translation in m[12] to m[14] is not touched, which is
    // why the anchor was scaled beforehand.
    if (_scaleX != 1.0f)
    {
        _transform.m[0] *= _scaleX;
        _transform.m[1] *= _scaleX;
        _transform.m[2] *= _scaleX;
    }
    if (_scaleY != 1.0f)
    {
        _transform.m[4] *= _scaleY;
        _transform.m[5] *= _scaleY;
        _transform.m[6] *= _scaleY;
    }
    if (_scaleZ != 1.0f)
    {
        _transform.m[8] *= _scaleZ;
        _transform.m[9] *= _scaleZ;
        _transform.m[10] *= _scaleZ;
    }

    if (needsSkew)
    {
        Mat4 skew;
        // m[1] adds part of x to y, and m[4] adds part of y to x. A _skewX of 45 degrees gives
        // m[4] = 1, so a point 10 up moves 10 to the right.
        skew.m[1] = std::tan(toRadians(_skewY));
        skew.m[4] = std::tan(toRadians(_skewX));
        Mat4::multiply(_transform, skew, &_transform);
        // The skew adjustment takes the unscaled anchor.
        if (!anchorIsOrigin)
        {
            _transform.m[12] += _transform.m[0] * -_anchorPointInPoints.x + _transform.m[4] * -_anchorPointInPoints.y;
            _transform.m[13] += _transform.m[1] * -_anchorPointInPoints.x + _transform.m[5] * -_anchorPointInPoints.y;
        }
    }

    // Multiplied on the right, so the additional transform acts in the node's own space, before
    // its scale, rotation and position.
    if (_useAdditionalTransform)
        Mat4::multiply(_transform, _additionalTransform, &_transform);

    _transformDirty = false;
    return _transform;
}

void Node::setNodeToParentTransform(const Mat4& transform)
{
    // The given matrix takes the place of the built one without changing position, scale or
    // rotation. It lasts until the next markTransformDirty, after which the matrix is built from
    // those values again.
    _transform = transform;
    _transformDirty = false;
    _transformUpdated = true;
    ++_transformVersion;
    // The cached inverse belongs to the matrix just replaced.
    _inverseDirty = true;
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    AffineTransform ret;
    GLToCGAffine(getNodeToParentTransform().m, &ret);
    return ret;
}

Mat4 Node::getNodeToParentTransform(Node* ancestor) const
{
    Mat4 t(getNodeToParentTransform());
    // Each step puts the next parent's matrix on the left, up to but not including the ancestor.
    // With null, or with a node that is not above this one, the walk runs to the root and gives
    // the world transform.
    for (Node* p = _parent; p != nullptr && p != ancestor; p = p->getParent())
        Mat4::multiply(p->getNodeToParentTransform(), t, &t);
    return t;
}

AffineTransform Node::getNodeToParentAffineTransform(Node* ancestor) const
{
    AffineTransform t(getNodeToParentAffineTransform());
    // The concatenation takes its arguments in the other order than the matrix product: the
    // child's transform first, then the parent's.
    for (Node* p = _parent; p != nullptr && p != ancestor; p = p->getParent())
        t = AffineTransformConcat(t, p->getNodeToParentAffineTransform());
    return t;
}

const Mat4& Node::getParentToNodeTransform() const
{
    if (_inverseDirty)
    {
        // Caches the inverse of this node's own step to its parent. getNodeToParentTransform
        // rebuilds a dirty matrix first, so the inverse matches the current values.
        _inverse = getNodeToParentTransform().getInversed();
        _inverseDirty = false;
    }
    return _inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    AffineTransform ret;
    GLToCGAffine(getParentToNodeTransform().m, &ret);
    return ret;
}

Mat4 Node::getNodeToWorldTransform() const
{
    return getNodeToParentTransform(nullptr);
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    return getNodeToParentAffineTransform(nullptr);
}

Mat4 Node::getWorldToNodeTransform() const
{
    // Computed anew on each call: the dirty flags of this node do not tell when an ancestor has
    // moved, so a cached world inverse could go stale unnoticed.
    return getNodeToWorldTransform().getInversed();
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return AffineTransformInvert(getNodeToWorldAffineTransform());
}

void Node::setAdditionalTransform(Mat4* additionalTransform)
{
    // The matrix is copied, so the caller's object may go away after the call; the overload below
    // relies on this when it passes a local. Null switches the additional transform off.
    if (additionalTransform)
        _additionalTransform = *additionalTransform;
    _useAdditionalTransform = additionalTransform != nullptr;
    markTransformDirty();
}

void Node::setAdditionalTransform(const AffineTransform& additionalTransform)
{
    Mat4 matrix;
    CGAffineToGL(additionalTransform, matrix.m);
    setAdditionalTransform(&matrix);
}

Mat4 Node::transform(const Mat4& parentTransform)
{
    // Gives the product without storing it or touching a flag; processParentFlags is the one that
    // updates _modelViewTransform.
    Mat4 ret;
    Mat4::multiply(parentTransform, getNodeToParentTransform(), &ret);
    return ret;
}

uint32_t Node::processParentFlags(const Mat4& parentTransform, uint32_t parentFlags)
{
    if (_usingNormalizedPosition && _parent &&
        ((parentFlags & FLAGS_CONTENT_SIZE_DIRTY) || _normalizedPositionDirty))
    {
        const Size& parentSize = _parent->getContentSize();
        // Written to the members directly, because setPosition would switch the normalized
        // placement off. A normalized x of 0.5 in a parent 480 wide gives 240. This must come
        // before the flags are gathered below, so that the move shows in the same visit.
        _position.x = _normalizedPosition.x * parentSize.width;
        _position.y = _normalizedPosition.y * parentSize.height;
        markTransformDirty();
        _normalizedPositionDirty = false;
    }

    // Starts from the parent's flags, so a moved parent makes the whole visited subtree recompute.
    // If neither the parent nor the node changed, the model-view matrix of the last visit is still
    // right and the product is skipped.
    uint32_t flags = parentFlags;
    flags |= (_transformUpdated ? FLAGS_TRANSFORM_DIRTY : 0);
    flags |= (_contentSizeDirty ? FLAGS_CONTENT_SIZE_DIRTY : 0);

    // Straight into the member: transform() would build a copy first.
    if (flags & FLAGS_DIRTY_MASK)
        Mat4::multiply(parentTransform, getNodeToParentTransform(), &_modelViewTransform);

    // Cleared only after the flags were gathered; from here the changes live in the returned
    // value, which the visit hands on.
    _transformUpdated = false;
    _contentSizeDirty = false;
    return flags;
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const
{
    Vec3 result;
    // The fourth component of 1 makes the translation count, and the point is taken to lie at z =
    // 0.
    getWorldToNodeTransform().transformVector(worldPoint.x, worldPoint.y, 0.0f, 1.0f, &result);
    return Vec2(result.x, result.y);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const
{
    Vec3 result;
    getNodeToWorldTransform().transformVector(nodePoint.x, nodePoint.y, 0.0f, 1.0f, &result);
    return Vec2(result.x, result.y);
}

Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const
{
    // Measured from the anchor instead of the node's origin: with an anchor at (100, 50), the
    // node-space point (120, 60) becomes (20, 10). convertToWorldSpaceAR adds the anchor back
    // before it converts.
    return convertToNodeSpace(worldPoint) - _anchorPointInPoints;
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const
{
    return convertToWorldSpace(nodePoint + _anchorPointInPoints);
}

// Casts a ray through the screen point and tests where it meets the plane of the rectangle, so it
// also works for nodes turned in 3D. worldToLocal has to lead into the space in which rect is
// given. A null camera or a rectangle without area gives false.
bool isScreenPointInRect(const Vec2& point, const Camera* camera, const Mat4& worldToLocal, const Rect& rect,
                         Vec3* hit)
{
    if (!camera || rect.size.width <= 0.0f || rect.size.height <= 0.0f)
        return false;

    // The ray from the near plane to the far plane, in the local space.
    Vec3 nearPoint = camera->unprojectGL(Vec3(point.x, point.y, -1.0f));
    Vec3 farPoint = camera->unprojectGL(Vec3(point.x, point.y, 1.0f));
    worldToLocal.transformVector(nearPoint.x, nearPoint.y, nearPoint.z, 1.0f, &nearPoint);
    worldToLocal.transformVector(farPoint.x, farPoint.y, farPoint.z, 1.0f, &farPoint);
    const Vec3 direction = farPoint - nearPoint;

    const Vec3 corner(rect.origin.x, rect.origin.y, 0.0f);
    Vec3 normal;
    // The two edges lie along X and Y, so the normal is (0, 0, width * height). Its length cancels
    // out in the division below.
    Vec3::cross(Vec3(rect.size.width, 0.0f, 0.0f), Vec3(0.0f, rect.size.height, 0.0f), &normal);
    const float alongRay = normal.dot(direction);
    // A ray parallel to the plane has no single meeting point, and dividing by zero would follow.
    if (alongRay == 0.0f)
        return false;

    // The share of the ray at which it reaches the plane. With the near point at z = 10 and the
    // far point at z = -10, the direction is -20 and t = (0 - 10) / -20 = 0.5, halfway along.
    const float t = (normal.dot(corner) - normal.dot(nearPoint)) / alongRay;
    const Vec3 landing = nearPoint + direction * t;
    // Written whenever the ray meets the plane, even if the point lies outside the rectangle; on
    // the early returns above it stays as it was. The return value tells whether it is a hit.
    if (hit)
        *hit = landing;
    return rect.containsPoint(Vec2(landing.x, landing.y));
}

} // namespace kiln
