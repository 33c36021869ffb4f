/*
 * Keeps a node placed and sized relative to its parent, using edges, margins, percentages and
 * stretch flags stored per axis. The setters write to the owner node and refresh the stored
 * percentages and margins they affect, so the settings describe the node's current geometry. When
 * the parent's size changes, refreshLayout runs the other way: it reads those settings, computes a
 * size and position for each axis through one shared routine, writes them to the owner and then
 * lays out the owner's content. Much of this needs an owner with a parent; without one, setters
 * only store their value, pass it straight to the owner or do nothing.
 */
#include "ui/UILayoutComponent.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "2d/Node.h"
#include "base/Log.h"
#include "ui/UIHelper.h"
#include "ui/UIPageView.h"

namespace kiln {
namespace ui {

const char* const LayoutComponent::COMPONENT_NAME = "__ui_layout";

LayoutComponent::LayoutComponent()
    : _horizontalEdge(HorizontalEdge::None),
      _verticalEdge(VerticalEdge::None),
      _leftMargin(0.0f),
      _rightMargin(0.0f),
      _bottomMargin(0.0f),
      _topMargin(0.0f),
      _usingPositionPercentX(false),
      _positionPercentX(0.0f),
      _usingPositionPercentY(false),
      _positionPercentY(0.0f),
      _usingStretchWidth(false),
      _usingStretchHeight(false),
      _percentWidth(0.0f),
      _usingPercentWidth(false),
      _percentHeight(0.0f),
      _usingPercentHeight(false),
      _isActive(true),
      _usingPercentOnly(false)
{
    // bindLayoutComponent looks the component up by this name, so it has to be set before the
    // component is added to a node.
    _name = COMPONENT_NAME;
}

LayoutComponent::~LayoutComponent() = default;

LayoutComponent* LayoutComponent::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) LayoutComponent(), [](LayoutComponent* c) { return c->init(); });
}

bool LayoutComponent::init()
{
    return Component::init();
}

// Binding twice returns the component already on the node, so its settings survive. The result is
// nullptr for a null node, or when creating or adding the component fails.
LayoutComponent* LayoutComponent::bindLayoutComponent(Node* node)
{
    if (!node)
        return nullptr;
    if (auto* existing = dynamic_cast<LayoutComponent*>(node->getComponent(COMPONENT_NAME)))
        return existing;
    LayoutComponent* component = LayoutComponent::create();
    if (!component || !node->addComponent(component))
    {
        log("LayoutComponent: cannot bind a layout component to node '%s'", node->getName().c_str());
        return nullptr;
    }
    return component;
}

// A non-null result also proves that _owner is set, which is why callers test only the parent
// before they use _owner.
Node* LayoutComponent::getOwnerParent()
{
    return _owner ? _owner->getParent() : nullptr;
}

void LayoutComponent::setUsingPercentContentSize(bool isUsed)
{
    _usingPercentWidth = _usingPercentHeight = isUsed;
}

// True only when both axes use a percentage; with just one enabled this reports false.
bool LayoutComponent::getUsingPercentContentSize() const
{
    return _usingPercentWidth && _usingPercentHeight;
}

// A percentage position and a horizontal edge exclude each other, so enabling one clears the other
// here and in setHorizontalEdge. Disabling the percentage does not bring back the earlier edge.
// Only the flags change; the owner moves at the next refreshLayout.
void LayoutComponent::setPositionPercentXEnabled(bool isUsed)
{
    _usingPositionPercentX = isUsed;
    if (isUsed)
        _horizontalEdge = HorizontalEdge::None;
}

void LayoutComponent::setPositionPercentYEnabled(bool isUsed)
{
    _usingPositionPercentY = isUsed;
    if (isUsed)
        _verticalEdge = VerticalEdge::None;
}

// Center clears the percentage flag too, yet still places the owner by _positionPercentX. That is
// why code elsewhere tests for the flag or Center together.
void LayoutComponent::setHorizontalEdge(HorizontalEdge edge)
{
    _horizontalEdge = edge;
    if (edge != HorizontalEdge::None)
        _usingPositionPercentX = false;
}

void LayoutComponent::setVerticalEdge(VerticalEdge edge)
{
    _verticalEdge = edge;
    if (edge != VerticalEdge::None)
        _usingPositionPercentY = false;
}

// Percentage width and stretch width are alternatives: enabling either one through its own setter
// switches the other off.
void LayoutComponent::setPercentWidthEnabled(bool isUsed)
{
    _usingPercentWidth = isUsed;
    if (isUsed)
        _usingStretchWidth = false;
}

void LayoutComponent::setPercentHeightEnabled(bool isUsed)
{
    _usingPercentHeight = isUsed;
    if (isUsed)
        _usingStretchHeight = false;
}

void LayoutComponent::setStretchWidthEnabled(bool isUsed)
{
    _usingStretchWidth = isUsed;
    if (isUsed)
        _usingPercentWidth = false;
}

void LayoutComponent::setStretchHeightEnabled(bool isUsed)
{
    _usingStretchHeight = isUsed;
    if (isUsed)
        _usingPercentHeight = false;
}

// Derives both margins from the owner's current position, anchor and width. With a parent 300 wide
// and an owner 80 wide at x 100 with anchor 0.5, the left margin is 100 - 40 = 60 and the right is
// 300 - (40 + 100) = 160; margins and width add up to 300. Margins turn negative when the owner
// sticks out of its parent.
void LayoutComponent::refreshHorizontalMargin()
{
    Node* parent = getOwnerParent();
    if (!parent)
        return;
    const Vec2& position = _owner->getPosition();
    const Vec2& anchor = _owner->getAnchorPoint();
    const Size& size = _owner->getContentSize();
    _leftMargin = position.x - anchor.x * size.width;
    _rightMargin = parent->getContentSize().width - ((1.0f - anchor.x) * size.width + position.x);
}

// Vertical counterpart, measured upwards from the parent's bottom edge. Without a parent the
// previous margins stay as they were.
void LayoutComponent::refreshVerticalMargin()
{
    Node* parent = getOwnerParent();
    if (!parent)
        return;
    const Vec2& position = _owner->getPosition();
    const Vec2& anchor = _owner->getAnchorPoint();
    const Size& size = _owner->getContentSize();
    _bottomMargin = position.y - anchor.y * size.height;
    _topMargin = parent->getContentSize().height - ((1.0f - anchor.y) * size.height + position.y);
}

const Vec2& LayoutComponent::getPosition() const
{
    return _owner ? _owner->getPosition() : Vec2::ZERO;
}

// Moves the owner and records the same place as percentages and margins, so a later layout pass
// starts from it. With no parent there is nothing to measure against, and only the owner moves.
void LayoutComponent::setPosition(const Vec2& position)
{
    if (!_owner)
        return;
    Node* parent = getOwnerParent();
    if (!parent)
    {
        _owner->setPosition(position);
        return;
    }

    Vec2 placed = position;
    const Size& parentSize = parent->getContentSize();
    // A parent with zero width would cause a division by zero, so the percentage becomes 0. The x
    // coordinate is forced to 0 only if the percentage drives it, matching what a layout pass
    // would compute; otherwise the requested x is kept.
    if (parentSize.width != 0.0f)
        _positionPercentX = placed.x / parentSize.width;
    else
    {
        _positionPercentX = 0.0f;
        if (_usingPositionPercentX || _horizontalEdge == HorizontalEdge::Center)
            placed.x = 0.0f;
    }
    if (parentSize.height != 0.0f)
        _positionPercentY = placed.y / parentSize.height;
    else
    {
        _positionPercentY = 0.0f;
        if (_usingPositionPercentY || _verticalEdge == VerticalEdge::Center)
            placed.y = 0.0f;
    }

    // The margins are read back from the owner, so it must be moved before they are refreshed.
    _owner->setPosition(placed);
    refreshHorizontalMargin();
    refreshVerticalMargin();
}

const Vec2& LayoutComponent::getAnchorPosition() const
{
    return _owner ? _owner->getAnchorPoint() : Vec2::ZERO;
}

void LayoutComponent::setAnchorPosition(const Vec2& point)
{
    if (!_owner)
        return;
    const Rect oldBox = _owner->getBoundingBox();
    _owner->setAnchorPoint(point);
    const Rect newBox = _owner->getBoundingBox();
    setPosition(_owner->getPosition() + (oldBox.origin - newBox.origin));
}

// The percentage is stored even when it cannot be applied yet; the owner moves at once only if it
// has a parent and this axis is placed by percentage.
void LayoutComponent::setPositionPercentX(float percentMargin)
{
    _positionPercentX = percentMargin;
    Node* parent = getOwnerParent();
    if (parent && (_usingPositionPercentX || _horizontalEdge == HorizontalEdge::Center))
    {
        _owner->setPositionX(parent->getContentSize().width * _positionPercentX);
        refreshHorizontalMargin();
    }
}

void LayoutComponent::setPositionPercentY(float percentMargin)
{
    _positionPercentY = percentMargin;
    Node* parent = getOwnerParent();
    if (parent && (_usingPositionPercentY || _verticalEdge == VerticalEdge::Center))
    {
        _owner->setPositionY(parent->getContentSize().height * _positionPercentY);
        refreshVerticalMargin();
    }
}

const Size& LayoutComponent::getSize() const
{
    return _owner ? _owner->getContentSize() : Size::ZERO;
}

// Resizes the owner and records the size as a fraction of the parent, then refreshes the margins,
// which depend on the size.
void LayoutComponent::setSize(const Size& size)
{
    if (!_owner)
        return;
    Node* parent = getOwnerParent();
    if (!parent)
    {
        _owner->setContentSize(size);
        return;
    }

    Size sized = size;
    const Size& parentSize = parent->getContentSize();
    if (parentSize.width != 0.0f)
        _percentWidth = sized.width / parentSize.width;
    else
    {
        _percentWidth = 0.0f;
        // A width derived from the percentage collapses to 0 with the parent. Stretch under Center
        // is excepted because it takes its width from the margins instead.
        if (_usingPercentWidth || (_horizontalEdge != HorizontalEdge::Center && _usingStretchWidth))
            sized.width = 0.0f;
    }
    if (parentSize.height != 0.0f)
        _percentHeight = sized.height / parentSize.height;
    else
    {
        _percentHeight = 0.0f;
        if (_usingPercentHeight || (_verticalEdge != VerticalEdge::Center && _usingStretchHeight))
            sized.height = 0.0f;
    }

    _owner->setContentSize(sized);
    refreshHorizontalMargin();
    refreshVerticalMargin();
}

float LayoutComponent::getSizeWidth() const
{
    return getSize().width;
}

// Works on a copy of the full size so that the height is kept, and updates only the horizontal
// percentage and margins.
void LayoutComponent::setSizeWidth(float width)
{
    if (!_owner)
        return;
    Size sized = _owner->getContentSize();
    sized.width = width;
    Node* parent = getOwnerParent();
    if (!parent)
    {
        _owner->setContentSize(sized);
        return;
    }

    const float parentWidth = parent->getContentSize().width;
    if (parentWidth != 0.0f)
        _percentWidth = width / parentWidth;
    else
    {
        _percentWidth = 0.0f;
        if (_usingPercentWidth)
            sized.width = 0.0f;
    }
    _owner->setContentSize(sized);
    refreshHorizontalMargin();
}

float LayoutComponent::getSizeHeight() const
{
    return getSize().height;
}

void LayoutComponent::setSizeHeight(float height)
{
    if (!_owner)
        return;
    Size sized = _owner->getContentSize();
    sized.height = height;
    Node* parent = getOwnerParent();
    if (!parent)
    {
        _owner->setContentSize(sized);
        return;
    }

    const float parentHeight = parent->getContentSize().height;
    if (parentHeight != 0.0f)
        _percentHeight = height / parentHeight;
    else
    {
        _percentHeight = 0.0f;
        if (_usingPercentHeight)
            sized.height = 0.0f;
    }
    _owner->setContentSize(sized);
    refreshVerticalMargin();
}

// Stores the fraction in every case but resizes the owner only while percentage width is enabled
// and a parent exists. The margins follow because the owner's edges have moved.
void LayoutComponent::setPercentWidth(float percentWidth)
{
    _percentWidth = percentWidth;
    Node* parent = getOwnerParent();
    if (parent && _usingPercentWidth)
    {
        Size sized = _owner->getContentSize();
        sized.width = parent->getContentSize().width * _percentWidth;
        _owner->setContentSize(sized);
        refreshHorizontalMargin();
    }
}

void LayoutComponent::setPercentHeight(float percentHeight)
{
    _percentHeight = percentHeight;
    Node* parent = getOwnerParent();
    if (parent && _usingPercentHeight)
    {
        Size sized = _owner->getContentSize();
        sized.height = parent->getContentSize().height * _percentHeight;
        _owner->setContentSize(sized);
        refreshVerticalMargin();
    }
}

// Each axis obeys its own flag, so one may resize the owner while the other merely stores its
// value.
void LayoutComponent::setPercentContentSize(const Vec2& percent)
{
    setPercentWidth(percent.x);
    setPercentHeight(percent.y);
}

namespace {

// One axis of a layout pass: the edge the widget keeps to (none, the low
// side — left or bottom —, the high side — right or top —, or the centre) and
// the settings that apply along it.
enum class AxisEdge
{
    None,
    Low,
    High,
    Center,
};

struct AxisLayout
{
    AxisEdge edge;
    // When set, the Low, High and Center edges leave size and position untouched, and an axis
    // without an edge ignores stretch.
    bool percentOnly;
    bool stretch;
    bool usingPercentSize;
    bool usingPositionPercent;
    // A fraction of the parent's extent, so 0.5 means half. Stretch uses it as well, except under
    // Center.
    float percentSize;
    float positionPercent;
    float lowMargin;
    float highMargin;
};

// Both size and position are in-out: they arrive with the owner's current values and keep them
// wherever no setting applies. Where the position depends on the size, the size must be computed
// first.
void computeAxis(const AxisLayout& axis, float parentExtent, float anchor, float& size, float& position)
{
    switch (axis.edge)
    {
    case AxisEdge::None:
        if (axis.stretch && !axis.percentOnly)
        {
            // Stretch without an edge scales the size but holds the low margin. With a parent
            // extent of 400, fraction 0.5, anchor 0.5 and low margin 20, the size is 200 and the
            // position 120.
            size = axis.percentSize * parentExtent;
            position = size * anchor + axis.lowMargin;
        }
        else
        {
            if (axis.usingPositionPercent)
                position = axis.positionPercent * parentExtent;
            if (axis.usingPercentSize)
                size = axis.percentSize * parentExtent;
        }
        break;
    case AxisEdge::Low:
        if (axis.percentOnly)
            break;
        if (axis.usingPercentSize || axis.stretch)
            size = axis.percentSize * parentExtent;
        position = size * anchor + axis.lowMargin;
        break;
    case AxisEdge::High:
        if (axis.percentOnly)
            break;
        if (axis.usingPercentSize || axis.stretch)
            size = axis.percentSize * parentExtent;
        // Measures back from the far side so the high margin stays fixed. With a parent extent of
        // 400, size 100, anchor 0.5 and high margin 20, the position is 400 - (50 + 20) = 330.
        position = parentExtent - ((1.0f - anchor) * size + axis.highMargin);
        break;
    case AxisEdge::Center:
        if (axis.percentOnly)
            break;
        if (axis.stretch)
        {
            // Fills the space between both margins: 400 with margins 30 and 50 gives 320. The
            // clamp stops the size going negative when the margins exceed the parent.
            size = std::max(0.0f, parentExtent - axis.lowMargin - axis.highMargin);
            position = size * anchor + axis.lowMargin;
        }
        else
        {
            if (axis.usingPercentSize)
                size = axis.percentSize * parentExtent;
            // Places the anchor point, not the middle of the widget, at the stored fraction, so
            // the result is centred only when both the fraction and the anchor are 0.5.
            position = parentExtent * axis.positionPercent;
        }
        break;
    }
}

} // namespace

void LayoutComponent::computeHorizontal(const Size& parentSize, const Vec2& anchor, Size& size, Vec2& position) const
{
    AxisEdge edge = AxisEdge::None;
    switch (_horizontalEdge)
    {
    case HorizontalEdge::None: edge = AxisEdge::None; break;
    case HorizontalEdge::Left: edge = AxisEdge::Low; break;
    case HorizontalEdge::Right: edge = AxisEdge::High; break;
    case HorizontalEdge::Center: edge = AxisEdge::Center; break;
    }
    // The initialiser is positional and must follow the field order of AxisLayout; swapping two of
    // the flags would still compile.
    const AxisLayout axis{edge, _usingPercentOnly, _usingStretchWidth, _usingPercentWidth, _usingPositionPercentX,
                          _percentWidth, _positionPercentX, _leftMargin, _rightMargin};
    computeAxis(axis, parentSize.width, anchor.x, size.width, position.x);
}

void LayoutComponent::computeVertical(const Size& parentSize, const Vec2& anchor, Size& size, Vec2& position) const
{
    AxisEdge edge = AxisEdge::None;
    switch (_verticalEdge)
    {
    case VerticalEdge::None: edge = AxisEdge::None; break;
    case VerticalEdge::Bottom: edge = AxisEdge::Low; break;
    case VerticalEdge::Top: edge = AxisEdge::High; break;
    case VerticalEdge::Center: edge = AxisEdge::Center; break;
    }
    // Bottom and top margins fill the low and high slots, as the vertical axis counts upwards.
    const AxisLayout axis{edge, _usingPercentOnly, _usingStretchHeight, _usingPercentHeight, _usingPositionPercentY,
                          _percentHeight, _positionPercentY, _bottomMargin, _topMargin};
    computeAxis(axis, parentSize.height, anchor.y, size.height, position.y);
}

// Recomputes the owner from the stored settings and does not itself update margins or percentages.
// Does nothing while the component is inactive or the owner has no parent.
void LayoutComponent::refreshLayout()
{
    if (!_isActive)
        return;
    Node* parent = getOwnerParent();
    if (!parent)
        return;

    const Size& parentSize = parent->getContentSize();
    const Vec2& anchor = _owner->getAnchorPoint();
    // Local copies let both axes fill in their half before anything is written to the owner.
    Size size = _owner->getContentSize();
    Vec2 position = _owner->getPosition();
    computeHorizontal(parentSize, anchor, size, position);
    computeVertical(parentSize, anchor, size, position);

    _owner->setPosition(position);
    _owner->setContentSize(size);
    // A page view's pages follow its size only once it has laid them out, so
    // their own components must run after that. Subclasses lay out as they will.
    if (typeid(*_owner) == typeid(PageView))
    {
        // The exact type match above makes this static cast valid; a class derived from PageView
        // takes the other branch.
        auto* pageView = static_cast<PageView*>(_owner);
        pageView->forceDoLayout();
        for (Widget* item : pageView->getItems())
            Helper::doLayout(item);
    }
    else
    {
        Helper::doLayout(_owner);
    }
}

} // namespace ui
} // namespace kiln
