#pragma once

#include <string>

#include "2d/ActionTween.h"
#include "2d/Layer.h"
#include "base/Vector.h"
#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"
#include "renderer/CustomCommand.h"

namespace kiln {

class Event;
class EventListenerTouchOneByOne;
class Renderer;
class Touch;

namespace extension {

class ScrollView;

// Told when the content of a scroll view moves or zooms, and when a scroll
// or a pinch has come to its end. Every operation does nothing by default.
class ScrollViewDelegate
{
public:
    virtual ~ScrollViewDelegate() {}
    virtual void scrollViewDidScroll(ScrollView* view) { (void)view; }
    virtual void scrollViewDidZoom(ScrollView* view) { (void)view; }
    virtual void scrollViewZoomEnd(ScrollView* view) { (void)view; }
    virtual void scrollViewScrollEnd(ScrollView* view) { (void)view; }
};

// A window (the view) onto a larger node (the container). One touch drags
// the container, which glides on after release, springs back inside its
// bounds, and two touches zoom it; drawing is clipped to the view with the
// scissor test. Every child added to the scroll view goes into the container.
//
// Offsets are the container's position in the scroll view's space. With the
// default container (anchor (0, 0)) they lie in [view size - scaled content, 0].
class ScrollView : public Layer, public ActionTweenDelegate
{
public:
    enum class Direction
    {
        HORIZONTAL = 0,
        VERTICAL = 1,
        BOTH = 2
    };

    // A null container gets a fresh layer. Null when initialisation fails.
    static ScrollView* create(Size size, Node* container = nullptr);
    // A 200 x 200 view with a fresh container.
    static ScrollView* create();

    ~ScrollView() override;

    bool init() override;
    // False only when the layer itself cannot be initialised.
    bool initWithViewSize(Size size, Node* container = nullptr);

    // The node's own content size; neither the container nor the insets change.
    void setViewSize(Size size);
    Size getViewSize() const { return _viewSize; }
    // Replaces the container and everything in it; null is ignored.
    void setContainer(Node* container);
    Node* getContainer() { return _container; }

    // The container's content size (nothing without a container).
    void setContentSize(const Size& size) override;
    const Size& getContentSize() const override;

    virtual void setDirection(Direction direction) { _direction = direction; }
    Direction getDirection() const { return _direction; }
    // Not retained.
    void setDelegate(ScrollViewDelegate* delegate) { _delegate = delegate; }
    ScrollViewDelegate* getDelegate() { return _delegate; }
    void setMinScale(float minScale) { _minScale = minScale; }
    void setMaxScale(float maxScale) { _maxScale = maxScale; }

    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _scrollTouchListener != nullptr; }

    void setBounceable(bool bounceable) { _bounceable = bounceable; }
    bool isBounceable() const { return _bounceable; }
    void setClippingToBounds(bool clipping) { _clippingToBounds = clipping; }
    bool isClippingToBounds() const { return _clippingToBounds; }
    bool isDragging() const { return _dragging; }
    bool isTouchMoved() const { return _touchMoved; }

    // An animated change glides there elastically for five times 0.15 s and
    // reports the end of the scroll; an immediate one is clamped to the
    // bounds unless bouncing is on.
    void setContentOffset(Vec2 offset, bool animated = false);
    // Five times the duration, elastic, never clamped.
    void setContentOffsetInDuration(Vec2 offset, float duration);
    Vec2 getContentOffset();

    // Zooms about the middle of the view, or about the touches during a pinch,
    // clamped to the zoom limits.
    void setZoomScale(float scale);
    // Animated: a tween over 0.15 s.
    void setZoomScale(float scale, bool animated);
    void setZoomScaleInDuration(float scale, float duration);
    float getZoomScale();
    // Every key zooms.
    void updateTweenAction(float value, const std::string& key) override;

    // Bounds of the offset from the container's anchor, content size and scale.
    Vec2 minContainerOffset();
    Vec2 maxContainerOffset();
    // The bounds that inertia may reach: 20 % of the view beyond the offsets.
    void updateInset();
    // Brings the container back inside its bounds, or reports the end of the
    // scroll at once when it is already inside.
    void relocateContainer(bool animated);

    // Whether the node (a child of the container) shows in the view.
    bool isNodeVisible(Node* node);
    // The view rectangle in world coordinates.
    Rect getViewRect();
    bool hasVisibleParents() const;

    // Pauses or resumes the container and its direct children.
    using Node::pause;
    using Node::resume;
    void pause(Ref* sender);
    void resume(Ref* sender);

    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    // The touches currently claimed, in order of arrival.
    const Vector<Touch*>& getTouches() const { return _touches; }

protected:
    ScrollView();

    // Per frame while gliding after a release.
    void deaccelerateScrolling(float dt);
    // Per frame while an animated scroll runs.
    void performedAnimatedScroll(float dt);
    void stoppedAnimatedScroll(Node* node);

    void beforeDraw();
    void onBeforeDraw();
    void afterDraw();
    void onAfterDraw();

    void forgetTouch(Touch* touch);
    void dragBy(Touch* touch);
    void zoomByPinch();

    ScrollViewDelegate* _delegate;
    Direction _direction;
    bool _dragging;
    // Held by the child list only; null after the children are removed.
    Node* _container;
    bool _touchMoved;
    Vec2 _maxInset;
    Vec2 _minInset;
    bool _bounceable;
    bool _clippingToBounds;
    // The last drag step, in points per frame: the inertia velocity.
    Vec2 _scrollDistance;
    // Scroll view space: the tracked touch, or the middle of two.
    Vec2 _touchPoint;
    // Container space: the distance of two touches when the second began.
    float _touchLength;
    Vector<Touch*> _touches;
    Size _viewSize;
    float _minScale;
    float _maxScale;
    Rect _parentScissorRect;
    bool _scissorRestored;
    // Held by the event dispatcher.
    EventListenerTouchOneByOne* _scrollTouchListener;
    CustomCommand _beforeDrawCommand;
    CustomCommand _afterDrawCommand;
};

} // namespace extension
} // namespace kiln
