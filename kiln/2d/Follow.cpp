/*
 * Moves the target the opposite way to the followed node, so that the node seems to stand still in
 * the window. initWithTarget turns the window size and world rectangle into limits once, and step
 * only subtracts and clamps. A later change of window size has no effect on a running action,
 * while a clone goes through initWithTarget again and picks it up.
 */
#include "2d/Follow.h"

#include <algorithm>
#include <new>

#include "2d/Node.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"

namespace kiln {

Follow* Follow::create(Node* followedNode, const Rect& rect)
{
    return autoreleaseIfInitialised(new (std::nothrow) Follow(), [followedNode, &rect](Follow* follow) {
        return follow->initWithTarget(followedNode, rect);
    });
}

Follow::Follow()
    : _followedNode(nullptr)
    , _boundarySet(false)
    , _boundaryFullyCovered(false)
    , _leftBoundary(0.0f)
    , _rightBoundary(0.0f)
    , _topBoundary(0.0f)
    , _bottomBoundary(0.0f)
    , _worldRect(Rect::ZERO)
{
}

Follow::~Follow()
{
    KL_SAFE_RELEASE(_followedNode);
}

bool Follow::initWithTarget(Node* followedNode, const Rect& rect)
{
    if (!followedNode)
    {
        log("Follow: no node to follow (world rectangle %g, %g, %g x %g)", static_cast<double>(rect.origin.x),
            static_cast<double>(rect.origin.y), static_cast<double>(rect.size.width),
            static_cast<double>(rect.size.height));
        return false;
    }
    // Retained before the old node is released, so a second call with the same node cannot free
    // it.
    followedNode->retain();
    KL_SAFE_RELEASE(_followedNode);
    _followedNode = followedNode;
    _worldRect = rect;
    _boundarySet = !rect.equals(Rect::ZERO);
    _boundaryFullyCovered = false;

    const Size winSize = Director::getInstance()->getWinSize();
    _fullScreenSize = Vec2(winSize.width, winSize.height);
    _halfScreenSize = _fullScreenSize * 0.5f;

    if (_boundarySet)
    {
        // With a 480 x 320 window and a 960 x 640 world at the origin, x may run from -480 to 0
        // and y from -320 to 0.
        _leftBoundary = -((rect.origin.x + rect.size.width) - _fullScreenSize.x);
        _rightBoundary = -rect.origin.x;
        _topBoundary = -rect.origin.y;
        _bottomBoundary = -((rect.origin.y + rect.size.height) - _fullScreenSize.y);

        // A world narrower or lower than the window is centred in it.
        if (_rightBoundary < _leftBoundary)
            _rightBoundary = _leftBoundary = (_leftBoundary + _rightBoundary) / 2;
        // A world 200 high in a window 320 high gives a top of 0 and a bottom of 120; both become
        // 60.
        if (_topBoundary < _bottomBoundary)
            _topBoundary = _bottomBoundary = (_topBoundary + _bottomBoundary) / 2;

        if (_topBoundary == _bottomBoundary && _leftBoundary == _rightBoundary)
            _boundaryFullyCovered = true;
    }
    return true;
}

Follow* Follow::clone() const
{
    return Follow::create(_followedNode, _worldRect);
}

Follow* Follow::reverse() const
{
    return clone();
}

bool Follow::isDone() const
{
    return !_followedNode->isRunning();
}

void Follow::step(float)
{
    if (!_target)
        return;
    if (!_boundarySet)
    {
        _target->setPosition(_halfScreenSize - _followedNode->getPosition());
        return;
    }
    if (_boundaryFullyCovered)
        return;

    const Vec2 position = _halfScreenSize - _followedNode->getPosition();
    // std::clamp needs its lower limit first, hence the min and max. With limits -480 to 0 and a
    // window 480 wide, a node at x 100 wants 140 and gets 0; one at 500 gets -260.
    const float x = std::clamp(position.x, std::min(_leftBoundary, _rightBoundary),
                               std::max(_leftBoundary, _rightBoundary));
    const float y = std::clamp(position.y, std::min(_bottomBoundary, _topBoundary),
                               std::max(_bottomBoundary, _topBoundary));
    _target->setPosition(x, y);
}

} // namespace kiln
