#pragma once

namespace kiln {
class Event;
class Touch;
}

// The hit test of the designer's buttons: whether a touch lies in the
// bounding box of the node its listener is registered on.
class TouchHit
{
public:
    // Only the box origin is converted to world space, through the target's
    // parent: no ancestor of a button is scaled.
    static bool inCurrentTarget(kiln::Touch* touch, kiln::Event* event);
};
