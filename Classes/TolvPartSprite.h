#pragma once

#include <string>

#include "2d/Sprite.h"
#include "base/Vector.h"

#include "FitablePoint.h"
#include "SpriteType.h"

// A track part on the board: a sprite of one of the eight kinds with its two
// ends. The board registers a new part by writing its end geometry
// (setFitPoints); until then the ends sit at the origin and are unusable.
class TolvPartSprite : public kiln::Sprite
{
public:
    // Autoreleased part showing the image; null when the image cannot be loaded.
    static TolvPartSprite* create(const std::string& filename);

    TolvPartSprite();
    ~TolvPartSprite() override;

    // Appends to `chain` every part reachable from this one through linked
    // ends, each once. `from` is the part the walk came from (null at the
    // start); entered at a free end of a simple chain, the order is the order
    // along the track.
    void getChain(kiln::Vector<TolvPartSprite*>* chain, TolvPartSprite* from);

    // Writes both ends' position and direction point for the part's kind and
    // content size. Links are left as they are.
    void setFitPoints();

    // The hit outline in node space, clockwise: the image rectangle, or for
    // the corner the rectangle with its two empty corners cut off.
    void getOutline(kiln::Vec2 corners[4]) const;

    // Whether a point in world (GL) coordinates lies inside the outline or on
    // its edge, through the part's full node-to-world transform.
    bool containsWorldPoint(const kiln::Vec2& point) const;

    // Set by the creator after create; 0 (start) until then.
    SpriteType spriteType = kSpriteTypeStart;
    FitablePoint fitA;
    FitablePoint fitB;
};
