#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/Ref.h"
#include "base/Scheduler.h"
#include "base/Types.h"
#include "base/Vector.h"
#include "math/AffineTransform.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace kiln {

class Action;
class ActionManager;
class Component;
class ComponentContainer;
class PhysicsBody;
class Director;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class Renderer;
class Scene;

// The element of the scene graph. A node owns its children (retained, kept
// sorted by local Z order and order of arrival), knows its parent (not
// retained), carries a tag and a name for lookup, enters and exits with the
// running scene, and visits its subtree each frame with its transform.
class Node : public Ref
{
public:
    static constexpr int INVALID_TAG = -1;

    // Visit flags handed from a parent to its children.
    enum
    {
        FLAGS_TRANSFORM_DIRTY = (1 << 0),
        FLAGS_CONTENT_SIZE_DIRTY = (1 << 1),
        FLAGS_DIRTY_MASK = (FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY)
    };

    static Node* create();

    // Every addChild and reorderChild in the process takes the next number.
    static int s_globalOrderOfArrival;

    ~Node() override;

    // "<Node | Tag = %d", without a closing bracket.
    virtual std::string getDescription() const;

    // Ordering
    virtual void setLocalZOrder(int localZOrder);
    virtual void setZOrder(int localZOrder) { setLocalZOrder(localZOrder); }
    // Stores the value only, without re-sorting the parent.
    virtual void _setLocalZOrder(int z) { _localZOrder = z; }
    virtual int getLocalZOrder() const { return _localZOrder; }
    virtual int getZOrder() const { return getLocalZOrder(); }
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const { return _globalZOrder; }
    void setOrderOfArrival(int orderOfArrival) { _orderOfArrival = orderOfArrival; }
    int getOrderOfArrival() const { return _orderOfArrival; }

    // Transform values
    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const { return _scaleX; }
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const { return _scaleY; }
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const { return _scaleZ; }
    virtual void setScale(float scale);
    // Scale X.
    virtual float getScale() const { return _scaleX; }
    virtual void setScale(float scaleX, float scaleY);
    virtual void setPosition(const Vec2& position);
    virtual void setNormalizedPosition(const Vec2& position);
    virtual const Vec2& getPosition() const { return _position; }
    virtual const Vec2& getNormalizedPosition() const { return _normalizedPosition; }
    virtual void setPosition(float x, float y);
    virtual void getPosition(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const { return _position.x; }
    virtual void setPositionY(float y);
    virtual float getPositionY() const { return _position.y; }
    virtual void setPosition3D(const Vec3& position);
    virtual Vec3 getPosition3D() const;
    virtual void setPositionZ(float positionZ);
    virtual void setVertexZ(float vertexZ) { setPositionZ(vertexZ); }
    virtual float getPositionZ() const { return _positionZ; }
    virtual float getVertexZ() const { return getPositionZ(); }
    virtual void setSkewX(float skewX);
    virtual float getSkewX() const { return _skewX; }
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const { return _skewY; }
    virtual void setAnchorPoint(const Vec2& anchorPoint);
    virtual const Vec2& getAnchorPoint() const { return _anchorPoint; }
    virtual const Vec2& getAnchorPointInPoints() const { return _anchorPointInPoints; }
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const { return _contentSize; }
    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return _visible; }
    // What this node shows has changed in a way its setters cannot tell (a
    // custom drawing that follows state of its own): the director draws the
    // next frame. Nothing while the node is outside the running scene or
    // below a hidden node, where it shows nothing. The engine's setters
    // call it themselves.
    void markPictureChanged() const;
    // Degrees, clockwise on screen.
    virtual void setRotation(float rotation);
    virtual float getRotation() const { return _rotationZ_X; }
    virtual void setRotation3D(const Vec3& rotation);
    virtual Vec3 getRotation3D() const;
    virtual void setRotationQuat(const Quaternion& quat);
    virtual Quaternion getRotationQuat() const { return _rotationQuat; }
    virtual void setRotationSkewX(float rotationX);
    virtual void setRotationX(float rotationX) { setRotationSkewX(rotationX); }
    virtual float getRotationSkewX() const { return _rotationZ_X; }
    virtual float getRotationX() const { return getRotationSkewX(); }
    virtual void setRotationSkewY(float rotationY);
    virtual void setRotationY(float rotationY) { setRotationSkewY(rotationY); }
    virtual float getRotationSkewY() const { return _rotationZ_Y; }
    virtual float getRotationY() const { return getRotationSkewY(); }
    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }

    // Children
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(const std::string& name) const;
    // Calls the callback for each node matching the name pattern until it
    // returns true. "//" in front searches at any depth, "/" separates the
    // names of successive levels, and each name is a regular expression
    // matched against the whole child name; a malformed one matches nothing.
    virtual void enumerateChildren(const std::string& name, std::function<bool(Node* node)> callback) const;
    virtual Vector<Node*>& getChildren() { return _children; }
    virtual const Vector<Node*>& getChildren() const { return _children; }
    virtual int64_t getChildrenCount() const { return _children.size(); }
    virtual void setParent(Node* parent);
    virtual Node* getParent() { return _parent; }
    virtual const Node* getParent() const { return _parent; }
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int localZOrder);
    virtual void sortAllChildren();

    // Lookup
    virtual int getTag() const { return _tag; }
    virtual void setTag(int tag) { _tag = tag; }
    virtual const std::string& getName() const { return _name; }
    virtual void setName(const std::string& name);
    virtual void* getUserData() { return _userData; }
    virtual const void* getUserData() const { return _userData; }
    virtual void setUserData(void* userData) { _userData = userData; }
    virtual Ref* getUserObject() { return _userObject; }
    virtual const Ref* getUserObject() const { return _userObject; }
    virtual void setUserObject(Ref* userObject);

    // Program state. setGLProgram takes the program's shared state; both
    // bind the state they keep to this node.
    virtual void setGLProgram(GLProgram* glprogram);
    virtual void setGLProgramState(GLProgramState* glProgramState);
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    // The program of the current state, or null.
    GLProgram* getGLProgram() const;

    // Lifecycle
    virtual bool isRunning() const { return _running; }
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    // Ends the node's timers, update and actions for good, and its children's.
    virtual void cleanup();

    void setOnEnterCallback(const std::function<void()>& callback) { _onEnterCallback = callback; }
    void setOnExitCallback(const std::function<void()>& callback) { _onExitCallback = callback; }
    void setOnEnterTransitionDidFinishCallback(const std::function<void()>& callback)
    {
        _onEnterTransitionDidFinishCallback = callback;
    }
    void setOnExitTransitionDidStartCallback(const std::function<void()>& callback)
    {
        _onExitTransitionDidStartCallback = callback;
    }

    // Drawing. The base draw does nothing; drawing nodes queue their render
    // commands there.
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void draw();
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    virtual void visit();
    bool isVisitableByVisitingCamera() const;
    // The node is drawn only for cameras whose flag shares a bit with it.
    virtual void setCameraMask(unsigned short mask, bool applyChildren = true);
    unsigned short getCameraMask() const { return _cameraMask; }

    // The scene at the top of the node's tree; null for a node without a
    // parent, so also for the scene itself.
    virtual Scene* getScene() const;

    virtual Rect getBoundingBox() const;
    virtual Rect boundingBox() const { return getBoundingBox(); }

    // Services
    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    virtual void setActionManager(ActionManager* actionManager);
    virtual ActionManager* getActionManager() { return _actionManager; }
    virtual const ActionManager* getActionManager() const { return _actionManager; }
    virtual Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    void stopActionsByFlags(unsigned int flags);
    Action* getActionByTag(int tag);
    int64_t getNumberOfRunningActions() const;
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler() { return _scheduler; }
    virtual const Scheduler* getScheduler() const { return _scheduler; }
    // Timers, updates and actions of the node wait while it is paused.
    virtual void resume();
    virtual void pause();
    void resumeSchedulerAndActions() { resume(); }
    void pauseSchedulerAndActions() { pause(); }
    // The per-frame work of the node, when its update is scheduled; the base
    // drives the node's components.
    virtual void update(float delta);

    // Scheduling shortcuts: this node is the target, and timers of a node
    // that is not running are created paused.
    bool isScheduled(SEL_SCHEDULE selector) const;
    bool isScheduled(const std::string& key) const;
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void scheduleUpdateWithPriorityLua(int handler, int priority);
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void scheduleOnce(SEL_SCHEDULE selector, float delay);
    void schedule(const std::function<void(float)>& callback, const std::string& key);
    void schedule(const std::function<void(float)>& callback, float interval, const std::string& key);
    void schedule(const std::function<void(float)>& callback, float interval, unsigned int repeat, float delay,
                  const std::string& key);
    void scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key);
    void unschedule(SEL_SCHEDULE selector);
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();

    // Transforms. Matrices are column-major; angles in degrees.
    virtual void updateTransform();
    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    // Up to the ancestor (exclusive), or to the root when it is null.
    virtual Mat4 getNodeToParentTransform(Node* ancestor) const;
    virtual AffineTransform getNodeToParentAffineTransform(Node* ancestor) const;
    // Stays in force until a setter marks the transform dirty.
    virtual void setNodeToParentTransform(const Mat4& transform);
    virtual AffineTransform nodeToParentTransform() const { return getNodeToParentAffineTransform(); }
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    virtual AffineTransform parentToNodeTransform() const { return getParentToNodeAffineTransform(); }
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    virtual AffineTransform nodeToWorldTransform() const { return getNodeToWorldAffineTransform(); }
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;
    virtual AffineTransform worldToNodeTransform() const { return getWorldToNodeAffineTransform(); }
    // A copy of the matrix applied after the node's own; null clears it.
    void setAdditionalTransform(Mat4* additionalTransform);
    void setAdditionalTransform(const AffineTransform& additionalTransform);

    // The parent's transform times this node's transform.
    Mat4 transform(const Mat4& parentTransform);
    // Combines the parent's flags with this node's dirty state, refreshes the
    // model-view transform when needed and returns the flags for the children.
    uint32_t processParentFlags(const Mat4& parentTransform, uint32_t parentFlags);
    const Mat4& getModelViewTransform() const { return _modelViewTransform; }

    // Points: (x, y, 0, 1) through the matrix, without a perspective divide.
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;

    // Components. The first one added schedules the node's update, which
    // drives them every frame.
    virtual bool addComponent(Component* component);
    Component* getComponent(const std::string& name);
    virtual bool removeComponent(const std::string& name);
    virtual bool removeComponent(Component* component);
    virtual void removeAllComponents();

    // The body the physics world's step syncs with this node; set and
    // cleared by the body as it is added to and removed from the node.
    PhysicsBody* getPhysicsBody() const { return _physicsBody; }

    // Opacity and colour. The displayed values are the node's own scaled by
    // what a cascading parent passes down (its displayed value), truncated.
    virtual uint8_t getOpacity() const { return _realOpacity; }
    virtual uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
    virtual void setCascadeOpacityEnabled(bool cascadeOpacityEnabled);
    virtual const Color3B& getColor() const { return _realColor; }
    virtual const Color3B& getDisplayedColor() const { return _displayedColor; }
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
    virtual void setCascadeColorEnabled(bool cascadeColorEnabled);
    // Nodes that premultiply their colours override these two.
    virtual void setOpacityModifyRGB(bool) {}
    virtual bool isOpacityModifyRGB() const { return false; }

    virtual bool init();

    virtual void updateCascadeOpacity();
    virtual void disableCascadeOpacity();
    virtual void updateCascadeColor();
    // The children get white; the node's own displayed colour stays.
    virtual void disableCascadeColor();

protected:
    Node();

    // Changes whenever the node-to-parent matrix may have changed.
    static uint32_t getTransformVersion(const Node* node) { return node->_transformVersion; }
    // The parent without a virtual call, for walks that run per drawn node.
    static const Node* getParentOf(const Node* node) { return node->_parent; }

    // Runs whenever a displayed value is recomputed; drawing nodes refresh
    // their vertex colours here.
    virtual void updateColor() {}

    // The children behind the node (negative local z order) first, then
    // drawSelf(), then the rest, all under this node's model-view transform.
    template <typename DrawSelf>
    void visitChildrenAround(Renderer* renderer, uint32_t flags, DrawSelf drawSelf)
    {
        if (_children.empty())
        {
            drawSelf();
            return;
        }
        sortAllChildren();
        int64_t i = 0;
        for (; i < _children.size(); ++i)
        {
            Node* child = _children.at(i);
            if (child && child->_localZOrder < 0)
                child->visit(renderer, _modelViewTransform, flags);
            else
                break;
        }
        drawSelf();
        for (; i < _children.size(); ++i)
            _children.at(i)->visit(renderer, _modelViewTransform, flags);
    }

    void addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
    void insertChild(Node* child, int z);
    // Makes this node the parent of a freshly inserted child: order of arrival,
    // entry when running, and the cascaded colour and opacity.
    void adoptChild(Node* child);
    void detachChild(Node* child, int64_t index, bool doCleanup);
    bool doEnumerate(std::string name, const std::function<bool(Node*)>& callback) const;
    bool doEnumerateRecursive(const Node* node, const std::string& name,
                              const std::function<bool(Node*)>& callback) const;
    void markTransformDirty();
    // The node-to-parent matrix before scale, skew and the additional
    // transform: translation × rotation × translation by -anchorScaled.
    void buildRotatedTransform(float x, float y, float z, const Vec2& anchorScaled) const;
    // The same for a node without rotation, without the matrix products.
    void buildTranslatedTransform(float x, float y, float z, const Vec2& anchorScaled) const;
    bool isUnrotated() const;
    void releaseGLProgramState();
    void updateRotationQuat();
    void updateRotation3D();

    float _rotationX;
    float _rotationY;
    // The two halves of the Z rotation; equal for a plain rotation.
    float _rotationZ_X;
    float _rotationZ_Y;
    Quaternion _rotationQuat;
    float _scaleX;
    float _scaleY;
    float _scaleZ;
    Vec2 _position;
    float _positionZ;
    Vec2 _normalizedPosition;
    bool _usingNormalizedPosition;
    bool _normalizedPositionDirty;
    float _skewX;
    float _skewY;
    Vec2 _anchorPointInPoints;
    Vec2 _anchorPoint;
    Size _contentSize;
    bool _contentSizeDirty;
    Mat4 _modelViewTransform;
    mutable Mat4 _transform;
    mutable bool _transformDirty;
    mutable Mat4 _inverse;
    mutable bool _inverseDirty;
    Mat4 _additionalTransform;
    bool _useAdditionalTransform;
    bool _transformUpdated;
    // Counts the changes that can move the node-to-parent matrix (setters,
    // setNodeToParentTransform, a new parent), so that a cache built from
    // the matrices up the tree can tell it is still valid without
    // recomputing them.
    uint32_t _transformVersion;
    int _localZOrder;
    float _globalZOrder;
    Vector<Node*> _children;
    Node* _parent;
    Director* _director;
    int _tag;
    std::string _name;
    uint64_t _hashOfName;
    void* _userData;
    Ref* _userObject;
    GLProgramState* _glProgramState;
    int _orderOfArrival;
    Scheduler* _scheduler;
    ActionManager* _actionManager;
    EventDispatcher* _eventDispatcher;
    bool _running;
    bool _visible;
    bool _ignoreAnchorPointForPosition;
    bool _reorderChildDirty;
    bool _isTransitionFinished;
    int _updateScriptHandler;
    // Created on the first addComponent; owned.
    ComponentContainer* _componentContainer;
    // Not retained: the component container holds the body.
    PhysicsBody* _physicsBody;
    friend class PhysicsBody;
    uint8_t _displayedOpacity;
    uint8_t _realOpacity;
    Color3B _displayedColor;
    Color3B _realColor;
    bool _cascadeColorEnabled;
    bool _cascadeOpacityEnabled;
    unsigned short _cameraMask;
    std::function<void()> _onEnterCallback;
    std::function<void()> _onExitCallback;
    std::function<void()> _onEnterTransitionDidFinishCallback;
    std::function<void()> _onExitTransitionDidStartCallback;
};

// a before b when its local Z is smaller, or equal with an earlier arrival.
bool nodeComparisonLess(Node* n1, Node* n2);

class Camera;

// Casts the screen point (GL window coordinates, origin bottom left) through
// the camera into the plane z = 0 of the space that worldToLocal leads to,
// and answers whether it lands inside rect. The landing point goes to hit
// when given. False without a camera, for an empty rectangle or for a ray
// parallel to the plane.
bool isScreenPointInRect(const Vec2& point, const Camera* camera, const Mat4& worldToLocal, const Rect& rect,
                         Vec3* hit);

} // namespace kiln
