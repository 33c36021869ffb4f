#pragma once

#include "2d/ActionInstant.h"

namespace kiln {

// Sets whether a sprite is mirrored left to right; another kind of
// node is left alone.
class FlipX : public ActionInstant
{
public:
    static FlipX* create(bool flip);

    FlipX* clone() const override;
    FlipX* reverse() const override;
    void update(float time) override;

    bool initWithFlipX(bool flip);

protected:
    FlipX() = default;

    bool _flipX = false;
};

} // namespace kiln
