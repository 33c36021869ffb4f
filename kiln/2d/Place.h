#pragma once

#include "2d/ActionInstant.h"
#include "math/Vec2.h"

namespace kiln {

// Puts its node at a position.
class Place : public ActionInstant
{
public:
    static Place* create(const Vec2& pos);

    Place* clone() const override;
    // Placing has no opposite: the same position.
    Place* reverse() const override;
    void update(float time) override;

    bool initWithPosition(const Vec2& pos);

protected:
    Place() = default;

    Vec2 _position;
};

} // namespace kiln
