/*
 * Moves the rows of a tiled grid apart horizontally in proportion to time. The grid is one tile
 * wide with a tile per row; the window size read in startWithTarget sets how far update shifts
 * them, which is why starting has to come first.
 */
#include "2d/SplitRows.h"

#include <new>

#include "base/Director.h"

namespace kiln {

SplitRows* SplitRows::create(float duration, unsigned int rows)
{
    return autoreleaseIfInitialised(new (std::nothrow) SplitRows(),
                                    [&](SplitRows* action) { return action->initWithDuration(duration, rows); });
}

bool SplitRows::initWithDuration(float duration, unsigned int rows)
{
    _rows = rows;
    return TiledGrid3DAction::initWithDuration(duration, Size(1, static_cast<float>(rows)));
}

SplitRows* SplitRows::clone() const
{
    return create(_duration, _rows);
}

void SplitRows::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    _winSize = Director::getInstance()->getWinSizeInPixels();
}

void SplitRows::update(float time)
{
    if (!matchingGrid())
        return;
    const int rows = static_cast<int>(_gridSize.height);
    for (int y = 0; y < rows; ++y)
    {
        const Vec2 position(0.0f, static_cast<float>(y));
        const float direction = y % 2 == 0 ? -1.0f : 1.0f;
        // At time 0.5 in a window 800 wide, row 0 is shifted by -400 and row 1 by +400; at time 1
        // the shift is the full width.
        const float dx = direction * _winSize.width * time;
        // The undisplaced tile is read afresh here, so repeating an update with the same time
        // gives the same picture.
        Quad3 coords = getOriginalTile(position);
        coords.bl.x += dx;
        coords.br.x += dx;
        coords.tl.x += dx;
        coords.tr.x += dx;
        setTile(position, coords);
    }
}

} // namespace kiln
