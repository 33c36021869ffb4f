/*
 * Moves one container view with the finger and, after release, by inertia, springs and paging. A
 * drag sets the container's position directly, and its end leaves only a velocity behind. From
 * there update advances each axis on its own once per frame: a nonzero direction means a spring
 * towards the target, zero means running free. Both ways end in moveContainer, which tells the
 * listeners. Touches also go to the base view for the children, who lose them once the container
 * moves.
 */
#include "qorkit/QORScrollView.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/Touch.h"

namespace QorKit {

using kiln::Event;
using kiln::Touch;
using kiln::Vec2;

namespace {

// Drag beyond an edge moves the content this many times slower.
constexpr float kResistance = 3.2f;
// A first move that pushes against a held edge this far while hardly moving
// along the other axis goes to the content instead.
constexpr float kReleaseAlongY = 5.0f;
constexpr float kReleaseOvershootX = 5.0f;
constexpr float kReleaseAlongX = 15.0f;
constexpr float kReleaseOvershootY = 2.0f;
constexpr float kReleaseStepFactor = 0.5f;
// Must not be smaller than kStopSpeed: a finger lifted without moving leaves a speed of -0.01,
// which stepFree still treats as motion, so paging and the edge checks get one pass.
constexpr float kReleaseNudge = 0.01f;
// Squared speed below which a touch reaches the content.
constexpr float kRestingSpeedSquared = 0.1f;
constexpr float kStopSpeed = 0.01f;
// Speed (points per frame) of a flick that turns the page.
constexpr float kFlickSpeed = 7.0f;
constexpr float kInertia = 0.93f;
constexpr float kSpringTime = 0.1f;
constexpr float kReturnSpringTime = 0.15f;
constexpr float kPastTargetDamping = 0.55f;

// The result is never zero, as zero counts as negative: 0 becomes -0.01 and 10 becomes 10.01.
float nudged(float step)
{
    return step > 0.0f ? step + kReleaseNudge : step - kReleaseNudge;
}

} // namespace

QORScrollView* QORScrollView::create()
{
    auto* view = new (std::nothrow) QORScrollView();
    if (view && view->init())
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

QORScrollView::~QORScrollView() = default;

bool QORScrollView::init()
{
    if (!QORView::init())
        return false;
    _container = QORView::create();
    if (_container == nullptr)
        return false;
    addChild(_container);
    _latestPoint = Vec2::ZERO;
    _previousPoint = Vec2::ZERO;
    _earlierPoint = Vec2::ZERO;
    _velocity = Vec2::ZERO;
    return true;
}

void QORScrollView::onEnter()
{
    QORView::onEnter();
    scheduleUpdate();
}

void QORScrollView::onExit()
{
    unscheduleUpdate();
    QORView::onExit();
}

// The direction points back from the far side of the target, against the travel: going from 0 to
// -100 gives 1. The velocity is left alone, because a nonzero direction is enough for update to
// start the spring.
void QORScrollView::scrollTo(Vec2 target)
{
    const Vec2& current = _container->getPosition();
    _targetX = target.x;
    _directionX = target.x > current.x ? -1 : 1;
    _targetY = target.y;
    _directionY = target.y > current.y ? -1 : 1;
}

void QORScrollView::moveContainer(const Vec2& position)
{
    _container->setPosition(position);
    if (_delegate != nullptr)
        _delegate->qorScrollViewDidScroll(this);
    if (_scrollCallback)
        _scrollCallback(this);
}

// Touches

bool QORScrollView::viewTouchBegan(Touch* touch, Event* event)
{
    // Measured in this view's space, not the container's, so moving the container does not shift
    // the finger's coordinates.
    const Vec2 point = convertToNodeSpace(touch->getLocation());
    _latestPoint = point;
    _previousPoint = point;
    _earlierPoint = point;
    const bool wasResting = _velocity.lengthSquared() < kRestingSpeedSquared;
    // Together with the zero directions this drops a running spring and makes update leave the
    // container to the finger.
    _velocity = Vec2::ZERO;
    _directionX = 0;
    _directionY = 0;
    _dragging = true;
    // A flick in progress is only caught, not passed on.
    if (wasResting)
        QORView::viewTouchBegan(touch, event);
    return true;
}

void QORScrollView::viewTouchMoved(Touch* touch, Event* event)
{
    if (!_dragging)
    {
        QORView::viewTouchMoved(touch, event);
        return;
    }
    const Vec2 point = convertToNodeSpace(touch->getLocation());
    const Vec2 position = _container->getPosition();
    // The farthest offset: a view 100 wide over content 500 wide runs from 0 down to -400.
    const float minX = getContentSize().width - _container->getContentSize().width;
    const float minY = getContentSize().height - _container->getContentSize().height;

    // The edge itself already resists: the test uses the position before the move.
    float dx = point.x - _latestPoint.x;
    if (position.x >= 0.0f || position.x <= minX)
        dx /= kResistance;
    float dy = point.y - _latestPoint.y;
    if (position.y >= 0.0f || position.y <= minY)
        dy /= kResistance;
    float newX = position.x + dx;
    float newY = position.y + dy;

    float overshootX = 0.0f;
    if (!_bounceHorizontal)
    {
        if (newX > 0.0f)
        {
            overshootX = newX;
            newX = 0.0f;
        }
        else if (newX < minX)
        {
            overshootX = newX - minX;
            newX = minX;
        }
    }
    float overshootY = 0.0f;
    if (!_bounceVertical)
    {
        if (newY > 0.0f)
        {
            overshootY = newY;
            newY = 0.0f;
        }
        else if (newY < minY)
        {
            overshootY = newY - minY;
            newY = minY;
        }
    }

    const bool firstMove = _latestPoint.equals(_previousPoint);
    // With the container held at x 0, a first move of 20 to the right shrinks to 6.25 by
    // resistance, which exceeds 5; if y changes by less than 5, the drag is given up.
    const bool againstHeldEdge = (std::fabs(newY - position.y) < kReleaseAlongY &&
                                  std::fabs(overshootX) > kReleaseOvershootX) ||
                                 (std::fabs(newX - position.x) < kReleaseAlongX &&
                                  std::fabs(overshootY) > kReleaseOvershootY);
    if (firstMove && againstHeldEdge)
    {
        const Vec2 step = (point - _previousPoint) * kReleaseStepFactor;
        _velocity = Vec2(nudged(step.x), nudged(step.y));
        // Cleared before the children get the move: later moves then go straight to them, and
        // endDrag keeps the velocity set here.
        _dragging = false;
        QORView::viewTouchMoved(touch, event);
        return;
    }

    const Vec2 moved(newX, newY);
    if (!moved.equals(position))
    {
        // Makes the children let go of the touch, so its later phases stop at them. The base
        // version is called because this class's own would end the drag.
        QORView::viewTouchCancelled(touch, event);
        moveContainer(moved);
    }
    // Shifted from the oldest on; storing the new point first would make the last two equal, and
    // endDrag would see no movement.
    _earlierPoint = _previousPoint;
    _previousPoint = _latestPoint;
    _latestPoint = point;
    QORView::viewTouchMoved(touch, event);
}

// Turns the last movement into a velocity. With the previous point at (100, 50) and the finger
// lifted at (120, 50), half the step is (10, 0) and the velocity (10.01, -0.01).
void QORScrollView::endDrag(Touch* touch)
{
    if (!_dragging)
        return;
    Vec2 step = Vec2::ZERO;
    if (!_latestPoint.equals(_previousPoint))
        step = (convertToNodeSpace(touch->getLocation()) - _previousPoint) * kReleaseStepFactor;
    _velocity = Vec2(nudged(step.x), nudged(step.y));
    _dragging = false;
}

void QORScrollView::viewTouchEnded(Touch* touch, Event* event)
{
    endDrag(touch);
    QORView::viewTouchEnded(touch, event);
}

void QORScrollView::viewTouchCancelled(Touch* touch, Event* event)
{
    endDrag(touch);
    QORView::viewTouchCancelled(touch, event);
}

// Frame step

void QORScrollView::stepSpring(Axis& axis, float dt) const
{
    const float c = axis.coordinate;
    const float g = axis.direction;
    const float t = axis.target;
    float v = axis.velocity;
    // True once the container is beyond the target: for a bounce at 0 with direction -1 and the
    // container at 6, 0 > -6 holds.
    if (g * t > g * c)
    {
        // Coming back onto the target.
        axis.coordinate = c + v;
        const float remaining = t - (c + v);
        // While the container still moves away, the pull only slows it until it turns. After that
        // the speed is set anew from the remaining way: 6 points at dt 0.02 give 1.2 per frame.
        if (g * v < 0.0f)
        {
            v += remaining * dt / kReturnSpringTime;
        }
        else
        {
            v = remaining * dt / kSpringTime;
            if (std::fabs(v) < kStopSpeed)
            {
                axis.coordinate = t;
                axis.direction = 0;
                v = 0.0f;
            }
        }
    }
    else
    {
        // Running past the target, towards the point one beyond it.
        axis.coordinate = c + v + (t - c - g) * dt / kSpringTime;
        // The aim one point beyond makes the container cross the target and reach the branch
        // above, the only one that ends the spring. From 0 to -100 with direction 1 and dt 0.02,
        // the first step is -101 * 0.2 = -20.2.
        v *= kPastTargetDamping;
    }
    axis.velocity = v;
}

void QORScrollView::stepFree(Axis& axis) const
{
    const float c = axis.coordinate;
    float v = axis.velocity;
    if (std::fabs(v) < kStopSpeed)
    {
        axis.velocity = 0.0f;
        return;
    }
    // With pages of 100 and the container at -250, a speed above 7 picks page 2, one below -7 page
    // 3, and a slower one the nearest page, here 3 as 2.5 rounds up.
    if (_paging)
    {
        double page = 0.0;
        if (axis.page > 0.0f)
        {
            if (v > kFlickSpeed)
                page = -c / axis.page;
            else if (v < -kFlickSpeed)
                page = -c / axis.page + 1.0;
            else
                page = (0.5 * axis.page - c) / axis.page;
            // One is subtracted so that content of exactly 500 over pages of 100 ends at page 4,
            // not 5.
            const double lastPage = std::trunc((axis.contentLength - 1.0) / axis.page);
            page = std::max(0.0, std::min(std::trunc(page), lastPage));
        }
        const float t = static_cast<float>(-axis.page * page);
        axis.target = t;
        if (c == t)
        {
            v = 0.0f;
        }
        else if (axis.bounce)
        {
            axis.direction = t > c ? -1 : 1;
        }
        else
        {
            // The reverse of the sign used with bounce: stepSpring takes its returning branch at
            // once, so the container approaches the page without first running past it.
            axis.direction = t > c ? 1 : -1;
            v = 0.0f;
        }
    }

    float moved = c + v;
    const float farLimit = axis.page - axis.contentLength;
    if (axis.bounce)
    {
        // The content runs on with its speed and springs back.
        if (moved > 0.0f)
        {
            axis.target = 0.0f;
            axis.direction = -1;
        }
        else if (moved < farLimit)
        {
            axis.target = farLimit;
            axis.direction = 1;
        }
    }
    else if (moved > 0.0f)
    {
        moved = 0.0f;
        v = 0.0f;
    }
    else if (moved < farLimit)
    {
        moved = farLimit;
        v = 0.0f;
    }
    axis.coordinate = moved;
    axis.velocity = v * kInertia;
}

void QORScrollView::stepAxis(Axis& axis, float dt) const
{
    if (axis.direction != 0)
        stepSpring(axis, dt);
    else
        stepFree(axis);
}

void QORScrollView::update(float dt)
{
    const Vec2 start = _container->getPosition();
    // Kept to tell a motion that ends in this frame from a view that was already at rest.
    const Vec2 startVelocity = _velocity;
    const kiln::Size& pageSize = getContentSize();
    const kiln::Size& contentSize = _container->getContentSize();

    Axis x{start.x, _velocity.x, _directionX, _targetX, pageSize.width, contentSize.width, _bounceHorizontal};
    stepAxis(x, dt);
    Axis y{start.y, _velocity.y, _directionY, _targetY, pageSize.height, contentSize.height, _bounceVertical};
    stepAxis(y, dt);

    // Stored before moveContainer notifies anyone, so that a scrollTo made from a handler is not
    // overwritten by this frame's results.
    _velocity = Vec2(x.velocity, y.velocity);
    _directionX = x.direction;
    _targetX = x.target;
    _directionY = y.direction;
    _targetY = y.target;

    const Vec2 position(x.coordinate, y.coordinate);
    if (!position.equals(start))
        moveContainer(position);
    // A spring can pass through a standstill on its way back to the target;
    // the motion has ended only when no spring is left either.
    const bool springing = _directionX != 0 || _directionY != 0;
    if (!startVelocity.equals(Vec2::ZERO) && _velocity.equals(Vec2::ZERO) && !springing)
    {
        if (_delegate != nullptr)
            _delegate->qorScrollViewDidMotion(this);
        if (_motionCallback)
            _motionCallback(this);
    }
}

} // namespace QorKit
