/*
 * Builds the bar from three sprites and turns the container's size and offset into the bar's
 * length and place. A scroll enters through onScrolled, which restores the opacity, restarts the
 * hide timer, then measures, resizes and moves the bar. update counts that timer down and dims the
 * bar, and a touch holds the countdown. The geometry is worked out for an upright bar; a
 * horizontal one is the same bar turned by 90 degrees.
 */
#include "ui/UIScrollViewBar.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "2d/Sprite.h"
#include "base/Macros.h"
#include "base/Utils.h"
#include "ui/UIScrollViewBarImages.h"

namespace kiln {
namespace ui {

// Not const, but init reads it once per bar, so a change shows in bars created afterwards.
Color3B DEFAULT_COLOR(52, 65, 87);

namespace {
constexpr uint8_t kDefaultOpacity = 102;
constexpr float kDefaultMargin = 20.0f;
constexpr float kDefaultAutoHideTime = 0.2f;
// Pulling beyond an edge shortens the bar this many times faster than the pull.
constexpr float kOutOfBoundaryShrink = 20.0f;
} // namespace

ScrollViewBar::ScrollViewBar(ScrollView* parent, ScrollView::Direction direction)
    : _parent(parent)
    , _direction(direction)
    , _upperHalfCircle(nullptr)
    , _lowerHalfCircle(nullptr)
    , _body(nullptr)
    , _opacity(kDefaultOpacity)
    , _marginFromBoundary(kDefaultMargin)
    , _marginForLength(kDefaultMargin)
    , _touching(false)
    , _autoHideEnabled(true)
    , _autoHideTime(kDefaultAutoHideTime)
    , _autoHideRemainingTime(0)
{
    // The pixels belong to the child sprites, so colour and opacity set on this node must cascade
    // to reach them.
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

ScrollViewBar::~ScrollViewBar() = default;

ScrollViewBar* ScrollViewBar::create(ScrollView* parent, ScrollView::Direction direction)
{
    auto* bar = new (std::nothrow) ScrollViewBar(parent, direction);
    if (bar && bar->init())
    {
        bar->autorelease();
        return bar;
    }
    KL_SAFE_DELETE(bar);
    return nullptr;
}

bool ScrollViewBar::init()
{
    if (!ProtectedNode::init())
        return false;

    _upperHalfCircle = utils::createSpriteFromBase64(SCROLL_BAR_CAP_PNG);
    if (!_upperHalfCircle)
        return false;
    _upperHalfCircle->setAnchorPoint(Vec2::ANCHOR_MIDDLE_BOTTOM);
    addProtectedChild(_upperHalfCircle);

    _lowerHalfCircle = Sprite::createWithTexture(_upperHalfCircle->getTexture(), _upperHalfCircle->getTextureRect(),
                                                 _upperHalfCircle->isTextureRectRotated());
    if (!_lowerHalfCircle)
        return false;
    // Flipped about its bottom anchor, the cap hangs below the origin with its flat side against
    // the body.
    _lowerHalfCircle->setScaleY(-1);
    _lowerHalfCircle->setAnchorPoint(Vec2::ANCHOR_MIDDLE_BOTTOM);
    addProtectedChild(_lowerHalfCircle);

    _body = utils::createSpriteFromBase64(SCROLL_BAR_BODY_PNG);
    if (!_body)
        return false;
    _body->setAnchorPoint(Vec2::ANCHOR_MIDDLE_BOTTOM);
    addProtectedChild(_body);

    setColor(DEFAULT_COLOR);

    if (_direction == ScrollView::Direction::HORIZONTAL)
        setRotation(90);

    // Calls the base class because this class's setOpacity just stores the target, which must
    // survive for the first scroll.
    if (_autoHideEnabled)
        ProtectedNode::setOpacity(0);
    return true;
}

void ScrollViewBar::onEnter()
{
    ProtectedNode::onEnter();
    scheduleUpdate();
}

void ScrollViewBar::update(float dt)
{
    processAutoHide(dt);
}

void ScrollViewBar::setPositionFromCorner(const Vec2& positionFromCorner)
{
    if (_direction == ScrollView::Direction::VERTICAL)
    {
        _marginFromBoundary = positionFromCorner.x;
        _marginForLength = positionFromCorner.y;
    }
    else
    {
        _marginForLength = positionFromCorner.x;
        _marginFromBoundary = positionFromCorner.y;
    }
}

Vec2 ScrollViewBar::getPositionFromCorner() const
{
    if (_direction == ScrollView::Direction::VERTICAL)
        return Vec2(_marginFromBoundary, _marginForLength);
    return Vec2(_marginForLength, _marginFromBoundary);
}

void ScrollViewBar::setWidth(float width)
{
    float scale = width / _body->getContentSize().width;
    _body->setScaleX(scale);
    _upperHalfCircle->setScale(scale);
    // The minus sign keeps the lower cap upside down; the mirroring in x that comes with it does
    // not show on a symmetrical half-disc.
    _lowerHalfCircle->setScale(-scale);
}

float ScrollViewBar::getWidth() const
{
    return _body->getBoundingBox().size.width;
}

void ScrollViewBar::setAutoHideEnabled(bool autoHideEnabled)
{
    _autoHideEnabled = autoHideEnabled;
    ProtectedNode::setOpacity(_opacity);
}

void ScrollViewBar::onTouchBegan()
{
    if (!_autoHideEnabled)
        return;
    _touching = true;
}

void ScrollViewBar::onTouchEnded()
{
    if (!_autoHideEnabled)
        return;
    _touching = false;
    // A bar that has already faded stays hidden; one still showing gets the full time again.
    if (_autoHideRemainingTime <= 0)
        return;
    _autoHideRemainingTime = _autoHideTime;
}

void ScrollViewBar::processAutoHide(float dt)
{
    if (!_autoHideEnabled || _autoHideRemainingTime <= 0 || _touching)
        return;
    _autoHideRemainingTime -= dt;
    // False when setAutoHideTime shortened the time during the countdown; the ratio below would
    // then exceed 1. With 0.2 s in all and 0.15 s left, the opacity is 102 * 0.75, cut to 76.
    if (_autoHideRemainingTime <= _autoHideTime)
    {
        _autoHideRemainingTime = std::max(0.0f, _autoHideRemainingTime);
        ProtectedNode::setOpacity(static_cast<uint8_t>(_opacity * (_autoHideRemainingTime / _autoHideTime)));
    }
}

void ScrollViewBar::onScrolled(const Vec2& outOfBoundary)
{
    if (_autoHideEnabled)
    {
        _autoHideRemainingTime = _autoHideTime;
        ProtectedNode::setOpacity(_opacity);
    }

    Layout* inner = _parent->getInnerContainer();
    bool vertical = _direction == ScrollView::Direction::VERTICAL;
    float innerMeasure = vertical ? inner->getContentSize().height : inner->getContentSize().width;
    float viewMeasure = vertical ? _parent->getContentSize().height : _parent->getContentSize().width;
    float outValue = vertical ? outOfBoundary.y : outOfBoundary.x;
    // The container moves to negative coordinates as it scrolls, so the sign is turned to get a
    // distance from 0 upwards.
    float innerPosition = vertical ? -inner->getPositionY() : -inner->getPositionX();

    float length = calculateLength(innerMeasure, viewMeasure, outValue);
    Vec2 position = calculatePosition(innerMeasure, viewMeasure, innerPosition, outValue, length);
    updateLength(length);
    setPosition(position);
}

// The track, which is the view less a margin at both ends, times the visible share. A view of 200
// on content of 400 with margins of 20 gives 160 * 0.5 = 80; a pull of 10 raises the divisor to
// 600 and the length drops to about 53.
float ScrollViewBar::calculateLength(float innerContainerMeasure, float scrollViewMeasure,
                                     float outOfBoundaryValue) const
{
    float denominator = innerContainerMeasure;
    if (outOfBoundaryValue != 0)
        denominator += std::abs(outOfBoundaryValue) * kOutOfBoundaryShrink;
    // An empty view with an empty container has nothing to show.
    if (denominator == 0)
        return 0;
    float lengthRatio = scrollViewMeasure / denominator;
    return std::abs(scrollViewMeasure - 2 * _marginForLength) * lengthRatio;
}

// Places the bar's lower end on the free part of the track. With view 200, content 400, length 80,
// margins 20 and an offset of 100, the ratio is 0.5 and the position 80 * 0.5 + 20 = 60. Content
// that exactly fits leaves a divisor of 0, and the ratio stays 0.
Vec2 ScrollViewBar::calculatePosition(float innerContainerMeasure, float scrollViewMeasure,
                                      float innerContainerPosition, float outOfBoundaryValue, float length) const
{
    float denominatorValue = innerContainerMeasure - scrollViewMeasure;
    if (outOfBoundaryValue != 0)
        denominatorValue += std::abs(outOfBoundaryValue);

    float positionRatio = 0;
    if (denominatorValue != 0)
        positionRatio = std::clamp(innerContainerPosition / denominatorValue, 0.0f, 1.0f);

    float position = (scrollViewMeasure - length - 2 * _marginForLength) * positionRatio + _marginForLength;
    if (_direction == ScrollView::Direction::VERTICAL)
        return Vec2(_parent->getContentSize().width - _marginFromBoundary, position);
    return Vec2(position, _marginFromBoundary);
}

void ScrollViewBar::updateLength(float length)
{
    float ratio = length / _body->getTextureRect().size.height;
    _body->setScaleY(ratio);
    // The body grows upwards from its bottom anchor, so the upper cap must follow its top end
    // while the lower cap stays put.
    _upperHalfCircle->setPositionY(_body->getPositionY() + length);
}

} // namespace ui
} // namespace kiln
