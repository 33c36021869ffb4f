#pragma once

#include "math/Vec2.h"

class TolvPartSprite;

// One of the two connectable ends of a part. Positions are in the owning
// part's own unrotated, unscaled node space, in points.
struct FitablePoint
{
    // Where the end lies.
    kiln::Vec2 position;
    // One point from position towards the inside of the part, along the axis
    // on which a neighbour attaches: position -> directionPoint is the end's
    // inward direction.
    kiln::Vec2 directionPoint;
    // The part this end belongs to; never null once the part is built.
    TolvPartSprite* owner = nullptr;
    // The neighbour this end is connected to, null while the end is free.
    // Links are always set in both directions; neither side retains the other.
    TolvPartSprite* linkedPart = nullptr;
};
