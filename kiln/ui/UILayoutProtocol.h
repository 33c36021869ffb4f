#pragma once

#include "base/Vector.h"
#include "math/Size.h"

namespace kiln {

class Node;

namespace ui {

class LayoutManager;

// What a layout manager sees of the container it arranges: the size to fill
// and the children in the order the container sorted them.
class LayoutProtocol
{
public:
    virtual ~LayoutProtocol() {}

    virtual LayoutManager* createLayoutManager() = 0;
    virtual Size getLayoutContentSize() const = 0;
    virtual const Vector<Node*>& getLayoutElements() const = 0;
    virtual void doLayout() = 0;
};

} // namespace ui
} // namespace kiln
