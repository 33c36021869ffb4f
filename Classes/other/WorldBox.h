#pragma once

#include "math/Rect.h"

namespace kiln {
class Node;
}

// A node's content rectangle in world (window) points, for telling whether
// a view hides the whole visible area.
class WorldBox
{
public:
    static kiln::Rect of(const kiln::Node* node);
    // Whether the box holds every point of `area` (to a hundredth of a
    // point, for the rounding of transforms).
    static bool contains(const kiln::Rect& box, const kiln::Rect& area);
    static bool covers(const kiln::Node* node, const kiln::Rect& area) { return contains(of(node), area); }
};
