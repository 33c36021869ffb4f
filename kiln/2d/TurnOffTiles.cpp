/*
 * Hides a tiled grid piece by piece, collapsing its tiles in a shuffled order as progress grows.
 * Starting the action builds the permutation that later updates read. Each update rewrites the
 * whole grid from the current progress alone, collapsing the front of the order and restoring the
 * rest, so progress may also run backwards.
 */
#include "2d/TurnOffTiles.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace kiln {

namespace {

// Asks the shuffle to continue the process's random sequence.
constexpr unsigned int kUnseeded = 0xFFFFFFFFu;

} // namespace

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize)
{
    return create(duration, gridSize, 0);
}

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    return autoreleaseIfInitialised(new (std::nothrow) TurnOffTiles(), [&](TurnOffTiles* action) {
        return action->initWithDuration(duration, gridSize, seed);
    });
}

bool TurnOffTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!TiledGrid3DAction::initWithDuration(duration, gridSize))
        return false;
    _seed = seed;
    return true;
}

// The copy takes the seed, not the current order; it draws its own order when started.
TurnOffTiles* TurnOffTiles::clone() const
{
    return create(_duration, _gridSize, _seed);
}

void TurnOffTiles::shuffle(unsigned int* array, unsigned int len)
{
    if (!array || len == 0)
        return;
    // The signed 64-bit index holds any unsigned length and lets the countdown end below zero.
    for (int64_t i = static_cast<int64_t>(len) - 1; i >= 0; --i)
    {
        const int64_t j = std::rand() % (i + 1);
        std::swap(array[i], array[j]);
    }
}

void TurnOffTiles::turnOnTile(const Vec2& pos)
{
    setTile(pos, getOriginalTile(pos));
}

void TurnOffTiles::turnOffTile(const Vec2& pos)
{
    setTile(pos, Quad3{});
}

void TurnOffTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    _tilesOrder.clear();
    _tilesCount = 0;
    // Without a grid to write there is nothing to turn off.
    if (!matchingGrid())
        return;

    // srand resets the generator for the whole process, so equal seeds and grid sizes repeat the
    // same order.
    if (_seed != kUnseeded)
        std::srand(_seed);
    _tilesCount = static_cast<unsigned int>(static_cast<int>(_gridSize.width) * static_cast<int>(_gridSize.height));
    _tilesOrder.resize(_tilesCount);
    for (unsigned int i = 0; i < _tilesCount; ++i)
        _tilesOrder[i] = i;
    shuffle(_tilesOrder.data(), _tilesCount);
}

void TurnOffTiles::update(float time)
{
    // An empty order also covers a grid with no rows, which would otherwise divide by zero below.
    if (!matchingGrid() || _tilesOrder.empty())
        return;
    const unsigned int rows = static_cast<unsigned int>(_gridSize.height);
    // With 192 tiles, progress 0.25 turns off the first 48 of the order.
    const unsigned int off = static_cast<unsigned int>(_tilesCount * time);
    for (unsigned int i = 0; i < _tilesCount; ++i)
    {
        const unsigned int tile = _tilesOrder[i];
        // Tiles are numbered column by column: with 12 rows, tile 30 lies at column 2, row 6.
        const Vec2 position(static_cast<float>(static_cast<unsigned int>(static_cast<float>(tile) / rows)),
                            static_cast<float>(tile % rows));
        if (i < off)
            turnOffTile(position);
        else
            turnOnTile(position);
    }
}

} // namespace kiln
