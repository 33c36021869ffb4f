#pragma once

#include <vector>

#include "2d/TiledGrid3DAction.h"
#include "math/Vec2.h"

namespace kiln {

// Hides the tiles one after another in an order drawn at random on each
// start: at progress t the first t x count tiles of that order are off. The
// C generator is seeded with the seed on start, unless the seed is
// 0xFFFFFFFF, which continues the process's current random sequence.
class TurnOffTiles : public TiledGrid3DAction
{
public:
    // Seed 0.
    static TurnOffTiles* create(float duration, const Size& gridSize);
    static TurnOffTiles* create(float duration, const Size& gridSize, unsigned int seed);

    TurnOffTiles* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    // Fisher-Yates over the C generator; nothing for an empty array.
    void shuffle(unsigned int* array, unsigned int len);
    // The starting shape again.
    void turnOnTile(const Vec2& pos);
    // Twelve zeros: a tile of no size.
    void turnOffTile(const Vec2& pos);

    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);

protected:
    TurnOffTiles() = default;

    unsigned int _seed = 0;
    unsigned int _tilesCount = 0;
    std::vector<unsigned int> _tilesOrder;
};

} // namespace kiln
