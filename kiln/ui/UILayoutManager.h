#pragma once

#include "base/Ref.h"
#include "base/Vector.h"
#include "ui/UIWidget.h"

namespace kiln {
namespace ui {

class LayoutProtocol;
class RelativeLayoutParameter;

// The family of layout managers. A container makes a new manager for every
// layout pass; a manager only moves children (never resizes them) from their
// layout parameters and keeps nothing between passes.
class LayoutManager : public Ref
{
public:
    ~LayoutManager() override {}

    virtual void doLayout(LayoutProtocol* layout) = 0;
};

// Children top to bottom; only the leading margins (left, top) move a child,
// the bottom margin only lowers the next one.
class LinearVerticalLayoutManager : public LayoutManager
{
public:
    static LinearVerticalLayoutManager* create();

    void doLayout(LayoutProtocol* layout) override;
};

// Children left to right; only the leading margins (left, top) move a child,
// the right margin only pushes the next one.
class LinearHorizontalLayoutManager : public LayoutManager
{
public:
    static LinearHorizontalLayoutManager* create();

    void doLayout(LayoutProtocol* layout) override;
};

// Children against the container or against a named sibling. A child whose
// sibling is not placed yet waits for a later sweep; there are as many
// sweeps as children, so a cycle leaves its members where they were.
class RelativeLayoutManager : public LayoutManager
{
public:
    static RelativeLayoutManager* create();

    void doLayout(LayoutProtocol* layout) override;

protected:
    RelativeLayoutManager();

    Vector<Widget*> getAllWidgets(LayoutProtocol* layout);
    Widget* getRelativeWidget(Widget* widget);
    // False while the sibling it is placed against waits for its own place.
    bool caculateFinalPositionWithRelativeWidget(LayoutProtocol* layout);
    void caculateFinalPositionWithRelativeAlign();

    int64_t _unlayoutChildCount;
    Vector<Widget*> _widgetChildren;
    Widget* _widget;
    float _finalPositionX;
    float _finalPositionY;
    RelativeLayoutParameter* _relativeWidgetLP;
};

} // namespace ui
} // namespace kiln
