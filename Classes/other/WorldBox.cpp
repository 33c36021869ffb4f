/*
 * Transforms a node's content rectangle to world space and compares two rectangles edge by edge
 * with a small tolerance.
 */
#include "other/WorldBox.h"

#include "2d/Node.h"
#include "math/AffineTransform.h"

namespace {

constexpr float kSlack = 0.01f;

} // namespace

kiln::Rect WorldBox::of(const kiln::Node* node)
{
    const kiln::Size size = node->getContentSize();
    return kiln::RectApplyTransform(kiln::Rect(0, 0, size.width, size.height), node->getNodeToWorldTransform());
}

bool WorldBox::contains(const kiln::Rect& box, const kiln::Rect& area)
{
    // A box that starts at 0.005 still holds an area that starts at 0; one at 0.02 does not.
    return box.getMinX() <= area.getMinX() + kSlack && box.getMinY() <= area.getMinY() + kSlack &&
           box.getMaxX() >= area.getMaxX() - kSlack && box.getMaxY() >= area.getMaxY() - kSlack;
}
