/*
 * Creates and clones the layout parameter that holds a widget's relative alignment, its own
 * relative name and the name of the sibling it refers to.
 */
#include "ui/UIRelativeLayoutParameter.h"

#include <new>

namespace kiln {
namespace ui {

RelativeLayoutParameter::RelativeLayoutParameter() : _put(false), _relativeAlign(RelativeAlign::NONE)
{
    // Assigned in the body because the member belongs to the base class and cannot stand in this
    // initialiser list.
    _layoutParameterType = Type::RELATIVE;
}

RelativeLayoutParameter::~RelativeLayoutParameter() = default;

RelativeLayoutParameter* RelativeLayoutParameter::create()
{
    RelativeLayoutParameter* parameter = new (std::nothrow) RelativeLayoutParameter();
    // A nothrow new gives null when memory runs out.
    if (parameter)
        parameter->autorelease();
    return parameter;
}

LayoutParameter* RelativeLayoutParameter::createCloneInstance()
{
    return RelativeLayoutParameter::create();
}

void RelativeLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    if (auto* relative = dynamic_cast<RelativeLayoutParameter*>(model))
    {
        setAlign(relative->_relativeAlign);
        setRelativeName(relative->_relativeLayoutName);
        setRelativeToWidgetName(relative->_relativeWidgetName);
    }
}

} // namespace ui
} // namespace kiln
