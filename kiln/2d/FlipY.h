#pragma once

#include "2d/ActionInstant.h"

namespace kiln {

// Sets whether a sprite is turned upside down; another kind of
// node is left alone.
class FlipY : public ActionInstant
{
public:
    static FlipY* create(bool flip);

    FlipY* clone() const override;
    FlipY* reverse() const override;
    void update(float time) override;

    bool initWithFlipY(bool flip);

protected:
    FlipY() = default;

    bool _flipY = false;
};

} // namespace kiln
