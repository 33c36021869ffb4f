/*
 * Lets the user drag, throw or jump a container larger than the clipped view it sits in; the
 * container's position is the scroll state, and children added to the view go into it. Touches,
 * the view's own or those a child reports through interceptTouchEvent, become deltas for
 * scrollChildren, and on release the recent samples decide between a bounce back and an inertial
 * scroll. Timed scrolls share one set of auto-scroll fields, which update advances frame by frame
 * until a press, a jump or a new scroll takes over. Drags, jumps and timed scrolls all pass
 * through moveInnerContainer, which drops the excluded axis and refreshes the bars.
 */
#include "ui/UIScrollView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "2d/TweenFunction.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/ScriptSupport.h"
#include "base/Touch.h"
#include "platform/Device.h"
#include "platform/GLView.h"
#include "ui/UIScrollViewBar.h"

namespace kiln {
namespace ui {

namespace {

constexpr int kInnerContainerZOrder = 1;
constexpr int kInnerContainerTag = 1;
// Above the container's order, so that the bars are drawn over the content.
constexpr int kScrollBarZOrder = 2;
// Upper limit for the paired displacement and time queues; older samples fall out, so the throw
// speed reflects the end of the drag.
constexpr size_t kNumberOfTouchSamples = 5;
// A finger that rested this long before lifting throws nothing.
constexpr float kRestTimeForNoInertia = 0.5f;
// Seconds' worth of release velocity that a throw covers: 80 points per second carries the content
// 56 points.
constexpr float kInertiaDistanceFactor = 0.7f;
constexpr float kBounceBackDuration = 1.0f;
// While a scroll brakes past an edge, distance is multiplied by this and time divided by it, so
// 0.05 means a twentieth of the distance and a clock running twenty times as fast.
constexpr float kBrakingFactor = 0.05f;
// Travel in inches a finger must exceed on a child before the view takes the gesture as a scroll;
// inches keep the feel alike across screen densities.
constexpr float kChildFocusCancelOffsetInInch = 0.04375f;

// A steady clock does not run backwards when the system time is changed, so differences between
// touch samples cannot turn negative.
int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One clock shared by all scroll views; the local static is built on first use, which avoids
// depending on the initialisation order of globals.
std::function<int64_t()>& clock()
{
    static std::function<int64_t()> current = steadyMilliseconds;
    return current;
}

// Tolerates the rounding left over when edges are computed from floats; without it a container
// resting on its edge could start a needless bounce back.
bool fltEqualZero(const Vec2& point)
{
    return std::abs(point.x) <= 0.0001f && std::abs(point.y) <= 0.0001f;
}

} // namespace

// Ties the name to createInstance, so that the object factory can build a scroll view from its
// type name.
ObjectFactory::TInfo ScrollView::__Type("ScrollView", &ScrollView::createInstance);

// An empty function restores the steady clock. Replacement clocks must count in milliseconds, and
// swapping one in during a touch would mix timestamps of two origins in the next sample.
void ScrollView::setClock(std::function<int64_t()> newClock)
{
    clock() = newClock ? std::move(newClock) : steadyMilliseconds;
}

int64_t ScrollView::now()
{
    return clock()();
}

// The container and the bars stay null here; initRenderer and initScrollBar make them. The
// out-of-boundary cache starts dirty so that its first reader computes it.
ScrollView::ScrollView()
    : _innerContainer(nullptr),
      _direction(Direction::VERTICAL),
      _topBoundary(0),
      _bottomBoundary(0),
      _leftBoundary(0),
      _rightBoundary(0),
      _isTouching(false),
      _childFocusCancelOffsetInInch(kChildFocusCancelOffsetInInch),
      _touchMovePreviousTimestamp(0),
      _autoScrolling(false),
      _autoScrollAttenuate(true),
      _autoScrollTotalTime(0),
      _autoScrollAccumulatedTime(0),
      _autoScrollCurrentlyOutOfBoundary(false),
      _autoScrollBraking(false),
      _inertiaScrollEnabled(true),
      _bounceEnabled(false),
      _outOfBoundaryAmountDirty(true),
      _scrollBarEnabled(true),
      _verticalScrollBar(nullptr),
      _horizontalScrollBar(nullptr),
      _scrollViewEventListener(nullptr),
      _scrollViewEventSelector(nullptr),
      _eventCallback(nullptr)
{
    setTouchEnabled(true);
    setPropagateTouchEvents(false);
}

ScrollView::~ScrollView()
{
    _scrollViewEventListener = nullptr;
    _scrollViewEventSelector = nullptr;
}

ScrollView* ScrollView::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) ScrollView(), [](ScrollView* view) { return view->init(); });
}

Ref* ScrollView::createInstance()
{
    return ScrollView::create();
}

std::string ScrollView::getDescription() const
{
    return "ScrollView";
}

void ScrollView::onEnter()
{
    // When the script side reports the event as handled, the native enter is skipped entirely,
    // including the scheduled update that drives auto-scrolling.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::sendNodeEventToJSExtended(this, kNodeOnEnter))
        return;
    Layout::onEnter();
    // Timed scrolls, inertia and bounce back advance in update, so without this they would start
    // but not move.
    scheduleUpdate();
}

// The base initialisation has to come first: the container is null until initRenderer has run, and
// the lines after it use the container directly.
bool ScrollView::init()
{
    if (!Layout::init())
        return false;
    setClippingEnabled(true);
    // The container covers the view, so it must not take touches itself; the view handles them and
    // moves it.
    _innerContainer->setTouchEnabled(false);
    if (_scrollBarEnabled)
        initScrollBar();
    return true;
}

void ScrollView::initRenderer()
{
    Layout::initRenderer();
    _innerContainer = Layout::create();
    _innerContainer->setColor(Color3B(255, 255, 255));
    _innerContainer->setOpacity(255);
    _innerContainer->setCascadeColorEnabled(true);
    _innerContainer->setCascadeOpacityEnabled(true);
    // Added as a protected child because this class's addChild forwards to the container, which
    // would make the container its own parent. It also keeps the container out of
    // removeAllChildren and getChildren.
    addProtectedChild(_innerContainer, kInnerContainerZOrder, kInnerContainerTag);
}

// Takes the new view size as the top and right limits, grows the container to at least that size
// and puts its top at the view's top. A view 200 high with a container 500 high gives y = 200 -
// 500 = -300.
void ScrollView::onSizeChanged()
{
    Layout::onSizeChanged();
    _topBoundary = _contentSize.height;
    _rightBoundary = _contentSize.width;
    Size innerSize = _innerContainer->getContentSize();
    float width = std::max(innerSize.width, _contentSize.width);
    float height = std::max(innerSize.height, _contentSize.height);
    _innerContainer->setContentSize(Size(width, height));
    setInnerContainerPosition(Vec2(0, _contentSize.height - height));
    updateScrollBar(Vec2::ZERO);
}

// Sizes below the view's are raised to it, so the container can cover the view in both directions.
// An edge that no longer meets the left or top of the view is then realigned, which returns that
// axis to its start.
void ScrollView::setInnerContainerSize(const Size& size)
{
    float width = std::max(size.width, _contentSize.width);
    float height = std::max(size.height, _contentSize.height);
    _innerContainer->setContentSize(Size(width, height));

    Vec2 position = _innerContainer->getPosition();
    if (_innerContainer->getLeftBoundary() != 0)
        position.x = _innerContainer->getAnchorPoint().x * width;
    // Solves for the position that puts the top edge at the view's top whatever the anchor. With a
    // view 200 high, a container 500 high and anchor y 0, that is 200 - 500 = -300; with anchor y
    // 0.5 it is -50.
    if (_innerContainer->getTopBoundary() != _contentSize.height)
        position.y = _contentSize.height - (1.0f - _innerContainer->getAnchorPoint().y) * height;
    setInnerContainerPosition(position);
    updateScrollBar(Vec2::ZERO);
}

const Size& ScrollView::getInnerContainerSize() const
{
    return _innerContainer->getContentSize();
}

// The single place where the container is moved. An unchanged position returns early, so listeners
// hear of real moves and not of repeated assignments.
void ScrollView::setInnerContainerPosition(const Vec2& position)
{
    if (position == _innerContainer->getPosition())
        return;
    _innerContainer->setPosition(position);
    // Must precede the boundary tests below, which would otherwise answer from the amount cached
    // for the old position.
    _outOfBoundaryAmountDirty = true;

    if (_bounceEnabled)
    {
        // Walks the enum by number, so the four directions must stay consecutive with TOP first
        // and RIGHT last. A bounce event goes out on each move that leaves the container outside,
        // not just on the first.
        for (int direction = static_cast<int>(MoveDirection::TOP); direction <= static_cast<int>(MoveDirection::RIGHT);
             ++direction)
        {
            if (isOutOfBoundary(static_cast<MoveDirection>(direction)))
                processScrollEvent(static_cast<MoveDirection>(direction), true);
        }
    }

    // The older listener has no number for this event.
    retain();
    // The reference taken above keeps the view alive if a listener removes it from its parent; the
    // release at the end may destroy it, so nothing may touch a member after that.
    if (_eventCallback)
        _eventCallback(this, EventType::CONTAINER_MOVED);
    if (_ccEventCallback)
        _ccEventCallback(this, static_cast<int>(EventType::CONTAINER_MOVED));
    release();
}

const Vec2& ScrollView::getInnerContainerPosition() const
{
    return _innerContainer->getPosition();
}

// Children

void ScrollView::addChild(Node* child)
{
    ScrollView::addChild(child, child->getLocalZOrder(), child->getTag());
}

void ScrollView::addChild(Node* child, int localZOrder)
{
    // The qualified call bypasses virtual dispatch, so a subclass overriding the tag version does
    // not see children added through this one.
    ScrollView::addChild(child, localZOrder, child->getTag());
}

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    _innerContainer->addChild(child, localZOrder, tag);
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    _innerContainer->addChild(child, localZOrder, name);
}

void ScrollView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    _innerContainer->removeAllChildrenWithCleanup(cleanup);
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    _innerContainer->removeChild(child, cleanup);
}

Vector<Node*>& ScrollView::getChildren()
{
    return _innerContainer->getChildren();
}

const Vector<Node*>& ScrollView::getChildren() const
{
    // The cast selects the const overload of getChildren, since the container pointer itself is to
    // a non-const Layout.
    return static_cast<const Layout*>(_innerContainer)->getChildren();
}

int64_t ScrollView::getChildrenCount() const
{
    return _innerContainer->getChildrenCount();
}

Node* ScrollView::getChildByTag(int tag) const
{
    return _innerContainer->getChildByTag(tag);
}

Node* ScrollView::getChildByName(const std::string& name) const
{
    return _innerContainer->getChildByName(name);
}

// The layout type belongs to the container, because that is where the children to be arranged
// live; getLayoutType reads it from there too.
void ScrollView::setLayoutType(Type type)
{
    _innerContainer->setLayoutType(type);
}

Layout::Type ScrollView::getLayoutType() const
{
    return _innerContainer->getLayoutType();
}

// Clears the dirty flag without arranging anything, since the view's children are held and laid
// out by the container.
void ScrollView::doLayout()
{
    if (!_doLayoutDirty)
        return;
    _doLayoutDirty = false;
}

// Boundaries and moves

Vec2 ScrollView::flattenVectorByDirection(const Vec2& vector) const
{
    // Zeroes the axis the direction excludes; BOTH and NONE leave the vector as it is.
    Vec2 result = vector;
    if (_direction == Direction::VERTICAL)
        result.x = 0;
    else if (_direction == Direction::HORIZONTAL)
        result.y = 0;
    return result;
}

// Returns the correction that would bring the container back to its limits after moving by
// addition, or zero when it still covers the view. With the view's top at 200 and the container's
// top at 190, y is 10: move up by ten. The sign therefore tells which edge has been passed.
Vec2 ScrollView::getHowMuchOutOfBoundary(const Vec2& addition)
{
    // The cache describes the current position alone, so it serves calls with no addition and is
    // left untouched by hypothetical moves.
    if (addition == Vec2::ZERO && !_outOfBoundaryAmountDirty)
        return _outOfBoundaryAmount;

    Vec2 outOfBoundaryAmount;
    float left = _innerContainer->getLeftBoundary() + addition.x;
    float right = _innerContainer->getRightBoundary() + addition.x;
    float top = _innerContainer->getTopBoundary() + addition.y;
    float bottom = _innerContainer->getBottomBoundary() + addition.y;
    // Tested as alternatives because a container at least as large as the view cannot leave a gap
    // on both sides at once.
    if (_leftBoundary < left)
        outOfBoundaryAmount.x = _leftBoundary - left;
    else if (_rightBoundary > right)
        outOfBoundaryAmount.x = _rightBoundary - right;
    if (_topBoundary > top)
        outOfBoundaryAmount.y = _topBoundary - top;
    else if (_bottomBoundary < bottom)
        outOfBoundaryAmount.y = _bottomBoundary - bottom;

    if (addition == Vec2::ZERO)
    {
        _outOfBoundaryAmount = outOfBoundaryAmount;
        _outOfBoundaryAmountDirty = false;
    }
    return outOfBoundaryAmount;
}

bool ScrollView::isOutOfBoundary()
{
    return !fltEqualZero(getHowMuchOutOfBoundary());
}

// The signs follow from the correction: a gap at the top needs a move up, so y is positive, and a
// gap at the left needs a move left, so x is negative.
bool ScrollView::isOutOfBoundary(MoveDirection direction)
{
    Vec2 amount = getHowMuchOutOfBoundary();
    switch (direction)
    {
    case MoveDirection::TOP:
        return amount.y > 0;
    case MoveDirection::BOTTOM:
        return amount.y < 0;
    case MoveDirection::LEFT:
        return amount.x < 0;
    case MoveDirection::RIGHT:
        return amount.x > 0;
    }
    return false;
}

// The bars may be absent, when disabled, excluded by the direction or not yet created, as when a
// size change comes during initialisation.
void ScrollView::updateScrollBar(const Vec2& outOfBoundary)
{
    if (_verticalScrollBar)
        _verticalScrollBar->onScrolled(outOfBoundary);
    if (_horizontalScrollBar)
        _horizontalScrollBar->onScrolled(outOfBoundary);
}

// Moves, then tells the bars, then lets a bounce back begin if the caller allows it. Drags pass
// false, so that content pulled past an edge stays under the finger until release.
void ScrollView::moveInnerContainer(const Vec2& deltaMove, bool canStartBounceBack)
{
    Vec2 adjusted = flattenVectorByDirection(deltaMove);
    setInnerContainerPosition(getInnerContainerPosition() + adjusted);
    updateScrollBar(getHowMuchOutOfBoundary());
    if (_bounceEnabled && canStartBounceBack)
        startBounceBackIfNeeded();
}

// Applies one finger movement. The edge tests use the boundaries from before the move plus the
// move itself, so they have to be made before moveInnerContainer; the events go out afterwards,
// when listeners can read the new position.
void ScrollView::scrollChildren(const Vec2& deltaMove)
{
    Vec2 realMove = deltaMove;
    if (_bounceEnabled)
    {
        // Beyond an edge the content follows the finger at half speed.
        Vec2 outOfBoundary = getHowMuchOutOfBoundary();
        if (outOfBoundary.x != 0)
            realMove.x *= 0.5f;
        if (outOfBoundary.y != 0)
            realMove.y *= 0.5f;
    }
    else
    {
        // Without bounce the move is cut short at the edge. If the bottom edge is at -8 and the
        // finger moves up 20, it would land at 12, the correction is -12 and the real move becomes
        // 8.
        realMove += getHowMuchOutOfBoundary(realMove);
    }

    bool scrolledToTop = false;
    bool scrolledToBottom = false;
    bool scrolledToLeft = false;
    bool scrolledToRight = false;
    // Moving the content up brings its bottom edge into view, hence the reversed names. The
    // comparison includes equality, so landing exactly on the edge counts as reaching it.
    if (realMove.y > 0)
        scrolledToBottom = _innerContainer->getBottomBoundary() + realMove.y >= _bottomBoundary;
    else if (realMove.y < 0)
        scrolledToTop = _innerContainer->getTopBoundary() + realMove.y <= _topBoundary;
    if (realMove.x > 0)
        scrolledToLeft = _innerContainer->getLeftBoundary() + realMove.x >= _leftBoundary;
    else if (realMove.x < 0)
        scrolledToRight = _innerContainer->getRightBoundary() + realMove.x <= _rightBoundary;

    moveInnerContainer(realMove, false);

    if (realMove.x != 0 || realMove.y != 0)
        processScrollingEvent();
    if (scrolledToBottom)
        processScrollEvent(MoveDirection::BOTTOM, false);
    if (scrolledToTop)
        processScrollEvent(MoveDirection::TOP, false);
    if (scrolledToLeft)
        processScrollEvent(MoveDirection::LEFT, false);
    if (scrolledToRight)
        processScrollEvent(MoveDirection::RIGHT, false);
}

// Auto-scroll

void ScrollView::startAutoScroll(const Vec2& deltaMove, float timeInSec, bool attenuated)
{
    // Records the start and the total delta; update later interpolates between them, so the
    // position is derived afresh each frame and rounding does not build up. Any scroll in progress
    // is replaced.
    Vec2 adjusted = flattenVectorByDirection(deltaMove);
    _autoScrolling = true;
    _autoScrollTargetDelta = adjusted;
    _autoScrollAttenuate = attenuated;
    _autoScrollStartPosition = getInnerContainerPosition();
    _autoScrollTotalTime = timeInSec;
    _autoScrollAccumulatedTime = 0;
    _autoScrollBraking = false;
    _autoScrollBrakingStartPosition = Vec2::ZERO;

    Vec2 currentOutOfBoundary = getHowMuchOutOfBoundary();
    // A scroll that begins outside is marked as such, so that isNecessaryAutoScrollBrake does not
    // mistake its first frame for crossing an edge.
    if (!fltEqualZero(currentOutOfBoundary))
    {
        _autoScrollCurrentlyOutOfBoundary = true;
        Vec2 afterOutOfBoundary = getHowMuchOutOfBoundary(adjusted);
        // A positive product means the target lies past the same edge as the start. A bounce back
        // aims at a correction of zero, so its product is zero and it runs without braking.
        if (currentOutOfBoundary.x * afterOutOfBoundary.x > 0 || currentOutOfBoundary.y * afterOutOfBoundary.y > 0)
            _autoScrollBraking = true;
    }
}

void ScrollView::startAutoScrollToDestination(const Vec2& destination, float timeInSec, bool attenuated)
{
    startAutoScroll(destination - getInnerContainerPosition(), timeInSec, attenuated);
}

// Decides whether this frame is slowed. Braking begins on the first frame found outside after
// being inside, with that position as its origin, and then stays on until the next
// startAutoScroll. A scroll that started outside must come inside before it can trigger this.
bool ScrollView::isNecessaryAutoScrollBrake()
{
    if (_autoScrollBraking)
        return true;
    if (isOutOfBoundary())
    {
        if (!_autoScrollCurrentlyOutOfBoundary)
        {
            _autoScrollCurrentlyOutOfBoundary = true;
            _autoScrollBraking = true;
            _autoScrollBrakingStartPosition = getInnerContainerPosition();
            return true;
        }
    }
    else
    {
        _autoScrollCurrentlyOutOfBoundary = false;
    }
    return false;
}

// Advances the running scroll by one frame: scaled time gives a fraction, the fraction a position
// along the planned delta, and the position is then damped or clamped at the edges.
void ScrollView::processAutoScrolling(float deltaTime)
{
    float brakingFactor = isNecessaryAutoScrollBrake() ? kBrakingFactor : 1.0f;
    // At full speed the divisor is 1. While braking, a frame of 0.016 seconds counts as 0.32, so
    // the scroll runs out soon after passing the edge.
    _autoScrollAccumulatedTime += deltaTime * (1.0f / brakingFactor);

    // A scroll of no time arrives at once.
    float percentage = _autoScrollTotalTime > 0 ? std::min(1.0f, _autoScrollAccumulatedTime / _autoScrollTotalTime)
                                                : 1.0f;
    if (_autoScrollAttenuate)
        percentage = tweenfunc::quintEaseOut(percentage);

    Vec2 newPosition = _autoScrollStartPosition + _autoScrollTargetDelta * percentage;
    // The exact comparison works because the fraction is capped at 1 and the easing maps 1 to 1.
    bool reachedEnd = percentage == 1.0f;

    if (_bounceEnabled)
    {
        // Shrinks the part beyond the braking origin: if braking began at y = 0 and the plan says
        // 200, the container goes to 10. With a factor of 1 the expression gives the planned
        // position back.
        newPosition = _autoScrollBrakingStartPosition + (newPosition - _autoScrollBrakingStartPosition) * brakingFactor;
    }
    else
    {
        Vec2 moveDelta = newPosition - getInnerContainerPosition();
        Vec2 outOfBoundary = getHowMuchOutOfBoundary(moveDelta);
        if (!fltEqualZero(outOfBoundary))
        {
            // Without bounce the scroll stops at the edge, and being stopped on one axis ends it
            // on the other as well.
            newPosition += outOfBoundary;
            reachedEnd = true;
        }
    }

    // Cleared before the move, because moveInnerContainer may start a bounce back that sets the
    // flag again; clearing it afterwards would kill that bounce.
    if (reachedEnd)
        _autoScrolling = false;

    moveInnerContainer(newPosition - getInnerContainerPosition(), reachedEnd);
}

void ScrollView::update(float dt)
{
    if (_autoScrolling)
        processAutoScrolling(dt);
}

// Cancels a timed scroll before moving, since the next update would otherwise pull the container
// back to its path. The destination is not clamped here; with bounce on, one outside the limits is
// followed by a bounce back.
void ScrollView::jumpToDestination(const Vec2& destination)
{
    _autoScrolling = false;
    moveInnerContainer(destination - getInnerContainerPosition(), true);
}

void ScrollView::startInertiaScroll(const Vec2& touchMoveVelocity)
{
    Vec2 inertiaTotalMovement = touchMoveVelocity * kInertiaDistanceFactor;
    startAttenuatingAutoScroll(inertiaTotalMovement, touchMoveVelocity);
}

// Duration is the fourth root of a fifth of the speed, so faster throws last longer but far from
// proportionally: 80 points per second gives 16, then 4, then 2 seconds, and sixteen times that
// speed gives 4 seconds.
void ScrollView::startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity)
{
    float time = std::sqrt(std::sqrt(initialVelocity.length() / 5.0f));
    startAutoScroll(deltaMove, time, true);
}

// The out-of-boundary amount is already the move that undoes itself, so it serves directly as the
// scroll delta. The result tells handleReleaseLogic whether inertia must be left out.
bool ScrollView::startBounceBackIfNeeded()
{
    if (!_bounceEnabled)
        return false;
    Vec2 bounceBackAmount = getHowMuchOutOfBoundary();
    if (fltEqualZero(bounceBackAmount))
        return false;
    startAutoScroll(bounceBackAmount, kBounceBackDuration, true);
    return true;
}

// Jumps and scrolls

void ScrollView::jumpToBottom()
{
    // At y = 0 the bottoms of container and view coincide. The jumps and scrolls below treat the
    // position as the container's bottom-left corner, so they need its anchor to be at zero.
    jumpToDestination(Vec2(getInnerContainerPosition().x, 0));
}

void ScrollView::jumpToTop()
{
    // Puts the tops together: a view 200 high and a container 500 high give -300, the lowest y
    // within the limits.
    jumpToDestination(Vec2(getInnerContainerPosition().x, _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::jumpToLeft()
{
    jumpToDestination(Vec2(0, getInnerContainerPosition().y));
}

void ScrollView::jumpToRight()
{
    jumpToDestination(Vec2(_contentSize.width - getInnerContainerSize().width, getInnerContainerPosition().y));
}

// The corner jumps move both axes, so they do nothing unless the direction is BOTH; the corner
// scrolls follow the same rule.
void ScrollView::jumpToTopLeft()
{
    if (_direction != Direction::BOTH)
        return;
    jumpToDestination(Vec2(0, _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::jumpToTopRight()
{
    if (_direction != Direction::BOTH)
        return;
    jumpToDestination(Vec2(_contentSize.width - getInnerContainerSize().width,
                           _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::jumpToBottomLeft()
{
    if (_direction != Direction::BOTH)
        return;
    jumpToDestination(Vec2::ZERO);
}

void ScrollView::jumpToBottomRight()
{
    if (_direction != Direction::BOTH)
        return;
    jumpToDestination(Vec2(_contentSize.width - getInnerContainerSize().width, 0));
}

// Zero percent is the top and 100 the bottom. With a lowest y of -300, 25 percent gives -300 + 75
// = -225; values outside 0 to 100 lead past the edges.
void ScrollView::jumpToPercentVertical(float percent)
{
    float minY = _contentSize.height - getInnerContainerSize().height;
    jumpToDestination(Vec2(getInnerContainerPosition().x, minY - minY * percent / 100.0f));
}

// Runs from 0 at the left to minus the excess width at the right: with 300 points of excess, 25
// percent gives -75.
void ScrollView::jumpToPercentHorizontal(float percent)
{
    float width = getInnerContainerSize().width - _contentSize.width;
    jumpToDestination(Vec2(-width * percent / 100.0f, getInnerContainerPosition().y));
}

void ScrollView::jumpToPercentBothDirection(const Vec2& percent)
{
    if (_direction != Direction::BOTH)
        return;
    float minY = _contentSize.height - getInnerContainerSize().height;
    float width = getInnerContainerSize().width - _contentSize.width;
    jumpToDestination(Vec2(-width * percent.x / 100.0f, minY - minY * percent.y / 100.0f));
}

// The scroll methods aim at the same points as the jumps, but just record the plan; the first
// movement comes with the next update, even for a time of zero.
void ScrollView::scrollToBottom(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(Vec2(getInnerContainerPosition().x, 0), timeInSec, attenuated);
}

void ScrollView::scrollToTop(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(
        Vec2(getInnerContainerPosition().x, _contentSize.height - getInnerContainerSize().height), timeInSec,
        attenuated);
}

void ScrollView::scrollToLeft(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(Vec2(0, getInnerContainerPosition().y), timeInSec, attenuated);
}

void ScrollView::scrollToRight(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(Vec2(_contentSize.width - getInnerContainerSize().width, getInnerContainerPosition().y),
                                 timeInSec, attenuated);
}

void ScrollView::scrollToTopLeft(float timeInSec, bool attenuated)
{
    if (_direction != Direction::BOTH)
        return;
    startAutoScrollToDestination(Vec2(0, _contentSize.height - getInnerContainerSize().height), timeInSec, attenuated);
}

void ScrollView::scrollToTopRight(float timeInSec, bool attenuated)
{
    if (_direction != Direction::BOTH)
        return;
    startAutoScrollToDestination(Vec2(_contentSize.width - getInnerContainerSize().width,
                                      _contentSize.height - getInnerContainerSize().height),
                                 timeInSec, attenuated);
}

void ScrollView::scrollToBottomLeft(float timeInSec, bool attenuated)
{
    if (_direction != Direction::BOTH)
        return;
    startAutoScrollToDestination(Vec2::ZERO, timeInSec, attenuated);
}

void ScrollView::scrollToBottomRight(float timeInSec, bool attenuated)
{
    if (_direction != Direction::BOTH)
        return;
    startAutoScrollToDestination(Vec2(_contentSize.width - getInnerContainerSize().width, 0), timeInSec, attenuated);
}

// Uses the mapping of jumpToPercentVertical. Without bounce, a percentage outside 0 to 100 is
// stopped at the edge during the scroll.
void ScrollView::scrollToPercentVertical(float percent, float timeInSec, bool attenuated)
{
    float minY = _contentSize.height - getInnerContainerSize().height;
    startAutoScrollToDestination(Vec2(getInnerContainerPosition().x, minY - minY * percent / 100.0f), timeInSec,
                                 attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float timeInSec, bool attenuated)
{
    float width = getInnerContainerSize().width - _contentSize.width;
    startAutoScrollToDestination(Vec2(-width * percent / 100.0f, getInnerContainerPosition().y), timeInSec,
                                 attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float timeInSec, bool attenuated)
{
    if (_direction != Direction::BOTH)
        return;
    float minY = _contentSize.height - getInnerContainerSize().height;
    float width = getInnerContainerSize().width - _contentSize.width;
    startAutoScrollToDestination(Vec2(-width * percent.x / 100.0f, minY - minY * percent.y / 100.0f), timeInSec,
                                 attenuated);
}

// Touches

bool ScrollView::calculateCurrAndPrevTouchPoints(Touch* touch, Vec3* currPt, Vec3* prevPt)
{
    // Both outputs are meaningful only on a true result; the first may have been written even when
    // the second test fails.
    if (!_hittedByCamera)
        return false;
    // Moves whose points fall outside the view are not applied.
    if (!hitTest(touch->getLocation(), _hittedByCamera, currPt))
        return false;
    return hitTest(touch->getPreviousLocation(), _hittedByCamera, prevPt);
}

// Pushes a displacement and the seconds since the previous sample in step, so the two queues keep
// equal lengths of at most five. The first sample of a touch is timed from the press.
void ScrollView::gatherTouchMove(const Vec2& delta)
{
    while (_touchMoveDisplacements.size() >= kNumberOfTouchSamples)
    {
        _touchMoveDisplacements.pop_front();
        _touchMoveTimeDeltas.pop_front();
    }
    _touchMoveDisplacements.push_back(delta);
    int64_t timestamp = now();
    _touchMoveTimeDeltas.push_back(static_cast<float>(timestamp - _touchMovePreviousTimestamp) / 1000.0f);
    _touchMovePreviousTimestamp = timestamp;
}

// Catches the content: a running scroll stops under the finger, and old samples are dropped so
// that an earlier drag cannot add to this throw.
void ScrollView::handlePressLogic(Touch*)
{
    _isTouching = true;
    _autoScrolling = false;
    _touchMovePreviousTimestamp = now();
    _touchMoveDisplacements.clear();
    _touchMoveTimeDeltas.clear();
    if (_verticalScrollBar)
        _verticalScrollBar->onTouchBegan();
    if (_horizontalScrollBar)
        _horizontalScrollBar->onTouchBegan();
}

void ScrollView::handleMoveLogic(Touch* touch)
{
    Vec3 currPt;
    Vec3 prevPt;
    if (!calculateCurrAndPrevTouchPoints(touch, &currPt, &prevPt))
        return;
    Vec2 delta(currPt.x - prevPt.x, currPt.y - prevPt.y);
    scrollChildren(delta);
    gatherTouchMove(delta);
}

void ScrollView::handleReleaseLogic(Touch* touch)
{
    Vec3 currPt;
    Vec3 prevPt;
    // The lift is sampled as well, so time spent resting since the last move lowers the speed or,
    // if long enough, cancels the throw.
    if (calculateCurrAndPrevTouchPoints(touch, &currPt, &prevPt))
        gatherTouchMove(Vec2(currPt.x - prevPt.x, currPt.y - prevPt.y));

    _isTouching = false;
    // Content outside its limits returns to them instead of being thrown further; inertia is
    // considered when no bounce back has started.
    if (!startBounceBackIfNeeded() && _inertiaScrollEnabled)
    {
        Vec2 velocity = calculateTouchMoveVelocity();
        if (velocity != Vec2::ZERO)
            startInertiaScroll(velocity);
    }

    if (_verticalScrollBar)
        _verticalScrollBar->onTouchEnded();
    if (_horizontalScrollBar)
        _horizontalScrollBar->onTouchEnded();
}

// Averages over the kept samples instead of using the last one, which smooths uneven touch events.
// Five samples of 10 points in 16 milliseconds each give 50 / 0.08 = 625 points per second.
Vec2 ScrollView::calculateTouchMoveVelocity() const
{
    float totalTime = 0;
    for (float timeDelta : _touchMoveTimeDeltas)
        totalTime += timeDelta;
    // A zero total would divide by zero. The rest limit is compared with the time of all kept
    // samples together, so a slow drag also ends without a throw.
    if (totalTime == 0 || totalTime >= kRestTimeForNoInertia)
        return Vec2::ZERO;

    Vec2 totalMovement;
    for (const Vec2& displacement : _touchMoveDisplacements)
        totalMovement += displacement;
    return totalMovement / totalTime;
}

bool ScrollView::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    bool pass = Layout::onTouchBegan(touch, unusedEvent);
    // The base handler runs first and _hitted is read after it. While a child's touch is being
    // intercepted, the view's own handlers stand back so that one movement is not applied twice.
    if (!_isInterceptTouch && _hitted)
        handlePressLogic(touch);
    return pass;
}

void ScrollView::onTouchMoved(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchMoved(touch, unusedEvent);
    if (!_isInterceptTouch)
        handleMoveLogic(touch);
}

void ScrollView::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchEnded(touch, unusedEvent);
    if (!_isInterceptTouch)
        handleReleaseLogic(touch);
    // Ends the interception once the view itself has seen the touch end, so the next touch is
    // handled normally.
    _isInterceptTouch = false;
}

void ScrollView::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchCancelled(touch, unusedEvent);
    if (!_isInterceptTouch)
        handleReleaseLogic(touch);
    _isInterceptTouch = false;
}

// Scales points to screen pixels and divides by the pixels per inch. At scale 2 on a 320 dpi
// screen, 7 points are 14 pixels, or 0.04375 inch. Without a GL view the scale counts as 1.
float ScrollView::convertDistanceFromPointToInch(const Vec2& distance) const
{
    GLView* glView = Director::getInstance()->getOpenGLView();
    float scaleX = glView ? glView->getScaleX() : 1.0f;
    float scaleY = glView ? glView->getScaleY() : 1.0f;
    float dpi = static_cast<float>(Device::getDPI());
    float dx = distance.x * scaleX / dpi;
    float dy = distance.y * scaleY / dpi;
    return std::sqrt(dx * dx + dy * dy);
}

// Receives touches that landed on a child, so that dragging a button can scroll the view. With
// touch enabled the view deals with the event itself and does not hand it to the base class.
void ScrollView::interceptTouchEvent(Widget::TouchEventType event, Widget* sender, Touch* touch)
{
    if (!_touchEnabled)
    {
        Layout::interceptTouchEvent(event, sender, touch);
        return;
    }

    Vec2 touchPoint = touch->getLocation();
    switch (event)
    {
    case Widget::TouchEventType::BEGAN:
        _isInterceptTouch = true;
        _touchBeganPosition = touchPoint;
        handlePressLogic(touch);
        break;
    case Widget::TouchEventType::MOVED:
    {
        _touchMovePosition = touchPoint;
        // Distance is measured from where the child was first touched, along the scrolled axis
        // alone, so sideways drift on a vertical list does not count.
        Vec2 travelled = sender->getTouchBeganPosition() - touchPoint;
        float offsetInInch = 0;
        switch (_direction)
        {
        case Direction::HORIZONTAL:
            offsetInInch = convertDistanceFromPointToInch(Vec2(std::abs(travelled.x), 0));
            break;
        case Direction::VERTICAL:
            offsetInInch = convertDistanceFromPointToInch(Vec2(0, std::abs(travelled.y)));
            break;
        case Direction::BOTH:
            offsetInInch = convertDistanceFromPointToInch(travelled);
            break;
        // The offset stays zero, so with the default threshold a drag on a child does not scroll.
        case Direction::NONE:
            break;
        }
        if (offsetInInch > _childFocusCancelOffsetInInch)
        {
            // The child loses its pressed look once the gesture counts as a scroll. Each move
            // applies its own step, so the distance travelled before the threshold is not made up.
            sender->setHighlighted(false);
            handleMoveLogic(touch);
        }
        break;
    }
    case Widget::TouchEventType::ENDED:
    case Widget::TouchEventType::CANCELED:
        _touchEndPosition = touchPoint;
        handleReleaseLogic(touch);
        // The view will not see the end of a touch its child swallowed.
        if (sender->isSwallowTouches())
            _isInterceptTouch = false;
        break;
    }
}

// Events

void ScrollView::processScrollEvent(MoveDirection direction, bool bounce)
{
    // Direction values double as event numbers, and each bounce event lies five above its scroll
    // event. MoveDirection and both event enums have to be renumbered together, or listeners
    // receive the wrong event.
    int number = static_cast<int>(direction) + (bounce ? 5 : 0);
    dispatchEvent(static_cast<ScrollviewEventType>(number), static_cast<EventType>(number));
}

void ScrollView::processScrollingEvent()
{
    dispatchEvent(ScrollviewEventType::SCROLLVIEW_EVENT_SCROLLING, EventType::SCROLLING);
}

// Calls the older listener, the typed callback and the generic callback in that order, holding a
// reference throughout because any of them may remove the view.
void ScrollView::dispatchEvent(ScrollviewEventType scrollEventType, EventType eventType)
{
    retain();
    if (_scrollViewEventListener && _scrollViewEventSelector)
        (_scrollViewEventListener->*_scrollViewEventSelector)(this, scrollEventType);
    if (_eventCallback)
        _eventCallback(this, eventType);
    if (_ccEventCallback)
        _ccEventCallback(this, static_cast<int>(eventType));
    release();
}

// No reference to the target is taken here, so it must outlive the registration or be replaced by
// null first. A later call replaces the earlier listener.
void ScrollView::addEventListenerScrollView(Ref* target, SEL_ScrollViewEvent selector)
{
    _scrollViewEventListener = target;
    _scrollViewEventSelector = selector;
}

void ScrollView::addEventListener(const ccScrollViewCallback& callback)
{
    _eventCallback = callback;
}

// Settings

void ScrollView::setDirection(Direction direction)
{
    // The bars are rebuilt because the direction decides which exist. New bars carry their own
    // defaults, so colour, width and other bar settings have to be applied again afterwards.
    _direction = direction;
    if (_scrollBarEnabled)
    {
        removeScrollBar();
        initScrollBar();
    }
}

Widget* ScrollView::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // In a linear layout the container knows the order of the children, so it chooses the next
    // focus; other layouts use the general widget search.
    Type type = getLayoutType();
    if (type == Type::VERTICAL || type == Type::HORIZONTAL)
        return _innerContainer->findNextFocusedWidget(direction, current);
    return Widget::findNextFocusedWidget(direction, current);
}

// Scroll bars

void ScrollView::initScrollBar()
{
    // Creates just the bars that are missing, so a repeated call adds no duplicates. They are
    // protected children, which keeps them fixed to the view instead of scrolling with the
    // content.
    if (_direction != Direction::HORIZONTAL && !_verticalScrollBar)
    {
        _verticalScrollBar = ScrollViewBar::create(this, Direction::VERTICAL);
        if (_verticalScrollBar)
            addProtectedChild(_verticalScrollBar, kScrollBarZOrder);
    }
    if (_direction != Direction::VERTICAL && !_horizontalScrollBar)
    {
        _horizontalScrollBar = ScrollViewBar::create(this, Direction::HORIZONTAL);
        if (_horizontalScrollBar)
            addProtectedChild(_horizontalScrollBar, kScrollBarZOrder);
    }
}

void ScrollView::removeScrollBar()
{
    if (_verticalScrollBar)
    {
        removeProtectedChild(_verticalScrollBar);
        // Removal can destroy the bar, and the other methods test these pointers before use, so
        // they must be cleared at once.
        _verticalScrollBar = nullptr;
    }
    if (_horizontalScrollBar)
    {
        removeProtectedChild(_horizontalScrollBar);
        _horizontalScrollBar = nullptr;
    }
}

// Disabling removes the bars together with their settings; enabling creates fresh ones with
// defaults.
void ScrollView::setScrollBarEnabled(bool enabled)
{
    if (_scrollBarEnabled == enabled)
        return;
    if (_scrollBarEnabled)
        removeScrollBar();
    _scrollBarEnabled = enabled;
    if (_scrollBarEnabled)
        initScrollBar();
}

// Forwards the position to the bars the direction permits. Like the other bar setters, it has no
// effect while the bars are absent, and the value is not remembered for later.
void ScrollView::setScrollBarPositionFromCorner(const Vec2& positionFromCorner)
{
    if (_direction != Direction::HORIZONTAL)
        setScrollBarPositionFromCornerForVertical(positionFromCorner);
    if (_direction != Direction::VERTICAL)
        setScrollBarPositionFromCornerForHorizontal(positionFromCorner);
}

void ScrollView::setScrollBarPositionFromCornerForVertical(const Vec2& positionFromCorner)
{
    if (_verticalScrollBar)
        _verticalScrollBar->setPositionFromCorner(positionFromCorner);
}

Vec2 ScrollView::getScrollBarPositionFromCornerForVertical() const
{
    return _verticalScrollBar ? _verticalScrollBar->getPositionFromCorner() : Vec2::ZERO;
}

void ScrollView::setScrollBarPositionFromCornerForHorizontal(const Vec2& positionFromCorner)
{
    if (_horizontalScrollBar)
        _horizontalScrollBar->setPositionFromCorner(positionFromCorner);
}

Vec2 ScrollView::getScrollBarPositionFromCornerForHorizontal() const
{
    return _horizontalScrollBar ? _horizontalScrollBar->getPositionFromCorner() : Vec2::ZERO;
}

void ScrollView::setScrollBarWidth(float width)
{
    if (_verticalScrollBar)
        _verticalScrollBar->setWidth(width);
    if (_horizontalScrollBar)
        _horizontalScrollBar->setWidth(width);
}

// The bar getters ask the vertical bar first, as the setters give both the same value; with no
// bars they fall back to a fixed default.
float ScrollView::getScrollBarWidth() const
{
    if (_verticalScrollBar)
        return _verticalScrollBar->getWidth();
    if (_horizontalScrollBar)
        return _horizontalScrollBar->getWidth();
    return 0;
}

void ScrollView::setScrollBarColor(const Color3B& color)
{
    if (_verticalScrollBar)
        _verticalScrollBar->setColor(color);
    if (_horizontalScrollBar)
        _horizontalScrollBar->setColor(color);
}

const Color3B& ScrollView::getScrollBarColor() const
{
    if (_verticalScrollBar)
        return _verticalScrollBar->getColor();
    if (_horizontalScrollBar)
        return _horizontalScrollBar->getColor();
    return Color3B::WHITE;
}

void ScrollView::setScrollBarOpacity(uint8_t opacity)
{
    if (_verticalScrollBar)
        _verticalScrollBar->setOpacity(opacity);
    if (_horizontalScrollBar)
        _horizontalScrollBar->setOpacity(opacity);
}

uint8_t ScrollView::getScrollBarOpacity() const
{
    if (_verticalScrollBar)
        return _verticalScrollBar->getOpacity();
    if (_horizontalScrollBar)
        return _horizontalScrollBar->getOpacity();
    return 255;
}

void ScrollView::setScrollBarAutoHideEnabled(bool autoHideEnabled)
{
    if (_verticalScrollBar)
        _verticalScrollBar->setAutoHideEnabled(autoHideEnabled);
    if (_horizontalScrollBar)
        _horizontalScrollBar->setAutoHideEnabled(autoHideEnabled);
}

bool ScrollView::isScrollBarAutoHideEnabled() const
{
    if (_verticalScrollBar)
        return _verticalScrollBar->isAutoHideEnabled();
    if (_horizontalScrollBar)
        return _horizontalScrollBar->isAutoHideEnabled();
    return false;
}

void ScrollView::setScrollBarAutoHideTime(float autoHideTime)
{
    if (_verticalScrollBar)
        _verticalScrollBar->setAutoHideTime(autoHideTime);
    if (_horizontalScrollBar)
        _horizontalScrollBar->setAutoHideTime(autoHideTime);
}

float ScrollView::getScrollBarAutoHideTime() const
{
    if (_verticalScrollBar)
        return _verticalScrollBar->getAutoHideTime();
    if (_horizontalScrollBar)
        return _horizontalScrollBar->getAutoHideTime();
    return 0;
}

// Cloning

Widget* ScrollView::createCloneInstance()
{
    return ScrollView::create();
}

void ScrollView::copyClonedWidgetChildren(Widget* model)
{
    Layout::copyClonedWidgetChildren(model);
}

// Copies settings and scroll state from another scroll view, and leaves this one unchanged if the
// widget is of another type. Since a scroll in progress is copied too, the clone continues it from
// the same point.
void ScrollView::copySpecialProperties(Widget* widget)
{
    auto* scrollView = dynamic_cast<ScrollView*>(widget);
    if (!scrollView)
        return;
    Layout::copySpecialProperties(widget);
    // Comes before the bar settings because it may rebuild the bars, which would discard anything
    // set on them earlier.
    setDirection(scrollView->_direction);
    setInnerContainerPosition(scrollView->getInnerContainerPosition());
    setInnerContainerSize(scrollView->getInnerContainerSize());
    _topBoundary = scrollView->_topBoundary;
    _bottomBoundary = scrollView->_bottomBoundary;
    _leftBoundary = scrollView->_leftBoundary;
    _rightBoundary = scrollView->_rightBoundary;
    _isTouching = scrollView->_isTouching;
    _childFocusCancelOffsetInInch = scrollView->_childFocusCancelOffsetInInch;
    _touchMoveDisplacements = scrollView->_touchMoveDisplacements;
    _touchMoveTimeDeltas = scrollView->_touchMoveTimeDeltas;
    _touchMovePreviousTimestamp = scrollView->_touchMovePreviousTimestamp;
    _autoScrolling = scrollView->_autoScrolling;
    _autoScrollAttenuate = scrollView->_autoScrollAttenuate;
    _autoScrollStartPosition = scrollView->_autoScrollStartPosition;
    _autoScrollTargetDelta = scrollView->_autoScrollTargetDelta;
    _autoScrollTotalTime = scrollView->_autoScrollTotalTime;
    _autoScrollAccumulatedTime = scrollView->_autoScrollAccumulatedTime;
    _autoScrollCurrentlyOutOfBoundary = scrollView->_autoScrollCurrentlyOutOfBoundary;
    _autoScrollBraking = scrollView->_autoScrollBraking;
    _autoScrollBrakingStartPosition = scrollView->_autoScrollBrakingStartPosition;
    setInertiaScrollEnabled(scrollView->_inertiaScrollEnabled);
    setBounceEnabled(scrollView->_bounceEnabled);
    // The clone reports to the same listeners as its model. They are copied after the container
    // has been placed, so that placing it does not notify the model's _eventCallback.
    _scrollViewEventListener = scrollView->_scrollViewEventListener;
    _scrollViewEventSelector = scrollView->_scrollViewEventSelector;
    _eventCallback = scrollView->_eventCallback;
    _ccEventCallback = scrollView->_ccEventCallback;

    // Brings the bars into existence, or removes them, before their settings are copied; the
    // setters below would do nothing without them.
    setScrollBarEnabled(scrollView->isScrollBarEnabled());
    if (isScrollBarEnabled())
    {
        if (_direction != Direction::HORIZONTAL)
            setScrollBarPositionFromCornerForVertical(scrollView->getScrollBarPositionFromCornerForVertical());
        if (_direction != Direction::VERTICAL)
            setScrollBarPositionFromCornerForHorizontal(scrollView->getScrollBarPositionFromCornerForHorizontal());
        setScrollBarWidth(scrollView->getScrollBarWidth());
        setScrollBarColor(scrollView->getScrollBarColor());
        setScrollBarAutoHideEnabled(scrollView->isScrollBarAutoHideEnabled());
        setScrollBarAutoHideTime(scrollView->getScrollBarAutoHideTime());
    }
}

} // namespace ui
} // namespace kiln
