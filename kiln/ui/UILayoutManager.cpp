/*
 * Positions a container's child widgets from their layout parameters, in a space whose y axis
 * grows upwards. The two linear managers make one pass, carrying a running edge from each placed
 * child to the next. The relative manager gathers its children first, then sweeps over them
 * repeatedly, since a child may depend on a sibling that comes later in the list. Within a sweep
 * the current widget, the computed position and the sibling's parameter travel between the helpers
 * in member fields, so the helpers work only in the order doLayout calls them.
 */
#include "ui/UILayoutManager.h"

#include <new>

#include "2d/Node.h"
#include "ui/UILayoutProtocol.h"
#include "ui/UILinearLayoutParameter.h"
#include "ui/UIRelativeLayoutParameter.h"
#include "ui/UIWidget.h"

namespace kiln {
namespace ui {

namespace {

// Needs a public default constructor on the manager type. The result is autoreleased, so a caller
// that keeps it must retain it; it is null when allocation fails.
template <typename Manager>
Manager* createManager()
{
    Manager* manager = new (std::nothrow) Manager();
    if (manager)
        manager->autorelease();
    return manager;
}

// The child as a widget when its current parameter is a linear one.
Widget* linearWidget(Node* child, LinearLayoutParameter** parameter)
{
    // Both casts yield null on a mismatch, so plain nodes and widgets with another kind of
    // parameter are filtered out alike. The out parameter is left unwritten for a non-widget, so
    // callers test the returned widget first.
    auto* widget = dynamic_cast<Widget*>(child);
    if (!widget)
        return nullptr;
    *parameter = dynamic_cast<LinearLayoutParameter*>(widget->getLayoutParameter());
    return *parameter ? widget : nullptr;
}

} // namespace

// Linear vertical

LinearVerticalLayoutManager* LinearVerticalLayoutManager::create()
{
    return createManager<LinearVerticalLayoutManager>();
}

void LinearVerticalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    // A copy: moving a child must not disturb the walk.
    const Vector<Node*> children = layout->getLayoutElements();
    // The upper limit for the next child. It starts at the container's top edge and moves down as
    // children are placed.
    float top = layoutSize.height;
    for (Node* child : children)
    {
        LinearLayoutParameter* parameter = nullptr;
        Widget* widget = linearWidget(child, &parameter);
        // A skipped child keeps its position and takes up no room, because the running edge is not
        // moved.
        if (!widget)
            continue;
        const Vec2 anchor = widget->getAnchorPoint();
        const Size size = widget->getContentSize();
        const Margin& margin = parameter->getMargin();
        // Distance from the anchor point up to the child's top edge, needed because setPosition
        // places the anchor and not a corner.
        const float offsetY = (1.0f - anchor.y) * size.height;
        float x;
        switch (parameter->getGravity())
        {
        case LinearLayoutParameter::LinearGravity::RIGHT:
            x = layoutSize.width - (1.0f - anchor.x) * size.width;
            break;
        case LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL:
            // Puts the middle of the child on the middle of the container whatever the anchor:
            // with a container 200 wide, a child 40 wide and anchor 0, x is 100 - 20 = 80 and the
            // child spans 80 to 120.
            x = layoutSize.width * 0.5f - (0.5f - anchor.x) * size.width;
            break;
        default:
            x = anchor.x * size.width;
            break;
        }
        widget->setPosition(Vec2(x + margin.left, top - offsetY - margin.top));
        // The child's bottom edge less its bottom margin. From top 100, a child 20 high with
        // anchor 0.5, top margin 5 and bottom margin 3 lands at y 85, and the next one starts from
        // 85 - 10 - 3 = 72.
        top = widget->getPosition().y - anchor.y * size.height - margin.bottom;
    }
}

// Linear horizontal

LinearHorizontalLayoutManager* LinearHorizontalLayoutManager::create()
{
    return createManager<LinearHorizontalLayoutManager>();
}

void LinearHorizontalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    const Vector<Node*> children = layout->getLayoutElements();
    // The left limit for the next child, growing rightwards from the container's left edge.
    float left = 0.0f;
    for (Node* child : children)
    {
        LinearLayoutParameter* parameter = nullptr;
        Widget* widget = linearWidget(child, &parameter);
        if (!widget)
            continue;
        const Vec2 anchor = widget->getAnchorPoint();
        const Size size = widget->getContentSize();
        const Margin& margin = parameter->getMargin();
        const float x = anchor.x * size.width;
        float y;
        switch (parameter->getGravity())
        {
        case LinearLayoutParameter::LinearGravity::BOTTOM:
            y = anchor.y * size.height;
            break;
        case LinearLayoutParameter::LinearGravity::CENTER_VERTICAL:
            y = layoutSize.height * 0.5f - (0.5f - anchor.y) * size.height;
            break;
        // Any gravity other than bottom or vertical centre aligns the child with the container's
        // top edge.
        default:
            y = layoutSize.height - (1.0f - anchor.y) * size.height;
            break;
        }
        widget->setPosition(Vec2(left + x + margin.left, y - margin.top));
        // Taken from the widget after the move, so it already includes the left margin; reading it
        // before setPosition would give the old place.
        left = widget->getRightBoundary() + margin.right;
    }
}

// Relative

RelativeLayoutManager* RelativeLayoutManager::create()
{
    // Allocated here and not through createManager, because the protected constructor is out of
    // that template's reach.
    auto* manager = new (std::nothrow) RelativeLayoutManager();
    if (manager)
        manager->autorelease();
    return manager;
}

RelativeLayoutManager::RelativeLayoutManager()
    : _unlayoutChildCount(0),
      _widget(nullptr),
      _finalPositionX(0.0f),
      _finalPositionY(0.0f),
      _relativeWidgetLP(nullptr)
{
}

// Collects the children that take part in this pass and marks them as not placed. The counter is
// only incremented here, so the caller must zero it first. The filter is also what makes the later
// static_casts to RelativeLayoutParameter valid.
Vector<Widget*> RelativeLayoutManager::getAllWidgets(LayoutProtocol* layout)
{
    Vector<Widget*> widgets;
    for (Node* child : layout->getLayoutElements())
    {
        auto* widget = dynamic_cast<Widget*>(child);
        if (!widget)
            continue;
        auto* parameter = dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
        if (!parameter)
            continue;
        parameter->_put = false;
        ++_unlayoutChildCount;
        widgets.pushBack(widget);
    }
    return widgets;
}

// Finds the sibling that the widget names as its reference, and leaves that sibling's parameter in
// _relativeWidgetLP as a second result. Both are null when the name is empty or unmatched; with
// duplicate names the first in child order wins.
Widget* RelativeLayoutManager::getRelativeWidget(Widget* widget)
{
    _relativeWidgetLP = nullptr;
    auto* parameter = static_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
    const std::string& relativeName = parameter->getRelativeToWidgetName();
    if (relativeName.empty())
        return nullptr;
    for (Widget* sibling : _widgetChildren)
    {
        auto* siblingParameter = static_cast<RelativeLayoutParameter*>(sibling->getLayoutParameter());
        if (siblingParameter->getRelativeName() == relativeName)
        {
            _relativeWidgetLP = siblingParameter;
            return sibling;
        }
    }
    return nullptr;
}

// Computes the anchor position before margins into _finalPositionX and _finalPositionY. True means
// the result can be used now; false means the caller should try again in a later sweep.
bool RelativeLayoutManager::caculateFinalPositionWithRelativeWidget(LayoutProtocol* layout)
{
    typedef RelativeLayoutParameter::RelativeAlign Align;
    const Vec2 anchor = _widget->getAnchorPoint();
    const Size size = _widget->getContentSize();
    const Size layoutSize = layout->getLayoutContentSize();
    const float w = size.width;
    const float h = size.height;

    _finalPositionX = 0.0f;
    _finalPositionY = 0.0f;
    Widget* relative = getRelativeWidget(_widget);
    const Align align = static_cast<RelativeLayoutParameter*>(_widget->getLayoutParameter())->getAlign();
    const int value = static_cast<int>(align);

    // Relies on the enum's order: values up to PARENT_RIGHT_BOTTOM are handled against the
    // container, later ones against a sibling. The two switches then settle x and y independently.
    if (value <= static_cast<int>(Align::PARENT_RIGHT_BOTTOM))
    {
        switch (align)
        {
        case Align::PARENT_TOP_CENTER_HORIZONTAL:
        case Align::CENTER_IN_PARENT:
        case Align::PARENT_BOTTOM_CENTER_HORIZONTAL:
            _finalPositionX = layoutSize.width * 0.5f - (0.5f - anchor.x) * w;
            break;
        case Align::PARENT_TOP_RIGHT:
        case Align::PARENT_RIGHT_CENTER_VERTICAL:
        case Align::PARENT_RIGHT_BOTTOM:
            _finalPositionX = layoutSize.width - (1.0f - anchor.x) * w;
            break;
        default:
            _finalPositionX = anchor.x * w;
            break;
        }
        switch (align)
        {
        case Align::PARENT_LEFT_CENTER_VERTICAL:
        case Align::CENTER_IN_PARENT:
        case Align::PARENT_RIGHT_CENTER_VERTICAL:
            _finalPositionY = layoutSize.height * 0.5f - (0.5f - anchor.y) * h;
            break;
        case Align::PARENT_LEFT_BOTTOM:
        case Align::PARENT_BOTTOM_CENTER_HORIZONTAL:
        case Align::PARENT_RIGHT_BOTTOM:
            _finalPositionY = anchor.y * h;
            break;
        default:
            _finalPositionY = layoutSize.height - (1.0f - anchor.y) * h;
            break;
        }
        return true;
    }
    // With no sibling to measure against, the position stays at zero and counts as final, so the
    // child is not retried and only its margins shift it.
    if (value > static_cast<int>(Align::LOCATION_BELOW_RIGHTALIGN) || !relative)
        return true;
    if (_relativeWidgetLP && !_relativeWidgetLP->_put)
        return false;

    // These edges follow from the sibling's current position, so they are read only after the
    // check that it has been placed.
    const float rLeft = relative->getLeftBoundary();
    const float rRight = relative->getRightBoundary();
    const float rTop = relative->getTopBoundary();
    const float rBottom = relative->getBottomBoundary();
    const Size rSize = relative->getContentSize();
    switch (align)
    {
    case Align::LOCATION_ABOVE_LEFTALIGN:
        _finalPositionY = rTop + anchor.y * h;
        _finalPositionX = rLeft + anchor.x * w;
        break;
    case Align::LOCATION_ABOVE_CENTER:
        _finalPositionY = rTop + anchor.y * h;
        // Centres over the sibling: with its left edge at 50, its width 100, a child 40 wide and
        // anchor 0.5, x is 50 + 50 + 20 - 20 = 100, the sibling's own middle.
        _finalPositionX = rLeft + rSize.width * 0.5f + anchor.x * w - w * 0.5f;
        break;
    case Align::LOCATION_ABOVE_RIGHTALIGN:
        _finalPositionY = rTop + anchor.y * h;
        _finalPositionX = rRight - (1.0f - anchor.x) * w;
        break;
    case Align::LOCATION_LEFT_OF_TOPALIGN:
        // The child's right edge touches the sibling's left edge: for a left edge at 100, width 40
        // and anchor 0.25, x is 100 - 30 = 70 and the child spans 60 to 100.
        _finalPositionX = rLeft - (1.0f - anchor.x) * w;
        _finalPositionY = rTop - (1.0f - anchor.y) * h;
        break;
    case Align::LOCATION_LEFT_OF_CENTER:
        _finalPositionX = rLeft - (1.0f - anchor.x) * w;
        _finalPositionY = rBottom + rSize.height * 0.5f + anchor.y * h - h * 0.5f;
        break;
    case Align::LOCATION_LEFT_OF_BOTTOMALIGN:
        _finalPositionX = rLeft - (1.0f - anchor.x) * w;
        _finalPositionY = rBottom + anchor.y * h;
        break;
    case Align::LOCATION_RIGHT_OF_TOPALIGN:
        _finalPositionX = rRight + anchor.x * w;
        _finalPositionY = rTop - (1.0f - anchor.y) * h;
        break;
    case Align::LOCATION_RIGHT_OF_CENTER:
        _finalPositionX = rRight + anchor.x * w;
        _finalPositionY = rBottom + rSize.height * 0.5f + anchor.y * h - h * 0.5f;
        break;
    case Align::LOCATION_RIGHT_OF_BOTTOMALIGN:
        _finalPositionX = rRight + anchor.x * w;
        _finalPositionY = rBottom + anchor.y * h;
        break;
    case Align::LOCATION_BELOW_LEFTALIGN:
        _finalPositionY = rBottom - (1.0f - anchor.y) * h;
        _finalPositionX = rLeft + anchor.x * w;
        break;
    case Align::LOCATION_BELOW_CENTER:
        _finalPositionY = rBottom - (1.0f - anchor.y) * h;
        _finalPositionX = rLeft + rSize.width * 0.5f + anchor.x * w - w * 0.5f;
        break;
    case Align::LOCATION_BELOW_RIGHTALIGN:
        _finalPositionY = rBottom - (1.0f - anchor.y) * h;
        _finalPositionX = rRight - (1.0f - anchor.x) * w;
        break;
    default:
        break;
    }
    return true;
}

// Shifts the computed position by the child's own margins, away from the edges it is aligned to or
// the sibling it sits beside. A centred axis gets no margin. It adds to the stored position, so it
// must run exactly once after each successful computation.
void RelativeLayoutManager::caculateFinalPositionWithRelativeAlign()
{
    typedef RelativeLayoutParameter::RelativeAlign Align;
    auto* parameter = static_cast<RelativeLayoutParameter*>(_widget->getLayoutParameter());
    const Margin& margin = parameter->getMargin();
    switch (parameter->getAlign())
    {
    case Align::NONE:
    case Align::PARENT_TOP_LEFT:
    case Align::LOCATION_RIGHT_OF_TOPALIGN:
    case Align::LOCATION_BELOW_LEFTALIGN:
        _finalPositionX += margin.left;
        _finalPositionY -= margin.top;
        break;
    case Align::PARENT_TOP_CENTER_HORIZONTAL:
    case Align::LOCATION_BELOW_CENTER:
        _finalPositionY -= margin.top;
        break;
    case Align::PARENT_TOP_RIGHT:
    case Align::LOCATION_LEFT_OF_TOPALIGN:
    case Align::LOCATION_BELOW_RIGHTALIGN:
        _finalPositionX -= margin.right;
        _finalPositionY -= margin.top;
        break;
    case Align::PARENT_LEFT_CENTER_VERTICAL:
    case Align::LOCATION_RIGHT_OF_CENTER:
        _finalPositionX += margin.left;
        break;
    case Align::CENTER_IN_PARENT:
        break;
    case Align::PARENT_RIGHT_CENTER_VERTICAL:
    case Align::LOCATION_LEFT_OF_CENTER:
        _finalPositionX -= margin.right;
        break;
    case Align::PARENT_LEFT_BOTTOM:
    case Align::LOCATION_RIGHT_OF_BOTTOMALIGN:
    case Align::LOCATION_ABOVE_LEFTALIGN:
        _finalPositionX += margin.left;
        _finalPositionY += margin.bottom;
        break;
    case Align::PARENT_BOTTOM_CENTER_HORIZONTAL:
    case Align::LOCATION_ABOVE_CENTER:
        _finalPositionY += margin.bottom;
        break;
    case Align::PARENT_RIGHT_BOTTOM:
    case Align::LOCATION_LEFT_OF_BOTTOMALIGN:
    case Align::LOCATION_ABOVE_RIGHTALIGN:
        _finalPositionX -= margin.right;
        _finalPositionY += margin.bottom;
        break;
    default:
        break;
    }
}

void RelativeLayoutManager::doLayout(LayoutProtocol* layout)
{
    // Must precede getAllWidgets, which counts upwards from the present value.
    _unlayoutChildCount = 0;
    _widgetChildren = getAllWidgets(layout);
    // One sweep per collected child covers the longest chain. If A needs B, B needs C and the list
    // is A, B, C, the sweeps place C, then B, then A. Listed the other way round, all three are
    // placed in the first sweep and the rest skip them.
    while (_unlayoutChildCount > 0)
    {
        for (Widget* widget : _widgetChildren)
        {
            _widget = widget;
            auto* parameter = static_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
            if (parameter->_put)
                continue;
            if (!caculateFinalPositionWithRelativeWidget(layout))
                continue;
            caculateFinalPositionWithRelativeAlign();
            widget->setPosition(Vec2(_finalPositionX, _finalPositionY));
            // Set only after the widget has moved, so siblings later in this same sweep can
            // already measure against it.
            parameter->_put = true;
        }
        --_unlayoutChildCount;
    }
    // Drops the references to the children, so that none outlive the pass.
    _widgetChildren.clear();
    _widget = nullptr;
    _relativeWidgetLP = nullptr;
}

} // namespace ui
} // namespace kiln
