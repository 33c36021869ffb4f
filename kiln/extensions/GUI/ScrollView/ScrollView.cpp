/*
 * Moves, zooms and clips a container node behind a fixed window. Touches arrive through the
 * listener made in setTouchEnabled, gather in _touches, and become a drag with one finger or a
 * pinch with two. Immediate moves end in setContentOffset, which applies the bounds and tells the
 * delegate. A release schedules deaccelerateScrolling, which glides and then leaves the way back
 * inside the bounds to relocateContainer. _dragging ties these together: while it is set, both
 * per-frame callbacks unschedule themselves, so a new touch takes over. For drawing, visit queues
 * one scissor callback before the children and one after them.
 */
#include "extensions/GUI/ScrollView/ScrollView.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

#include "2d/ActionEase.h"
#include "2d/CallFuncN.h"
#include "2d/MoveTo.h"
#include "2d/Sequence.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Touch.h"
#include "platform/Device.h"
#include "platform/GLView.h"
#include "renderer/Renderer.h"

namespace kiln {
namespace extension {

namespace {

constexpr float kDefaultViewSide = 200.0f;
// The share of the view by which inertia may carry the content past a bound.
constexpr float kInsetShare = 0.2f;
// Speed kept per frame while gliding.
constexpr float kDecelerationPerFrame = 0.95f;
// Points per frame below which a glide stops.
constexpr float kMinGlideSpeed = 1.0f;
// A finger beyond a bound moves the content at this share of its speed.
constexpr float kResistanceBeyondBounds = 0.35f;
// Inches a finger must travel before the content follows.
constexpr float kDragThresholdInches = 0.04375f;
constexpr float kAnimationDuration = 0.15f;
// An animated scroll lasts this many times its nominal duration.
constexpr float kElasticDurationFactor = 5.0f;
constexpr float kElasticPeriod = 0.5f;
// Room set aside in advance, not a limit; onTouchBegan decides how many touches are claimed.
constexpr int kReservedTouches = 15;

// The animated scroll: an elastic move to the offset, then the end callback.
Action* makeAnimatedScroll(const Vec2& offset, float duration, const std::function<void(Node*)>& done)
{
    // With the default 0.15 s the move takes 0.75 s. An elastic ease swings past its target before
    // settling, so the container may briefly lie beyond the requested offset.
    ActionInterval* eased = EaseElasticOut::create(MoveTo::create(duration * kElasticDurationFactor, offset), kElasticPeriod);
    return eased ? Sequence::create(eased, CallFuncN::create(done), nullptr) : nullptr;
}

} // namespace

// These values hold only until initWithViewSize runs, which turns bouncing and clipping on and
// sets both zoom limits to 1.
ScrollView::ScrollView()
    : _delegate(nullptr)
    , _direction(Direction::BOTH)
    , _dragging(false)
    , _container(nullptr)
    , _touchMoved(false)
    , _bounceable(false)
    , _clippingToBounds(false)
    , _touchLength(0.0f)
    , _minScale(0.0f)
    , _maxScale(0.0f)
    , _scissorRestored(false)
    , _scrollTouchListener(nullptr)
{
}

ScrollView::~ScrollView() = default;

ScrollView* ScrollView::create(Size size, Node* container)
{
    return autoreleaseIfInitialised(new (std::nothrow) ScrollView(),
                                    [&](ScrollView* view) { return view->initWithViewSize(size, container); });
}

ScrollView* ScrollView::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) ScrollView(), [](ScrollView* view) { return view->init(); });
}

bool ScrollView::init()
{
    return initWithViewSize(Size(kDefaultViewSide, kDefaultViewSide), nullptr);
}

// A container passed in keeps its own anchor here, unlike in setContainer, which resets it to
// zero; the offset bounds take the anchor into account either way.
bool ScrollView::initWithViewSize(Size size, Node* container)
{
    if (!Layer::init())
        return false;

    // Set before addChild is called below: addChild recognises the container by this pointer and
    // attaches it to the layer itself instead of putting it inside a container.
    _container = container;
    if (!_container)
    {
        _container = Layer::create();
        if (!_container)
            return false;
        _container->ignoreAnchorPointForPosition(false);
        _container->setAnchorPoint(Vec2::ZERO);
    }
    setViewSize(size);
    setTouchEnabled(true);
    _touches.reserve(kReservedTouches);
    _delegate = nullptr;
    _bounceable = true;
    _clippingToBounds = true;
    _direction = Direction::BOTH;
    _container->setPosition(Vec2::ZERO);
    _touchLength = 0.0f;
    addChild(_container);
    // Equal limits pin the zoom: setZoomScale clamps every request to 1 until setMinScale or
    // setMaxScale widens the range.
    _minScale = _maxScale = 1.0f;
    return true;
}

void ScrollView::setViewSize(Size size)
{
    _viewSize = size;
    // Called on Node by name, because the setContentSize override in this class would resize the
    // container instead of the window.
    Node::setContentSize(size);
}

void ScrollView::setContainer(Node* container)
{
    if (!container)
        return;
    // The new container may be held only by the caller's pool; keep it alive
    // while the old one and its children go.
    container->retain();
    // This also clears _container, so the addChild below attaches the new container to the layer
    // and not to the old container.
    removeAllChildrenWithCleanup(true);
    _container = container;
    _container->ignoreAnchorPointForPosition(false);
    _container->setAnchorPoint(Vec2::ZERO);
    addChild(_container);
    container->release();
    setViewSize(_viewSize);
}

void ScrollView::setContentSize(const Size& size)
{
    if (!_container)
        return;
    _container->setContentSize(size);
    // The insets are derived from the content size, so they have to follow it, or a glide would
    // stop at the old limits.
    updateInset();
}

const Size& ScrollView::getContentSize() const
{
    return _container ? _container->getContentSize() : Size::ZERO;
}

// Offsets

Vec2 ScrollView::getContentOffset()
{
    return _container ? _container->getPosition() : Vec2::ZERO;
}

// Both axes are set whatever the direction; dragBy strips the locked axis before it calls. With
// bouncing on, an immediate offset is taken as given, which is what lets a drag pull the content
// past its bounds.
void ScrollView::setContentOffset(Vec2 offset, bool animated)
{
    if (animated)
    {
        setContentOffsetInDuration(offset, kAnimationDuration);
        return;
    }
    if (!_container)
        return;
    if (!_bounceable)
    {
        // With a 200 wide view, 500 wide content and a zero anchor the range is -300 to 0, so 50
        // becomes 0 and -350 becomes -300. The minimum is applied last and wins when the content
        // is smaller than the view.
        const Vec2 minOffset = minContainerOffset();
        const Vec2 maxOffset = maxContainerOffset();
        offset.x = std::max(std::min(offset.x, maxOffset.x), minOffset.x);
        offset.y = std::max(std::min(offset.y, maxOffset.y), minOffset.y);
    }
    _container->setPosition(offset);
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
}

void ScrollView::setContentOffsetInDuration(Vec2 offset, float duration)
{
    if (!_container)
        return;
    Action* scroll = makeAnimatedScroll(offset, duration, [this](Node* node) { stoppedAnimatedScroll(node); });
    if (!scroll)
        return;
    // The action runs on the container and moves it directly, bypassing setContentOffset. The
    // callback scheduled next is therefore what tells the delegate about each step.
    _container->runAction(scroll);
    schedule(KL_SCHEDULE_SELECTOR(ScrollView::performedAnimatedScroll));
}

void ScrollView::performedAnimatedScroll(float)
{
    if (_dragging)
    {
        unschedule(KL_SCHEDULE_SELECTOR(ScrollView::performedAnimatedScroll));
        return;
    }
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
}

void ScrollView::stoppedAnimatedScroll(Node*)
{
    // Unscheduled first, so the per-frame reports end before the delegate hears of the final
    // position and then of the end of the scroll.
    unschedule(KL_SCHEDULE_SELECTOR(ScrollView::performedAnimatedScroll));
    // The delegate may change itself in the first call.
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
    if (_delegate)
        _delegate->scrollViewScrollEnd(this);
}

// The offset at which the far edge of the scaled content meets the far edge of the view. View 200,
// content 500, scale 1: anchor 0 gives 200 - 500 = -300, anchor 0.5 gives 200 - 250 = -50. At
// scale 2 and anchor 0 it is -800. Content smaller than the view gives a minimum above the
// maximum.
Vec2 ScrollView::minContainerOffset()
{
    if (!_container)
        return Vec2::ZERO;
    const Vec2 anchor = _container->isIgnoreAnchorPointForPosition() ? Vec2::ZERO : _container->getAnchorPoint();
    const Size& content = _container->getContentSize();
    const float width = content.width * _container->getScaleX();
    const float height = content.height * _container->getScaleY();
    return Vec2(_viewSize.width - width * (1.0f - anchor.x), _viewSize.height - height * (1.0f - anchor.y));
}

// The offset at which the near edge of the content meets the near edge of the view: 0 for a zero
// anchor, 250 for content 500 wide with anchor 0.5 at scale 1.
Vec2 ScrollView::maxContainerOffset()
{
    if (!_container)
        return Vec2::ZERO;
    const Vec2 anchor = _container->isIgnoreAnchorPointForPosition() ? Vec2::ZERO : _container->getAnchorPoint();
    const Size& content = _container->getContentSize();
    return Vec2(content.width * _container->getScaleX() * anchor.x, content.height * _container->getScaleY() * anchor.y);
}

void ScrollView::updateInset()
{
    if (!_container)
        return;
    // A view 200 wide gives a margin of 40, so content 500 wide with a zero anchor may glide
    // between -340 and 40 instead of -300 and 0.
    const Vec2 margin(_viewSize.width * kInsetShare, _viewSize.height * kInsetShare);
    _maxInset = maxContainerOffset() + margin;
    _minInset = minContainerOffset() - margin;
}

// The clamps nest differently on the two axes, which matters only when the content is smaller than
// the view. For content of 100 in a view of 200 the minimum is 100 and the maximum 0: x ends at
// the maximum, 0, and y at the minimum, 100, so the content is sent to the upper left. An axis
// outside the scroll direction keeps its value.
void ScrollView::relocateContainer(bool animated)
{
    if (!_container)
        return;
    const Vec2 oldPoint = _container->getPosition();
    const Vec2 minOffset = minContainerOffset();
    const Vec2 maxOffset = maxContainerOffset();
    float x = oldPoint.x;
    float y = oldPoint.y;
    if (_direction == Direction::BOTH || _direction == Direction::HORIZONTAL)
        x = std::min(maxOffset.x, std::max(minOffset.x, x));
    if (_direction == Direction::BOTH || _direction == Direction::VERTICAL)
        y = std::max(minOffset.y, std::min(maxOffset.y, y));

    if (x != oldPoint.x || y != oldPoint.y)
        setContentOffset(Vec2(x, y), animated);
    else if (_delegate)
        _delegate->scrollViewScrollEnd(this);
}

// One frame of the glide: move by the current speed, slow down, then decide whether to stop. A
// release at 10 points per frame drops to the minimum speed after 45 frames, having covered about
// 180 points if no bound comes first.
void ScrollView::deaccelerateScrolling(float)
{
    // A finger that lands during the glide sets _dragging, and this check then stops the glide on
    // the next frame.
    if (_dragging || !_container)
    {
        unschedule(KL_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
        return;
    }

    _container->setPosition(_container->getPosition() + _scrollDistance);

    // Without bouncing there is no margin, and the glide ends at the bounds themselves.
    const Vec2 maxInset = _bounceable ? _maxInset : maxContainerOffset();
    const Vec2 minInset = _bounceable ? _minInset : minContainerOffset();
    // Read before setContentOffset, which may clamp the position; the tests below need to see how
    // far the step really went.
    const float newX = _container->getPositionX();
    const float newY = _container->getPositionY();

    _scrollDistance = _scrollDistance * kDecelerationPerFrame;
    // The position is already set, but this call applies the clamp when bouncing is off and tells
    // the delegate.
    setContentOffset(Vec2(newX, newY));

    const bool horizontal = _direction == Direction::BOTH || _direction == Direction::HORIZONTAL;
    const bool vertical = _direction == Direction::BOTH || _direction == Direction::VERTICAL;
    // Both axes must be slow, so a fast horizontal glide is not cut short by a resting vertical
    // one.
    const bool slow = std::fabs(_scrollDistance.x) <= kMinGlideSpeed && std::fabs(_scrollDistance.y) <= kMinGlideSpeed;
    const bool pastVertical = vertical && (newY >= maxInset.y || newY <= minInset.y);
    const bool pastHorizontal = horizontal && (newX >= maxInset.x || newX <= minInset.x);
    if (slow || pastVertical || pastHorizontal)
    {
        // Unscheduled before relocating, so that the glide no longer moves the container while the
        // elastic return runs.
        unschedule(KL_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
        relocateContainer(true);
    }
}

// Zoom

float ScrollView::getZoomScale()
{
    return _container ? _container->getScale() : 1.0f;
}

void ScrollView::setZoomScale(float scale)
{
    if (!_container || _container->getScale() == scale)
        return;

    const Vec2 center = _touchLength == 0.0f
                            ? convertToWorldSpace(Vec2(_viewSize.width * 0.5f, _viewSize.height * 0.5f))
                            : _touchPoint;
    // The content point under the centre is remembered in container space, where scaling does not
    // change it. Comparing its world position after scaling gives the shift that puts it back
    // under the centre. Zooming from 1 to 2 about 100 with the container at 0 moves that point to
    // 200, so the shift is -100.
    const Vec2 oldCenter = _container->convertToNodeSpace(center);
    _container->setScale(std::max(std::min(scale, _maxScale), _minScale));
    const Vec2 newCenter = _container->convertToWorldSpace(oldCenter);
    const Vec2 shift = center - newCenter;

    // The delegate hears of the zoom while the container has its new scale but not yet its shifted
    // position; setContentOffset reports the move afterwards.
    if (_delegate)
        _delegate->scrollViewDidZoom(this);
    setContentOffset(_container->getPosition() + shift);
    updateInset();
}

void ScrollView::setZoomScale(float scale, bool animated)
{
    if (animated)
        setZoomScaleInDuration(scale, kAnimationDuration);
    else
        setZoomScale(scale);
}

void ScrollView::setZoomScaleInDuration(float scale, float duration)
{
    if (duration <= 0.0f)
    {
        setZoomScale(scale);
        return;
    }
    if (!_container || _container->getScale() == scale)
        return;
    // Run on the scroll view and not on the container, since updateTweenAction is implemented
    // here. Each step passes through setZoomScale and so keeps to the zoom limits.
    if (Action* tween = ActionTween::create(duration, "zoomScale", _container->getScale(), scale))
        runAction(tween);
}

void ScrollView::updateTweenAction(float value, const std::string&)
{
    setZoomScale(value);
}

// Geometry

bool ScrollView::isNodeVisible(Node* node)
{
    if (!node || !_container)
        return false;
    const Vec2 offset = getContentOffset();
    const float scale = getZoomScale();
    // The window expressed in container space, where the bounding boxes of the container's
    // children lie. Offset -100, scale 2 and a view of 200 give a rectangle starting at 50 and 100
    // wide. The container's position is taken as its lower left corner, as with a zero anchor.
    const Rect viewRect(-offset.x / scale, -offset.y / scale, _viewSize.width / scale, _viewSize.height / scale);
    return viewRect.intersectsRect(node->getBoundingBox());
}

// Multiplies the scales of the whole parent chain; rotation does not enter into it. onTouchBegan
// uses the rectangle for hit testing and onBeforeDraw uses it for clipping.
Rect ScrollView::getViewRect()
{
    Vec2 screenPosition = convertToWorldSpace(Vec2::ZERO);
    float scaleX = getScaleX();
    float scaleY = getScaleY();
    for (Node* parent = _parent; parent; parent = parent->getParent())
    {
        scaleX *= parent->getScaleX();
        scaleY *= parent->getScaleY();
    }
    // A mirrored axis puts the origin on the far side of the view.
    if (scaleX < 0.0f)
    {
        // scaleX is negative here, so this subtracts. An origin at 300 with a width of 200 and a
        // scale of -1 becomes 100, and the width stays positive.
        screenPosition.x += _viewSize.width * scaleX;
        scaleX = -scaleX;
    }
    if (scaleY < 0.0f)
    {
        screenPosition.y += _viewSize.height * scaleY;
        scaleY = -scaleY;
    }
    return Rect(screenPosition.x, screenPosition.y, _viewSize.width * scaleX, _viewSize.height * scaleY);
}

// Looks at the ancestors only; onTouchBegan tests the view's own flag separately.
bool ScrollView::hasVisibleParents() const
{
    for (const Node* parent = _parent; parent; parent = parent->getParent())
    {
        if (!parent->isVisible())
            return false;
    }
    return true;
}

void ScrollView::pause(Ref*)
{
    if (!_container)
        return;
    _container->pause();
    for (Node* child : _container->getChildren())
        child->pause();
}

void ScrollView::resume(Ref*)
{
    if (!_container)
        return;
    for (Node* child : _container->getChildren())
        child->resume();
    _container->resume();
}

// Children

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    if (!child)
        return;
    if (_container != child && _container)
        _container->addChild(child, localZOrder, tag);
    else
        Layer::addChild(child, localZOrder, tag);
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (!child)
        return;
    if (_container != child && _container)
        _container->addChild(child, localZOrder, name);
    else
        Layer::addChild(child, localZOrder, name);
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    if (!child)
        return;
    if (child == _container)
    {
        // Cleared before the removal, which may drop the last reference to the container and would
        // leave the pointer dangling.
        _container = nullptr;
        Layer::removeChild(child, cleanup);
    }
    else if (_container)
    {
        _container->removeChild(child, cleanup);
    }
}

void ScrollView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_container)
        _container->removeAllChildrenWithCleanup(cleanup);
    // The container goes with the scroll view's own children; nothing may
    // reach it through the pointer afterwards.
    _container = nullptr;
    Layer::removeAllChildrenWithCleanup(cleanup);
}

// Touches

void ScrollView::setTouchEnabled(bool enabled)
{
    // The old listener goes first in either case, so enabling twice does not leave two listeners
    // delivering each touch.
    if (_scrollTouchListener)
        _eventDispatcher->removeEventListener(_scrollTouchListener);
    _scrollTouchListener = nullptr;

    if (enabled)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        if (!listener)
            return;
        listener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
        listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
        listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
        listener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
        _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
        _scrollTouchListener = listener;
    }
    else
    {
        // With the listener gone no end event would arrive for the touches still held, so the
        // gesture state is reset here.
        _dragging = false;
        _touchMoved = false;
        _touches.clear();
    }
}

bool ScrollView::onTouchBegan(Touch* touch, Event*)
{
    if (!_container || !isVisible() || !hasVisibleParents())
        return false;
    // Once a drag has passed its threshold _touchMoved refuses further touches, so a running drag
    // cannot turn into a pinch.
    if (_touches.size() > 2 || _touchMoved || !getViewRect().containsPoint(touch->getLocation()))
        return false;

    if (!_touches.contains(touch))
        _touches.pushBack(touch);

    if (_touches.size() == 1)
    {
        _touchPoint = convertToNodeSpace(touch->getLocation());
        _touchMoved = false;
        // Setting this flag and clearing the speed stops a glide still running from an earlier
        // release.
        _dragging = true;
        _scrollDistance = Vec2::ZERO;
        _touchLength = 0.0f;
    }
    else if (_touches.size() == 2)
    {
        const Vec2 first = _touches.at(0)->getLocation();
        const Vec2 second = _touches.at(1)->getLocation();
        _touchPoint = convertToNodeSpace((first + second) * 0.5f);
        // Measured in container space, as zoomByPinch measures it again on each move; the ratio of
        // the two is only meaningful in the same space.
        _touchLength = _container->convertToNodeSpace(first).distance(_container->convertToNodeSpace(second));
        // Switches the gesture from drag to pinch. It stays off when one finger of the pinch
        // lifts, so the remaining finger does not drag the content.
        _dragging = false;
    }
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event*)
{
    if (!_container || !isVisible() || !_touches.contains(touch))
        return;
    if (_touches.size() == 1 && _dragging)
        dragBy(touch);
    else if (_touches.size() == 2 && !_dragging)
        zoomByPinch();
}

void ScrollView::zoomByPinch()
{
    // Two touches that began at one point give no ratio to zoom by.
    if (_touchLength == 0.0f)
        return;
    const float length = _container->convertToNodeSpace(_touches.at(0)->getLocation())
                             .distance(_container->convertToNodeSpace(_touches.at(1)->getLocation()));
    // The current scale belongs in the product because the length shrinks in container space as
    // the container grows. Fingers 100 apart at scale 1 that spread to 150 give 1.5. At that scale
    // the same spread measures 100 again, and 1.5 * 100 / 100 stays at 1.5.
    setZoomScale(getZoomScale() * length / _touchLength);
}

void ScrollView::dragBy(Touch* touch)
{
    const Vec2 newPoint = convertToNodeSpace(touch->getLocation());
    Vec2 move = newPoint - _touchPoint;
    // Kept before resistance is applied, so the drag threshold depends on the finger's real
    // travel.
    const float rawX = move.x;
    const float rawY = move.y;

    const Vec2 position = _container->getPosition();
    const Vec2 minOffset = minContainerOffset();
    const Vec2 maxOffset = maxContainerOffset();
    const bool horizontal = _direction == Direction::BOTH || _direction == Direction::HORIZONTAL;
    const bool vertical = _direction == Direction::BOTH || _direction == Direction::VERTICAL;
    // The position before this step is tested, so the step that crosses a bound still counts in
    // full. Beyond it, 10 points of finger travel move the content by 3.5.
    if (vertical && (position.y < minOffset.y || position.y > maxOffset.y))
        move.y *= kResistanceBeyondBounds;
    if (horizontal && (position.x < minOffset.x || position.x > maxOffset.x))
        move.x *= kResistanceBeyondBounds;

    float distance = 0.0f;
    switch (_direction)
    {
    case Direction::HORIZONTAL:
        distance = rawX;
        break;
    case Direction::VERTICAL:
        distance = rawY;
        break;
    case Direction::BOTH:
        distance = std::sqrt(rawX * rawX + rawY * rawY);
        break;
    }

    if (!_touchMoved)
    {
        // The threshold is measured on the screen, in inches.
        const GLView* view = Director::getInstance()->getOpenGLView();
        const float screenScale = view ? (view->getScaleX() + view->getScaleY()) * 0.5f : 1.0f;
        const int dpi = Device::getDPI();
        // At 160 dpi and a screen scale of 1, 5 points are about 0.031 inches and are ignored,
        // while 8 points are 0.05 and start the drag. _touchPoint is left alone on return, so slow
        // travel adds up. An unknown dpi (0 or less) skips the threshold.
        if (dpi > 0 && std::fabs(distance * screenScale / static_cast<float>(dpi)) < kDragThresholdInches)
            return;
        // The travel spent on reaching the threshold is dropped, otherwise the content would jump
        // by that amount when the drag starts.
        move = Vec2::ZERO;
    }

    _touchPoint = newPoint;
    _touchMoved = true;
    if (_direction == Direction::HORIZONTAL)
        move.y = 0.0f;
    else if (_direction == Direction::VERTICAL)
        move.x = 0.0f;
    // Overwritten by every move, so the last step before the release becomes the starting speed of
    // the glide.
    _scrollDistance = move;
    setContentOffset(_container->getPosition() + move);
}

void ScrollView::forgetTouch(Touch* touch)
{
    _touches.eraseObject(touch);
    // The flags are reset only with the last touch, so lifting one finger of a pinch leaves the
    // state of the other alone.
    if (_touches.empty())
    {
        _dragging = false;
        _touchMoved = false;
    }
}

void ScrollView::onTouchEnded(Touch* touch, Event*)
{
    // A touch that ends while the view is hidden still has to leave the list,
    // or it would block every later touch.
    if (isVisible() && _container && _touches.contains(touch))
    {
        if (_touches.size() == 2)
        {
            // A pinch leaves the speed at zero, because a second touch is only accepted before any
            // drag step. The first glide frame therefore counts as slow and goes straight to
            // relocateContainer, which brings the zoomed content back inside its bounds.
            schedule(KL_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
            if (_delegate)
                _delegate->scrollViewZoomEnd(this);
        }
        else if (_touches.size() == 1 && _touchMoved)
        {
            schedule(KL_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
        }
    }
    // Comes after the tests above, which need the touch still in the list. For a drag it also
    // clears _dragging; otherwise the glide just scheduled would unschedule itself on its first
    // frame.
    forgetTouch(touch);
}

void ScrollView::onTouchCancelled(Touch* touch, Event*)
{
    forgetTouch(touch);
}

// Drawing

void ScrollView::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!isVisible())
        return;

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    beforeDraw();
    // The child list is taken as it stands, without sorting.
    int64_t i = 0;
    // Children ahead of the first one with a local z order of 0 or more are visited before the
    // view's own draw. The index carries over, so the second loop continues where this one
    // stopped.
    for (; i < _children.size(); ++i)
    {
        Node* child = _children.at(i);
        if (child->getLocalZOrder() >= 0)
            break;
        child->visit(renderer, _modelViewTransform, flags);
    }
    if (isVisitableByVisitingCamera())
        draw(renderer, _modelViewTransform, flags);
    for (; i < _children.size(); ++i)
        _children.at(i)->visit(renderer, _modelViewTransform, flags);
    afterDraw();

    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void ScrollView::beforeDraw()
{
    _beforeDrawCommand.init(_globalZOrder);
    _beforeDrawCommand.func = [this] { onBeforeDraw(); };
    // The renderer receives the address of the command, so it is a member and not a local that
    // would be gone when visit returns.
    _director->getRenderer()->addCommand(&_beforeDrawCommand);
}

void ScrollView::afterDraw()
{
    _afterDrawCommand.init(_globalZOrder);
    _afterDrawCommand.func = [this] { onAfterDraw(); };
    _director->getRenderer()->addCommand(&_afterDrawCommand);
}

void ScrollView::onBeforeDraw()
{
    if (!_clippingToBounds)
        return;
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view)
        return;
    _scissorRestored = false;
    const Rect frame = getViewRect();
    if (view->isScissorEnabled())
    {
        // Records that an outer clip, such as that of an enclosing scroll view, was active.
        // onAfterDraw then puts that rectangle back instead of switching the scissor test off.
        _scissorRestored = true;
        _parentScissorRect = view->getScissorRect();
        if (frame.intersectsRect(_parentScissorRect))
        {
            // The overlap of both rectangles, so a nested view cannot draw outside the outer clip.
            // A frame from 200 to 400 inside a clip from 0 to 300 gives 200 to 300, a width of
            // 100.
            const float left = std::max(frame.getMinX(), _parentScissorRect.getMinX());
            const float bottom = std::max(frame.getMinY(), _parentScissorRect.getMinY());
            const float right = std::min(frame.getMaxX(), _parentScissorRect.getMaxX());
            const float top = std::min(frame.getMaxY(), _parentScissorRect.getMaxY());
            view->setScissorInPoints(left, bottom, right - left, top - bottom);
        }
    }
    else
    {
        glEnable(GL_SCISSOR_TEST);
        view->setScissorInPoints(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    }
}

void ScrollView::onAfterDraw()
{
    if (!_clippingToBounds)
        return;
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view)
        return;
    // Relies on the flag and rectangle stored by onBeforeDraw in the same pass, so the two
    // callbacks have to run as a pair.
    if (_scissorRestored)
        view->setScissorInPoints(_parentScissorRect.origin.x, _parentScissorRect.origin.y,
                                 _parentScissorRect.size.width, _parentScissorRect.size.height);
    else
        glDisable(GL_SCISSOR_TEST);
}

} // namespace extension
} // namespace kiln
