#pragma once

#include "base/Ref.h"

namespace kiln {
namespace ui {

// The four distances a layout keeps around a widget, in points.
class Margin
{
public:
    Margin();
    Margin(float left, float top, float right, float bottom);
    Margin(const Margin& other) = default;
    Margin& operator=(const Margin& other) = default;

    void setMargin(float left, float top, float right, float bottom);
    // Exact float comparison: a NaN field never equals anything.
    bool equals(const Margin& other) const;

    static const Margin ZERO;

    float left;
    float top;
    float right;
    float bottom;
};

// The placement record a layout reads to place one widget: a margin here,
// gravity or alignment in the kinds below. Widgets own theirs; the kind is
// fixed by the class.
class LayoutParameter : public Ref
{
public:
    enum class Type
    {
        NONE = 0,
        LINEAR = 1,
        RELATIVE = 2
    };

    static LayoutParameter* create();

    ~LayoutParameter() override;

    void setMargin(const Margin& margin) { _margin = margin; }
    const Margin& getMargin() const { return _margin; }
    Type getLayoutType() const { return _layoutParameterType; }

    // A new autoreleased parameter of the same class with this one's values.
    LayoutParameter* clone();
    virtual LayoutParameter* createCloneInstance();
    virtual void copyProperties(LayoutParameter* model);

protected:
    LayoutParameter();

    Margin _margin;
    Type _layoutParameterType;
};

// What a widget offers the layout holding it: its current parameter.
class LayoutParameterProtocol
{
public:
    virtual ~LayoutParameterProtocol() = default;
    virtual LayoutParameter* getLayoutParameter() const = 0;
};

} // namespace ui
} // namespace kiln
