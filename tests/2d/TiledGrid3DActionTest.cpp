/*
 * Runs the tiled grid effects on a GL fixture and reads their meshes back tile by tile. A typical
 * test creates an effect, passes it to start, which puts it on a fresh node and returns the grid,
 * then calls update with a time between 0 and 1 and compares the current tiles with the original
 * ones. The start has to come first, since it is what gives the node its grid. Effects that draw
 * random numbers are checked by repeating a seed or by bounds, the others against a formula worked
 * out beside the assertion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "2d/FadeOutBLTiles.h"
#include "2d/FadeOutDownTiles.h"
#include "2d/FadeOutTRTiles.h"
#include "2d/FadeOutUpTiles.h"
#include "2d/GridGLFixture.h"
#include "2d/JumpTiles3D.h"
#include "2d/NodeGrid.h"
#include "2d/ShakyTiles3D.h"
#include "2d/ShatteredTiles3D.h"
#include "2d/ShuffleTiles.h"
#include "2d/SplitCols.h"
#include "2d/SplitRows.h"
#include "2d/TiledGrid3D.h"
#include "2d/TurnOffTiles.h"
#include "2d/WavesTiles3D.h"

using kiln::ActionInterval;
using kiln::FadeOutBLTiles;
using kiln::FadeOutDownTiles;
using kiln::FadeOutTRTiles;
using kiln::FadeOutUpTiles;
using kiln::JumpTiles3D;
using kiln::NodeGrid;
using kiln::Quad3;
using kiln::ShakyTiles3D;
using kiln::ShatteredTiles3D;
using kiln::ShuffleTiles;
using kiln::Size;
using kiln::SplitCols;
using kiln::SplitRows;
using kiln::TiledGrid3D;
using kiln::TiledGrid3DAction;
using kiln::TurnOffTiles;
using kiln::Vec2;
using kiln::Vec3;
using kiln::WavesTiles3D;

namespace {

// The only state here is the node of the latest start. A test that starts a second effect moves
// _node on, while the grid pointers it already holds still name the earlier meshes.
class GLTileEffects : public kiln::testing::GridGLFixture
{
protected:
    // Starts the effect on a fresh grid node and returns its grid.
    TiledGrid3D* start(TiledGrid3DAction* effect)
    {
        // A new node for each start means that no effect meets a grid left behind by the one
        // before it.
        _node = NodeGrid::create();
        effect->startWithTarget(_node);
        // Null comes back when the effect left the node without a grid, because the cast of a null
        // pointer is null; the tests with empty sizes rely on this.
        return dynamic_cast<TiledGrid3D*>(_node->getGrid());
    }

    static bool hidden(const Quad3& q)
    {
        // A hidden tile has all four corners collapsed to the origin. One corner would not be
        // enough: the tile at (0, 0) has its bottom-left corner there even when it stands whole.
        // The comparison is exact because the zeros are written, not computed.
        for (const Vec3& c : {q.bl, q.br, q.tl, q.tr})
            if (c.x != 0.0f || c.y != 0.0f || c.z != 0.0f)
                return false;
        return true;
    }

    static bool same(const Quad3& a, const Quad3& b)
    {
        // Compares corner by corner with a margin of 0.0001 on each axis, so that a shape rebuilt
        // by float arithmetic still counts as unchanged.
        const Vec3 p[4] = {a.bl, a.br, a.tl, a.tr};
        const Vec3 q[4] = {b.bl, b.br, b.tl, b.tr};
        for (int i = 0; i < 4; ++i)
            if (std::fabs(p[i].x - q[i].x) > 1e-4f || std::fabs(p[i].y - q[i].y) > 1e-4f ||
                std::fabs(p[i].z - q[i].z) > 1e-4f)
                return false;
        return true;
    }

    // Where every tile's bottom-left corner went, in tiles.
    static std::vector<std::pair<int, int>> places(TiledGrid3D* grid)
    {
        // Walks column by column, so the tile at (x, y) of a grid h tiles high is entry x * h + y.
        // Readers of the result have to index it the same way.
        std::vector<std::pair<int, int>> result;
        const Vec2& step = grid->getStep();
        for (int x = 0; x < int(grid->getGridSize().width); ++x)
            for (int y = 0; y < int(grid->getGridSize().height); ++y)
            {
                const Vec3& corner = grid->getTile(Vec2(x, y)).bl;
                // Dividing by the step turns points into tiles, and rounding absorbs float error:
                // in a 3 x 3 grid over 256 points the step is about 85.33, so a corner at 170.67
                // gives 2.
                result.emplace_back(int(std::lround(corner.x / step.x)), int(std::lround(corner.y / step.y)));
            }
        return result;
    }

    // Replaced by each start; null until the first one.
    NodeGrid* _node = nullptr;
};

} // namespace

TEST_F(GLTileEffects, seededShuffleRepeatsOnePermutationOnEveryStart)
{
    ShuffleTiles* shuffle = ShuffleTiles::create(1.0f, Size(3, 3), 5);
    TiledGrid3D* grid = start(shuffle);
    ASSERT_NE(grid, nullptr);
    shuffle->update(0.0f);
    // At time 0 the tiles are still at home, so this lists the nine places of the grid itself.
    const std::vector<std::pair<int, int>> identity = places(grid);
    shuffle->update(1.0f);
    const std::vector<std::pair<int, int>> first = places(grid);
    // Every tile lands on a place of its own.
    using Places = std::set<std::pair<int, int>>;
    // Sets drop duplicates, so two tiles landing on one place would leave fewer than nine entries
    // and the comparison would fail.
    EXPECT_EQ(Places(first.begin(), first.end()), Places(identity.begin(), identity.end()));

    // Another start, after the sequence moved on, and a clone shuffle alike.
    std::rand();
    // Drawing from the process's sequence moves it on, so an equal order below can only come from
    // the effect seeding again in its start.
    std::rand();
    TiledGrid3D* second = start(shuffle);
    shuffle->update(1.0f);
    EXPECT_EQ(places(second), first);
    // The clone has to carry the seed and the size, since it is started and updated on its own.
    ShuffleTiles* copy = shuffle->clone();
    TiledGrid3D* copied = start(copy);
    copy->update(1.0f);
    EXPECT_EQ(places(copied), first);

    // Unseeded, it continues the process's sequence: the same as seeding
    // with that number just before.
    std::srand(5);
    // This seed value is the one that leaves the sequence alone. After srand(5), the order must
    // therefore match the one that seed 5 gave above.
    ShuffleTiles* unseeded = ShuffleTiles::create(1.0f, Size(3, 3), 0xFFFFFFFFu);
    TiledGrid3D* other = start(unseeded);
    unseeded->update(1.0f);
    EXPECT_EQ(places(other), first);
    // Halfway, every tile has moved half its way, in whole pixels.
    unseeded->update(0.5f);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
        {
            // The offset is measured from the tile's original corner, so it holds only the
            // movement.
            const Vec3 corner = other->getTile(Vec2(x, y)).bl;
            const Vec3 origin = other->getOriginalTile(Vec2(x, y)).bl;
            const auto& target = first[x * 3 + y];
            // The cast truncates toward zero. With a step of 85.33, a tile bound one column to the
            // right has moved int(42.67) = 42 at half time, and one bound to the left -42. Here
            // first[x * 3 + y] is the entry that places wrote for this tile.
            const float expectedX = float(int(other->getStep().x * ((target.first - x) * 0.5f)));
            EXPECT_FLOAT_EQ(corner.x - origin.x, expectedX);
        }
}

TEST_F(GLTileEffects, shufflingNothingAndRangesBelowOneAreHarmless)
{
    // No tiles to order: neither a grid nor a shuffle.
    ::testing::internal::CaptureStdout();
    // Zero columns here and zero rows below: either one makes the tile count 0. An update after
    // such a start has to pass without a grid to write to.
    ShuffleTiles* empty = ShuffleTiles::create(1.0f, Size(0, 3), 7);
    EXPECT_EQ(start(empty), nullptr);
    empty->update(1.0f);
    TurnOffTiles* none = TurnOffTiles::create(1.0f, Size(3, 0));
    EXPECT_EQ(start(none), nullptr);
    none->update(1.0f);
    // A marker next to a length of 0: had shuffle touched the first element, the 9 could change.
    unsigned int nothing = 9;
    empty->shuffle(&nothing, 0);
    EXPECT_EQ(nothing, 9u);

    // Zero is the boundary and -3 stands for the negatives. The messages are searched after the
    // loop, one range for each class, so both the text and the number in it are checked.
    for (int range : {0, -3})
    {
        EXPECT_EQ(ShakyTiles3D::create(1.0f, Size(2, 2), range, false), nullptr);
        EXPECT_EQ(ShatteredTiles3D::create(1.0f, Size(2, 2), range, true), nullptr);
    }
    // Capturing ends here, before the assertions on the text, so that their own failure output is
    // not swallowed.
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("ShakyTiles3D: a range of 0 is refused"), std::string::npos) << output;
    EXPECT_NE(output.find("ShatteredTiles3D: a range of -3 is refused"), std::string::npos) << output;
}

TEST_F(GLTileEffects, shakingMovesCornersByWholeOffsetsWithinTheRange)
{
    // A range of 1 leaves two possible whole offsets, -1 and 0, which makes the bounds below
    // exact. The last argument lets z shake too.
    ShakyTiles3D* shaky = ShakyTiles3D::create(1.0f, Size(2, 2), 1, true);
    ASSERT_NE(shaky, nullptr);
    TiledGrid3D* grid = start(shaky);
    ASSERT_NE(grid, nullptr);
    for (int frame = 0; frame < 3; ++frame)
    {
        // The same time three times over: each update draws new offsets, and since they are
        // measured from the original tile they must not add up from frame to frame.
        shaky->update(0.5f);
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
            {
                const Quad3 now = grid->getTile(Vec2(x, y));
                const Quad3 was = grid->getOriginalTile(Vec2(x, y));
                // One axis is taken from each of three corners, which samples x, y and z without
                // listing all twelve values.
                for (float d : {now.bl.x - was.bl.x, now.tr.y - was.tr.y, now.tl.z - was.tl.z})
                    EXPECT_TRUE(d == 0.0f || d == -1.0f) << d;
            }
    }

    // Shattering happens once per object; a clone shatters again.
    ShatteredTiles3D* shattered = ShatteredTiles3D::create(1.0f, Size(2, 2), 40, false);
    grid = start(shattered);
    shattered->update(0.1f);
    // A copy of the tile, because the next update could write to the mesh it was read from.
    const Quad3 once = grid->getTile(Vec2(1, 1));
    shattered->update(0.9f);
    EXPECT_TRUE(same(grid->getTile(Vec2(1, 1)), once));
    // With the last argument false, shattering leaves z flat.
    EXPECT_FLOAT_EQ(once.bl.z, 0.0f);
    ShatteredTiles3D* copy = shattered->clone();
    TiledGrid3D* copyGrid = start(copy);
    copy->update(0.5f);
    const Quad3 flat = copyGrid->getOriginalTile(Vec2(1, 1));
    // A tile may draw offsets of 0 and seem untouched, so the check fails only if both tiles kept
    // their original shape.
    EXPECT_FALSE(same(copyGrid->getTile(Vec2(1, 1)), flat) && same(copyGrid->getTile(Vec2(0, 0)),
                                                                    copyGrid->getOriginalTile(Vec2(0, 0))));
}

TEST_F(GLTileEffects, turnOffTilesHidesTheFirstShareOfItsOrder)
{
    TurnOffTiles* turnOff = TurnOffTiles::create(1.0f, Size(5, 2), 3);
    TiledGrid3D* grid = start(turnOff);
    ASSERT_NE(grid, nullptr);
    // The pointer is captured by value, so this keeps counting the first grid even after the
    // variable is given another one further down. That is why the second effect is read with a
    // loop of its own.
    const auto countHidden = [grid] {
        int count = 0;
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 2; ++y)
                count += hidden(grid->getTile(Vec2(x, y))) ? 1 : 0;
        return count;
    };
    turnOff->update(0.0f);
    EXPECT_EQ(countHidden(), 0);
    // Half of the 5 x 2 = 10 tiles.
    turnOff->update(0.5f);
    EXPECT_EQ(countHidden(), 5);
    // Which tiles are hidden, column by column, and not just how many: the repeat with the same
    // seed has to match this pattern.
    std::vector<bool> halfway;
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 2; ++y)
            halfway.push_back(hidden(grid->getTile(Vec2(x, y))));
    turnOff->update(1.0f);
    EXPECT_EQ(countHidden(), 10);
    // Going back in time must also bring tiles back, so update has to restore the tiles outside
    // the hidden share.
    turnOff->update(0.0f);
    EXPECT_TRUE(same(grid->getTile(Vec2(4, 1)), grid->getOriginalTile(Vec2(4, 1))));

    // The same seed hides the same five.
    TurnOffTiles* again = TurnOffTiles::create(1.0f, Size(5, 2), 3);
    grid = start(again);
    again->update(0.5f);
    std::vector<bool> repeated;
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 2; ++y)
            repeated.push_back(hidden(grid->getTile(Vec2(x, y))));
    EXPECT_EQ(repeated, halfway);
}

TEST_F(GLTileEffects, fadeOutTilesHideShrinkOrKeepByDistanceFromTheFront)
{
    FadeOutTRTiles* fade = FadeOutTRTiles::create(1.0f, Size(4, 4));
    TiledGrid3D* grid = start(fade);
    ASSERT_NE(grid, nullptr);
    fade->update(0.0f);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_TRUE(same(grid->getTile(Vec2(x, y)), grid->getOriginalTile(Vec2(x, y))));
    fade->update(1.0f);
    // The front is at its end and this tile's distance is 0, the case that hides a tile
    // altogether.
    EXPECT_TRUE(hidden(grid->getTile(Vec2(0, 0))));
    const float step = grid->getStep().x;
    for (const Vec2& tile : {Vec2(1, 0), Vec2(2, 1), Vec2(3, 3)})
    {
        // Distance is ((x + y) / 8)^6, where 8 is 4 + 4 at time 1, and the tile loses half a step
        // times what is missing to 1. With a step of 64, tile (2, 1) gives 0.375^6 = 0.0028 and a
        // shrink of 31.91; tile (3, 3) gives 0.75^6 = 0.178 and 26.30.
        const float shrink = step * 0.5f * (1.0f - powf((tile.x + tile.y) / 8.0f, 6));
        const Quad3 now = grid->getTile(tile);
        const Quad3 was = grid->getOriginalTile(tile);
        EXPECT_NEAR(now.bl.x - was.bl.x, shrink, 1e-3f);
        EXPECT_NEAR(now.tr.y - was.tr.y, -shrink, 1e-3f);
        EXPECT_NEAR(now.br.x - was.br.x, -shrink, 1e-3f);
    }

    struct Case
    {
        const char* name;
        // The base type of the four fades, so that one table can hold them all.
        FadeOutTRTiles* effect;
        float time;
        Size tile;
        float distance;
    };
    // Distances of 1 or more stand for whole tiles. The bottom row in the Down case divides by 0.1
    // in place of its row number 0: 0.1 * 4 / 0.1 = 4, and 4^6 = 4096.
    for (const Case& c : {
             Case{"BL at the start", FadeOutBLTiles::create(1.0f, Size(4, 4)), 0.0f, Size(3, 3), powf(8.0f / 6, 6)},
             Case{"BL at the corner", FadeOutBLTiles::create(1.0f, Size(4, 4)), 0.5f, Size(0, 0), 1.0f},
             Case{"Up at the start", FadeOutUpTiles::create(1.0f, Size(4, 4)), 0.0f, Size(2, 3), 1.0f},
             Case{"Up halfway", FadeOutUpTiles::create(1.0f, Size(4, 4)), 0.5f, Size(2, 1), powf(0.5f, 6)},
             Case{"Down, bottom row", FadeOutDownTiles::create(1.0f, Size(4, 4)), 0.9f, Size(1, 0),
                  powf(0.1f * 4 / 0.1f, 6)},
             Case{"Down, top row", FadeOutDownTiles::create(1.0f, Size(4, 4)), 0.5f, Size(0, 3), powf(2.0f / 3, 6)},
         })
    {
        SCOPED_TRACE(c.name);
        // These effects are never started, as testFunc needs only the size and the time. The
        // margin grows with the value: 0.0001 near 1, but about 0.41 at 4096, where floats are
        // coarser.
        EXPECT_NEAR(c.effect->testFunc(c.tile, c.time), c.distance, 1e-4f * std::max(1.0f, c.distance));
    }

    // The vertical fades shrink tiles only vertically.
    FadeOutDownTiles* down = FadeOutDownTiles::create(1.0f, Size(4, 4));
    grid = start(down);
    down->update(0.5f);
    const Quad3 now = grid->getTile(Vec2(0, 3));
    const Quad3 was = grid->getOriginalTile(Vec2(0, 3));
    // The top row at half time has distance (2 / 3)^6 = 0.088, so with a step of 64 its edges each
    // move in by 0.912 * 32 = 29.19.
    const float dy = (1.0f - powf(2.0f / 3, 6)) * grid->getStep().y * 0.5f;
    EXPECT_FLOAT_EQ(now.bl.x, was.bl.x);
    EXPECT_NEAR(now.bl.y - was.bl.y, dy, 1e-3f);
    EXPECT_NEAR(now.tl.y - was.tl.y, -dy, 1e-3f);
    // The bottom row, divided by a tenth, still stands whole.
    EXPECT_TRUE(same(grid->getTile(Vec2(0, 0)), grid->getOriginalTile(Vec2(0, 0))));
}

TEST_F(GLTileEffects, splitsSlideRowsAndColumnsByTheWindowInPixels)
{
    SplitRows* rows = SplitRows::create(1.0f, 3);
    TiledGrid3D* grid = start(rows);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->getGridSize().equals(Size(1, 3)));
    rows->update(1.0f);
    for (int y = 0; y < 3; ++y)
    {
        // At time 1 a row has moved by the full window width of 256, even rows to the left and odd
        // ones to the right.
        const float shift = y % 2 == 0 ? -256.0f : 256.0f;
        EXPECT_FLOAT_EQ(grid->getTile(Vec2(0, y)).tl.x - grid->getOriginalTile(Vec2(0, y)).tl.x, shift);
    }

    // Only the clone is started, so the column count must have been copied for the 2 x 1 grid
    // below to come out.
    SplitCols* cols = SplitCols::create(1.0f, 2)->clone();
    grid = start(cols);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->getGridSize().equals(Size(2, 1)));
    cols->update(0.5f);
    // Half the time gives half the window's height, 128, with neighbouring columns moving in
    // opposite directions.
    EXPECT_FLOAT_EQ(grid->getTile(Vec2(0, 0)).tr.y - grid->getOriginalTile(Vec2(0, 0)).tr.y, -128.0f);
    EXPECT_FLOAT_EQ(grid->getTile(Vec2(1, 0)).bl.y - grid->getOriginalTile(Vec2(1, 0)).bl.y, 128.0f);
}

TEST_F(GLTileEffects, wavesAndJumpsLiftTilesScaledByTheirAmplitudeRate)
{
    JumpTiles3D* jump = JumpTiles3D::create(1.0f, Size(3, 2), 1, 10.0f);
    TiledGrid3D* grid = start(jump);
    ASSERT_NE(grid, nullptr);
    // A quarter of the single jump is the peak of its sine, so tiles are at the full amplitude of
    // 10. Tiles with an odd x + y go the other way, as (1, 0) and (2, 1) show.
    jump->update(0.25f);
    EXPECT_NEAR(grid->getTile(Vec2(0, 0)).bl.z, 10.0f, 1e-4f);
    EXPECT_NEAR(grid->getTile(Vec2(1, 0)).tr.z, -10.0f, 1e-4f);
    EXPECT_NEAR(grid->getTile(Vec2(2, 1)).tl.z, -10.0f, 1e-4f);
    // Through the base class the rate reaches the effect.
    static_cast<ActionInterval*>(jump)->setAmplitudeRate(0.5f);
    EXPECT_FLOAT_EQ(static_cast<ActionInterval*>(jump)->getAmplitudeRate(), 0.5f);
    jump->update(0.25f);
    EXPECT_NEAR(grid->getTile(Vec2(0, 0)).bl.z, 5.0f, 1e-4f);
    // A clone starts at the full rate of 1 even though its source stands at 0.5.
    EXPECT_FLOAT_EQ(jump->clone()->getAmplitudeRate(), 1.0f);

    // Waves replace z, whatever the starting shape holds.
    WavesTiles3D* waves = WavesTiles3D::create(1.0f, Size(2, 2), 1, 20.0f);
    grid = start(waves);
    Quad3 raised = grid->getTile(Vec2(1, 1));
    raised.bl.z = raised.br.z = raised.tl.z = raised.tr.z = 99.0f;
    grid->setTile(Vec2(1, 1), raised);
    grid->setReuseGrid(1);
    // Makes the raised tile part of the original shape. The count set just before is what permits
    // it, and from here on the starting z is 99.
    grid->reuse();
    waves->update(0.25f);
    const Quad3 original = grid->getOriginalTile(Vec2(1, 1));
    // The height follows the tile's bottom-left corner and is shared by all four, so the tile
    // stays flat. At (128, 128) the angle is 1.571 + 2.56 = 4.131, whose sine of -0.836 gives
    // about -16.7; a wave added to the old z would give about 82.
    const float z = sinf(3.1415927f / 2 + (original.bl.x + original.bl.y) * 0.01f) * 20.0f;
    EXPECT_NEAR(grid->getTile(Vec2(1, 1)).tr.z, z, 1e-4f);
    waves->setAmplitudeRate(0.0f);
    waves->update(0.25f);
    // A rate of 0 flattens the tile to 0 and does not let it fall back to the 99 of the starting
    // shape.
    EXPECT_FLOAT_EQ(grid->getTile(Vec2(1, 1)).bl.z, 0.0f);
    EXPECT_FLOAT_EQ(waves->clone()->getAmplitudeRate(), 1.0f);
    EXPECT_FLOAT_EQ(waves->clone()->getAmplitude(), 20.0f);
}
