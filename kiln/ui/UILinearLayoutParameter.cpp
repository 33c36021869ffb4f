/*
 * Adds a gravity to the base placement record and supplies what cloning through a base pointer
 * needs: an empty instance of the same class and a copy of its values.
 */
#include "ui/UILinearLayoutParameter.h"

#include <new>

namespace kiln {
namespace ui {

LinearLayoutParameter::LinearLayoutParameter() : _linearGravity(LinearGravity::NONE)
{
    // Set in the body because an initialiser list cannot name a base-class member.
    _layoutParameterType = Type::LINEAR;
}

LinearLayoutParameter::~LinearLayoutParameter() = default;

LinearLayoutParameter* LinearLayoutParameter::create()
{
    LinearLayoutParameter* parameter = new (std::nothrow) LinearLayoutParameter();
    if (parameter)
        parameter->autorelease();
    return parameter;
}

LayoutParameter* LinearLayoutParameter::createCloneInstance()
{
    return LinearLayoutParameter::create();
}

void LinearLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    if (auto* linear = dynamic_cast<LinearLayoutParameter*>(model))
        setGravity(linear->_linearGravity);
}

} // namespace ui
} // namespace kiln
