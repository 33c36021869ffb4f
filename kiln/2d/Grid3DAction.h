#pragma once

#include "2d/GridAction.h"
#include "math/Rect.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace kiln {

class Grid3D;

// A grid action over a Grid3D, whose vertices its subclasses move.
class Grid3DAction : public GridAction
{
public:
    ~Grid3DAction() override;

    // Null here.
    Grid3DAction* clone() const override;
    GridBase* getGrid() override;

    // The grid node's grid, when it is a Grid3D of this action's size:
    // otherwise reads give zero and writes change nothing.
    Vec3 getVertex(const Vec2& position) const;
    Vec3 getOriginalVertex(const Vec2& position) const;
    void setVertex(const Vec2& position, const Vec3& vertex);
    Rect getGridRect() const;

protected:
    Grid3DAction() = default;

    // The grid this action may write, or null.
    Grid3D* matchingGrid() const;
};

} // namespace kiln
