#pragma once

#include <vector>

#include "2d/TiledGrid3DAction.h"
#include "math/Size.h"
#include "math/Vec2.h"

namespace kiln {

// One tile of a shuffle, in tiles: where it is now, where it started and how
// far its shuffled place lies from its own.
struct Tile
{
    Vec2 position;
    Vec2 startPosition;
    Size delta;
};

// Moves every tile to another tile's place, drawn at random on each start,
// gliding there over the action's duration. The C generator is seeded with
// the seed on start, unless the seed is 0xFFFFFFFF, which continues the
// process's current random sequence.
class ShuffleTiles : public TiledGrid3DAction
{
public:
    static ShuffleTiles* create(float duration, const Size& gridSize, unsigned int seed);

    ShuffleTiles* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    // Fisher-Yates over the C generator; nothing for an empty array.
    void shuffle(unsigned int* array, unsigned int len);
    // In tiles, from (pos.width, pos.height) to that tile's shuffled place.
    Size getDelta(const Size& pos) const;
    void placeTile(const Vec2& pos, Tile* tile);

    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);

protected:
    ShuffleTiles() = default;

    unsigned int _seed = 0;
    unsigned int _tilesCount = 0;
    std::vector<unsigned int> _tilesOrder;
    std::vector<Tile> _tiles;
};

} // namespace kiln
