/*
 * Glides the tiles of a grid to shuffled places. startWithTarget shuffles the tile indices and
 * stores for each tile the distance to its new place; update scales that distance by the progress,
 * and placeTile writes the shifted corners to the grid. Tiles are numbered column by column
 * throughout, and _tiles must be filled in the same order in which update walks the grid.
 */
#include "2d/ShuffleTiles.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "2d/GridBase.h"
#include "2d/NodeGrid.h"

namespace kiln {

namespace {

// Asks the shuffle to continue the process's random sequence.
constexpr unsigned int kUnseeded = 0xFFFFFFFFu;

} // namespace

ShuffleTiles* ShuffleTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    return autoreleaseIfInitialised(new (std::nothrow) ShuffleTiles(), [&](ShuffleTiles* action) {
        return action->initWithDuration(duration, gridSize, seed);
    });
}

bool ShuffleTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!TiledGrid3DAction::initWithDuration(duration, gridSize))
        return false;
    _seed = seed;
    return true;
}

ShuffleTiles* ShuffleTiles::clone() const
{
    return create(_duration, _gridSize, _seed);
}

void ShuffleTiles::shuffle(unsigned int* array, unsigned int len)
{
    if (!array || len == 0)
        return;
    // The index is signed and 64 bits wide so that the countdown can pass below 0 and end.
    for (int64_t i = static_cast<int64_t>(len) - 1; i >= 0; --i)
    {
        // j may equal i, so an element can stay where it is.
        const int64_t j = std::rand() % (i + 1);
        std::swap(array[i], array[j]);
    }
}

Size ShuffleTiles::getDelta(const Size& pos) const
{
    const unsigned int rows = static_cast<unsigned int>(_gridSize.height);
    // Column times rows plus row: with 3 rows, column 2, row 1 has index 7.
    const unsigned int index = static_cast<unsigned int>(pos.width * _gridSize.height + pos.height);
    if (rows == 0 || index >= _tilesOrder.size())
        return Size::ZERO;
    // With 3 rows, if tile (0, 1) drew index 7, its place is column 7 / 3 = 2, row 7 % 3 = 1, and
    // the delta is (2, 0).
    const unsigned int placed = _tilesOrder[index];
    return Size(static_cast<float>(static_cast<int>(placed / rows - pos.width)),
                static_cast<float>(static_cast<int>(placed % rows - pos.height)));
}

void ShuffleTiles::placeTile(const Vec2& pos, Tile* tile)
{
    if (!tile || !_gridNodeTarget || !_gridNodeTarget->getGrid())
        return;
    const Vec2& step = _gridNodeTarget->getGrid()->getStep();
    // Offsets are cut to whole units: a step of 32.5 at half a tile gives 16, not 16.25.
    const float dx = static_cast<float>(static_cast<int>(step.x * tile->position.x));
    const float dy = static_cast<float>(static_cast<int>(step.y * tile->position.y));

    // Starting from the original corners, not the current ones, keeps the offsets from adding up
    // over the frames.
    Quad3 coords = getOriginalTile(pos);
    for (Vec3* corner : {&coords.bl, &coords.br, &coords.tl, &coords.tr})
    {
        corner->x += dx;
        corner->y += dy;
    }
    setTile(pos, coords);
}

void ShuffleTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    // Cleared before the grid check, so a start without a matching grid leaves _tiles empty and
    // update has nothing to move.
    _tilesOrder.clear();
    _tiles.clear();
    _tilesCount = 0;
    // Without a grid to write there is nothing to shuffle.
    if (!matchingGrid())
        return;

    // A seed makes each start draw the same arrangement, but it also resets std::rand for the rest
    // of the process.
    if (_seed != kUnseeded)
        std::srand(_seed);
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    _tilesCount = static_cast<unsigned int>(columns * rows);
    _tilesOrder.resize(_tilesCount);
    for (unsigned int i = 0; i < _tilesCount; ++i)
        _tilesOrder[i] = i;
    shuffle(_tilesOrder.data(), _tilesCount);

    _tiles.reserve(_tilesCount);
    for (int x = 0; x < columns; ++x)
    {
        for (int y = 0; y < rows; ++y)
        {
            const Vec2 position(static_cast<float>(x), static_cast<float>(y));
            // getDelta reads _tilesOrder, so the shuffle has to be finished by now.
            _tiles.push_back(Tile{position, position, getDelta(Size(position.x, position.y))});
        }
    }
}

void ShuffleTiles::update(float time)
{
    if (!matchingGrid() || _tiles.empty())
        return;
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    size_t next = 0;
    for (int x = 0; x < columns; ++x)
    {
        for (int y = 0; y < rows && next < _tiles.size(); ++y)
        {
            Tile& tile = _tiles[next++];
            // From here on position holds the offset from the tile's own place: a delta of 2 at
            // time 0.5 gives 1 tile.
            tile.position = Vec2(tile.delta.width * time, tile.delta.height * time);
            placeTile(Vec2(static_cast<float>(x), static_cast<float>(y)), &tile);
        }
    }
}

} // namespace kiln
