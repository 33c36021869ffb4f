/*
 * Implements the margin value type and the base layout parameter that carries one, including the
 * steps by which a parameter is cloned.
 */
#include "ui/UILayoutParameter.h"

#include <new>

namespace kiln {
namespace ui {

const Margin Margin::ZERO = Margin(0.0f, 0.0f, 0.0f, 0.0f);

Margin::Margin() : left(0.0f), top(0.0f), right(0.0f), bottom(0.0f)
{
}

Margin::Margin(float left, float top, float right, float bottom) : left(left), top(top), right(right), bottom(bottom)
{
}

void Margin::setMargin(float l, float t, float r, float b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

// Exact float comparison without tolerance, so margins that differ only by rounding count as
// different.
bool Margin::equals(const Margin& other) const
{
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
}

LayoutParameter::LayoutParameter() : _margin(), _layoutParameterType(Type::NONE)
{
}

LayoutParameter::~LayoutParameter() = default;

LayoutParameter* LayoutParameter::create()
{
    LayoutParameter* parameter = new (std::nothrow) LayoutParameter();
    if (parameter)
        parameter->autorelease();
    return parameter;
}

// Creates a blank instance, then fills it from this one; null when the allocation fails. The copy
// is autoreleased, so retain it to keep it.
LayoutParameter* LayoutParameter::clone()
{
    LayoutParameter* copy = createCloneInstance();
    if (copy)
        copy->copyProperties(this);
    return copy;
}

LayoutParameter* LayoutParameter::createCloneInstance()
{
    return LayoutParameter::create();
}

void LayoutParameter::copyProperties(LayoutParameter* model)
{
    // A null model leaves the margin unchanged.
    if (model)
        _margin = model->_margin;
}

} // namespace ui
} // namespace kiln
