#pragma once

#include <cstdint>
#include <functional>

#include "math/Vec2.h"
#include "qorkit/QORView.h"

namespace QorKit {

class QORScrollView;

// Told when the container moved and when a motion came to rest; not owned.
class QORScrollViewDelegate
{
public:
    virtual void qorScrollViewDidScroll(QORScrollView* view) = 0;
    virtual void qorScrollViewDidMotion(QORScrollView* view) = 0;
};

// A kinetic scroll view: one container view that follows the finger, with
// rubber-band resistance beyond the content's edges, inertia after release,
// springing back at the edges where bounce is on, and optional paging in
// steps of the view's own size. Velocities are points per frame; the
// container's position is the scroll offset (0 at the start, negative
// towards the far side of the content).
class QORScrollView : public QORView
{
public:
    using Callback = std::function<void(QORScrollView* view)>;

    static QORScrollView* create();

    ~QORScrollView() override;

    bool init() override;
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;

    bool viewTouchBegan(kiln::Touch* touch, kiln::Event* event) override;
    void viewTouchMoved(kiln::Touch* touch, kiln::Event* event) override;
    void viewTouchEnded(kiln::Touch* touch, kiln::Event* event) override;
    void viewTouchCancelled(kiln::Touch* touch, kiln::Event* event) override;

    // Springs both axes to the target: past it by a point, then back onto it.
    virtual void scrollTo(kiln::Vec2 target);

    QORView* getContainer() const { return _container; }
    void setDelegate(QORScrollViewDelegate* delegate) { _delegate = delegate; }
    void setBounceHorizontal(bool bounce) { _bounceHorizontal = bounce; }
    void setBounceVertical(bool bounce) { _bounceVertical = bounce; }
    void setPaging(bool paging) { _paging = paging; }
    bool isBounceHorizontal() const { return _bounceHorizontal; }
    bool isBounceVertical() const { return _bounceVertical; }
    bool isPaging() const { return _paging; }
    void setScrollCallback(const Callback& callback) { _scrollCallback = callback; }
    void setMotionCallback(const Callback& callback) { _motionCallback = callback; }

    const kiln::Vec2& getVelocity() const { return _velocity; }
    bool isDragging() const { return _dragging; }

protected:
    QORScrollView() = default;

private:
    // One axis of the frame step, over plain numbers.
    struct Axis
    {
        float coordinate;
        float velocity;
        int8_t direction;
        float target;
        float page;
        float contentLength;
        bool bounce;
    };

    void stepAxis(Axis& axis, float dt) const;
    void stepSpring(Axis& axis, float dt) const;
    void stepFree(Axis& axis) const;
    void moveContainer(const kiln::Vec2& position);
    void endDrag(kiln::Touch* touch);

    QORView* _container = nullptr;
    QORScrollViewDelegate* _delegate = nullptr;
    bool _bounceHorizontal = false;
    bool _bounceVertical = false;
    bool _paging = false;
    Callback _scrollCallback;
    Callback _motionCallback;
    kiln::Vec2 _latestPoint;
    kiln::Vec2 _previousPoint;
    kiln::Vec2 _earlierPoint;
    kiln::Vec2 _velocity;
    int8_t _directionX = 0;
    int8_t _directionY = 0;
    float _targetX = 0.0f;
    float _targetY = 0.0f;
    bool _dragging = false;
};

} // namespace QorKit
