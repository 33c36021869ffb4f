/*
 * Moves the columns of a tiled grid apart vertically as time goes from 0 to 1. The column count
 * becomes the grid's width, startWithTarget records the window size, and update turns that size
 * into an offset per column, so the action must be started before it is updated.
 */
#include "2d/SplitCols.h"

#include <new>

#include "base/Director.h"

namespace kiln {

SplitCols* SplitCols::create(float duration, unsigned int columns)
{
    return autoreleaseIfInitialised(new (std::nothrow) SplitCols(),
                                    [&](SplitCols* action) { return action->initWithDuration(duration, columns); });
}

bool SplitCols::initWithDuration(float duration, unsigned int columns)
{
    _cols = columns;
    return TiledGrid3DAction::initWithDuration(duration, Size(static_cast<float>(columns), 1));
}

SplitCols* SplitCols::clone() const
{
    return create(_duration, _cols);
}

void SplitCols::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    _winSize = Director::getInstance()->getWinSizeInPixels();
}

void SplitCols::update(float time)
{
    if (!matchingGrid())
        return;
    const int columns = static_cast<int>(_gridSize.width);
    for (int x = 0; x < columns; ++x)
    {
        const Vec2 position(static_cast<float>(x), 0.0f);
        const float direction = x % 2 == 0 ? -1.0f : 1.0f;
        // In a window 640 high at time 0.25, column 0 moves by -160 and column 1 by +160.
        const float dy = direction * _winSize.height * time;
        // Starting from the original tile makes the offset depend on time alone, so it doesn't
        // build up from update to update.
        Quad3 coords = getOriginalTile(position);
        coords.bl.y += dy;
        coords.br.y += dy;
        coords.tl.y += dy;
        coords.tr.y += dy;
        setTile(position, coords);
    }
}

} // namespace kiln
