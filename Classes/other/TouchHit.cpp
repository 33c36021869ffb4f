/*
 * Tests a touch against the box of the event's current target; a missing touch or target counts as
 * a miss.
 */
#include "other/TouchHit.h"

#include "2d/Node.h"
#include "base/Event.h"
#include "base/Touch.h"
#include "math/Rect.h"

bool TouchHit::inCurrentTarget(kiln::Touch* touch, kiln::Event* event)
{
    kiln::Node* target = event ? event->getCurrentTarget() : nullptr;
    if (!touch || !target)
        return false;
    kiln::Rect box = target->getBoundingBox();
    // The box is in the parent's space, the touch in world space.
    if (kiln::Node* parent = target->getParent())
        box.origin = parent->convertToWorldSpace(box.origin);
    return box.containsPoint(touch->getLocation());
}
