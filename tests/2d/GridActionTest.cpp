/*
 * Runs grid effects on a NodeGrid and checks which grid the node ends up with and what shape it
 * has. Starting an effect installs a new active grid, or keeps the present one while that still
 * has a reuse count. StopGrid and ReuseGrid change only the state of a grid that is already there.
 * The amplitude wrappers are checked through a recording action and around a real wave effect.
 * Actions are driven by hand with start and step calls, so progress is exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "2d/AccelAmplitude.h"
#include "2d/AccelDeccelAmplitude.h"
#include "2d/DeccelAmplitude.h"
#include "2d/Grid3D.h"
#include "2d/Grid3DAction.h"
#include "2d/GridGLFixture.h"
#include "2d/NodeGrid.h"
#include "2d/ReuseGrid.h"
#include "2d/ReverseTime.h"
#include "2d/SplitRows.h"
#include "2d/StopGrid.h"
#include "2d/TiledGrid3D.h"
#include "2d/WavesTiles3D.h"

using kiln::AccelAmplitude;
using kiln::AccelDeccelAmplitude;
using kiln::ActionInterval;
using kiln::DeccelAmplitude;
using kiln::Grid3D;
using kiln::Grid3DAction;
using kiln::GridBase;
using kiln::Node;
using kiln::NodeGrid;
using kiln::Quad3;
using kiln::Rect;
using kiln::ReuseGrid;
using kiln::Size;
using kiln::SplitRows;
using kiln::StopGrid;
using kiln::TiledGrid3D;
using kiln::Vec2;
using kiln::Vec3;
using kiln::WavesTiles3D;

namespace {

// A vertex effect that lifts every point by its progress, so writes show.
class LiftVertices : public Grid3DAction
{
public:
    // The pool takes over the reference made by new, so tests never release these actions.
    static LiftVertices* create(float duration, const Size& gridSize)
    {
        auto* action = new LiftVertices();
        action->initWithDuration(duration, gridSize);
        action->autorelease();
        return action;
    }
    // Rebuilds the action from its duration and size alone, so the copy has no target and no
    // progress.
    LiftVertices* clone() const override { return create(_duration, _gridSize); }
    void update(float time) override
    {
        // The bounds are inclusive because a grid of 4 x 2 cells has 5 x 3 points.
        for (int x = 0; x <= int(_gridSize.width); ++x)
            for (int y = 0; y <= int(_gridSize.height); ++y)
            {
                // Starting from the original vertex makes the lift depend on the present time
                // alone: at 0.5 it is 0.5, however many updates came before. After a reuse the
                // original already holds the earlier lift, and this one adds to it.
                Vec3 v = getOriginalVertex(Vec2(x, y));
                v.z += time;
                setVertex(Vec2(x, y), v);
            }
    }
};

// Records the amplitude rates handed to it and its updates.
class RecordingAmplitude : public ActionInterval
{
public:
    static RecordingAmplitude* create(float duration)
    {
        auto* action = new RecordingAmplitude();
        action->initWithDuration(duration);
        action->autorelease();
        return action;
    }
    // Copies start with empty lists. Both functions return a real action because the wrappers
    // cannot be made around null.
    RecordingAmplitude* clone() const override { return create(_duration); }
    RecordingAmplitude* reverse() const override { return create(_duration); }
    float getAmplitudeRate() override { return rates.empty() ? 0.0f : rates.back(); }
    // Keeps the whole history rather than the last value, so a test can tell one call from
    // several.
    void setAmplitudeRate(float rate) override { rates.push_back(rate); }
    void update(float time) override { updates.push_back(time); }

    std::vector<float> rates;
    std::vector<float> updates;
};

class GLGridAction : public kiln::testing::GridGLFixture
{
protected:
    // Starts the action and steps it to the progress: the first step shows
    // the start, the second the progress.
    static void runTo(ActionInterval* action, Node* target, float progress)
    {
        action->startWithTarget(target);
        action->step(0.0f);
        // Progress is a fraction, so it is scaled by the duration. At 0 the action stays at its
        // starting state.
        if (progress > 0.0f)
            action->step(progress * action->getDuration());
    }

    static void runInstant(kiln::ActionInstant* action, Node* target)
    {
        // Instant actions have no duration, so a single step carries them out.
        action->startWithTarget(target);
        action->step(0.0f);
    }
};

} // namespace

TEST_F(GLGridAction, startInstallsAnActiveGridOfItsKindAndSizeOverTheNodesRectangle)
{
    NodeGrid* node = NodeGrid::create(Rect(0, 0, 128, 64));
    // Four cells over 128 points make each 32 wide, so vertex (4, 2) lands on x = 128. Halfway
    // through, its lift is 0.5.
    LiftVertices* lift = LiftVertices::create(1.0f, Size(4, 2));
    runTo(lift, node, 0.5f);
    auto* grid = dynamic_cast<Grid3D*>(node->getGrid());
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isActive());
    EXPECT_TRUE(grid->getGridSize().equals(Size(4, 2)));
    EXPECT_TRUE(grid->getGridRect().equals(Rect(0, 0, 128, 64)));
    EXPECT_FLOAT_EQ(grid->getVertex(Vec2(4, 2)).x, 128.0f);
    EXPECT_FLOAT_EQ(grid->getVertex(Vec2(4, 2)).z, 0.5f);
    EXPECT_TRUE(lift->getGridRect().equals(Rect(0, 0, 128, 64)));

    // A new effect without reuse replaces the grid, switching the old one off.
    SplitRows* split = SplitRows::create(1.0f, 3);
    runTo(split, node, 0.0f);
    EXPECT_FALSE(grid->isActive());
    // SplitRows moves tiles rather than shared points, so it needs the other grid class.
    auto* tiled = dynamic_cast<TiledGrid3D*>(node->getGrid());
    ASSERT_NE(tiled, nullptr);
    EXPECT_TRUE(tiled->isActive());
}

TEST_F(GLGridAction, onANodeThatIsNoGridNodeGridActionsDoNothing)
{
    Node* plain = Node::create();
    ::testing::internal::CaptureStdout();
    LiftVertices* lift = LiftVertices::create(1.0f, Size(2, 2));
    runTo(lift, plain, 1.0f);
    // With no grid to read from, the action answers with a zero vertex.
    EXPECT_FLOAT_EQ(lift->getVertex(Vec2(1, 1)).x, 0.0f);
    runInstant(StopGrid::create(), plain);
    runInstant(ReuseGrid::create(1), plain);
    const std::string output = ::testing::internal::GetCapturedStdout();
    // The three actions each log under their own name, so all three messages must appear.
    EXPECT_NE(output.find("GridAction: the target is not a NodeGrid"), std::string::npos) << output;
    EXPECT_NE(output.find("StopGrid: the target is not a NodeGrid"), std::string::npos) << output;
    EXPECT_NE(output.find("ReuseGrid: the target is not a NodeGrid"), std::string::npos) << output;
}

TEST_F(GLGridAction, reuseKeepsTheGridOnlyForAnActiveGridOfTheSameKindAndSize)
{
    // The same kind and size: the same grid continues from its present shape.
    NodeGrid* node = NodeGrid::create();
    // Leaves the current lift at 1 while the starting shape is still flat.
    runTo(LiftVertices::create(1.0f, Size(2, 2)), node, 1.0f);
    GridBase* first = node->getGrid();
    runInstant(ReuseGrid::create(1), node);
    EXPECT_EQ(first->getReuseGrid(), 1);
    LiftVertices* again = LiftVertices::create(1.0f, Size(2, 2));
    runTo(again, node, 1.0f);
    EXPECT_EQ(node->getGrid(), first);
    // The one count was used when the second effect started. That moved the lift of 1 into the
    // starting shape, and the second run adds its own 1 to reach 2.
    EXPECT_EQ(first->getReuseGrid(), 0);
    EXPECT_FLOAT_EQ(static_cast<Grid3D*>(first)->getOriginalVertex(Vec2(1, 1)).z, 1.0f);
    EXPECT_FLOAT_EQ(static_cast<Grid3D*>(first)->getVertex(Vec2(1, 1)).z, 2.0f);

    struct Case
    {
        const char* name;
        bool active;
        Size size;
        bool tiledEffect;
    };
    // Each case breaks one of the three conditions for reuse and keeps the other two: active, same
    // size, same kind.
    for (const Case& c : {Case{"inactive", false, Size(2, 2), false}, Case{"another size", true, Size(3, 2), false},
                          Case{"another kind", true, Size(2, 2), true}})
    {
        SCOPED_TRACE(c.name);
        NodeGrid* held = NodeGrid::create();
        Grid3D* grid = Grid3D::create(c.size);
        // Set directly, not through an effect, so the case alone decides the state in which the
        // effect finds the grid.
        held->setGrid(grid);
        grid->setActive(c.active);
        grid->setReuseGrid(1);
        // The marker changes the current shape only. Had the grid been reused, the starting z
        // checked below would be 7 instead of 0.
        grid->setVertex(Vec2(1, 1), Vec3(7, 7, 7));
        if (c.tiledEffect)
            runTo(SplitRows::create(1.0f, 2), held, 1.0f);
        else
            runTo(LiftVertices::create(1.0f, Size(2, 2)), held, 1.0f);
        // A pending reuse count keeps the grid installed even though it cannot be reused, and the
        // count itself is not spent.
        EXPECT_EQ(held->getGrid(), grid);
        EXPECT_EQ(grid->getReuseGrid(), 1);
        EXPECT_EQ(grid->isActive(), c.active);
        // Never reused; written only by an effect of its own kind and size
        // (here the inactive one).
        EXPECT_FLOAT_EQ(grid->getOriginalVertex(Vec2(1, 1)).z, 0.0f);
        // In the inactive case the lift rewrites the point from the flat starting shape, so x
        // returns from 7 to 256 / 2 = 128. In the other two cases nothing writes to it and the
        // marker stays.
        EXPECT_FLOAT_EQ(grid->getVertex(Vec2(1, 1)).x, c.active || c.tiledEffect ? 7.0f : 128.0f);
    }
}

TEST_F(GLGridAction, aGridThatCannotBeMadeIsNotInstalled)
{
    NodeGrid* node = NodeGrid::create();
    // A working grid has to be in place first, to show that the refused one does not push it out.
    runTo(LiftVertices::create(1.0f, Size(2, 2)), node, 0.0f);
    GridBase* grid = node->getGrid();
    ASSERT_NE(grid, nullptr);
    ::testing::internal::CaptureStdout();
    // A width of zero cells leaves nothing to build a mesh from.
    LiftVertices* refused = LiftVertices::create(1.0f, Size(0, 2));
    runTo(refused, node, 1.0f);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("no 0 x 2 grid could be made"), std::string::npos) << output;
    // The failed start neither removes the earlier grid nor switches it off.
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_TRUE(grid->isActive());
    EXPECT_FLOAT_EQ(static_cast<Grid3D*>(grid)->getVertex(Vec2(1, 1)).z, 0.0f);
}

TEST_F(GLGridAction, stopGridAndReuseGridActOnlyOnAnActiveGrid)
{
    NodeGrid* node = NodeGrid::create();
    // The node has no grid yet, so both actions must cope with null and create nothing.
    runInstant(StopGrid::create(), node);
    runInstant(ReuseGrid::create(2), node);
    EXPECT_EQ(node->getGrid(), nullptr);

    Grid3D* grid = Grid3D::create(Size(2, 2));
    node->setGrid(grid);
    // A grid set by hand is not active yet, so the count stays at 0.
    runInstant(ReuseGrid::create(2), node);
    EXPECT_EQ(grid->getReuseGrid(), 0);
    grid->setActive(true);
    runInstant(ReuseGrid::create(2), node);
    // Counts add up rather than replace each other: 2 from the action and 2 from its clone make 4,
    // which also shows that the clone carries the count.
    runInstant(ReuseGrid::create(2)->clone(), node);
    EXPECT_EQ(grid->getReuseGrid(), 4);
    // The reverse of a stop is again a stop.
    runInstant(StopGrid::create()->reverse(), node);
    EXPECT_FALSE(grid->isActive());
    // Stopping only switches the grid off; the node still holds it.
    EXPECT_EQ(node->getGrid(), grid);
}

TEST_F(GLGridAction, stopGridRestoresTheFlatPicture)
{
    // The same scenery under a plain node is the reference picture for the end of the test.
    Node* bare = Node::create();
    addScenery(bare);
    const std::vector<uint8_t> flat = renderAndRead(bare);

    NodeGrid* node = NodeGrid::create();
    addScenery(node);
    // Two rows that slide 32 pixels apart: the bottom one left, the top one
    // right.
    runTo(SplitRows::create(1.0f, 2), node, 0.125f);
    const std::vector<uint8_t> split = renderAndRead(node);
    // The bottom row has moved 256 * 0.125 = 32 to the left, so x = 5 shows what was at 37, and x
    // = 240 would need 272, past the picture, and stays black. In the top row, moved right, x =
    // 240 shows 208, and x = 10 would need -22.
    EXPECT_EQ(pixelAt(split, 5, 5), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(split, 30, 5), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(split, 240, 5), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(split, 240, 190), (std::vector<int>{255, 255, 0, 255}));
    EXPECT_EQ(pixelAt(split, 210, 190), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(split, 10, 190), (std::vector<int>{0, 0, 0, 255}));

    runInstant(StopGrid::create(), node);
    // Not a single pixel may differ, so an inactive grid must not affect drawing at all.
    EXPECT_EQ(countDifferences(renderAndRead(node), flat), 0);
}

TEST_F(GLGridAction, reuseGridChainsTwoEffectsOnOneGrid)
{
    NodeGrid* node = NodeGrid::create();
    // A quarter of the 256 wide slide puts the bottom row at -64.
    runTo(SplitRows::create(1.0f, 2), node, 0.25f);
    auto* grid = dynamic_cast<TiledGrid3D*>(node->getGrid());
    ASSERT_NE(grid, nullptr);
    EXPECT_FLOAT_EQ(grid->getTile(Vec2(0, 0)).bl.x, -64.0f);

    runInstant(ReuseGrid::create(1), node);
    // It has the same two rows as the first effect; with another number the sizes would differ and
    // the grid could not be reused.
    SplitRows* second = SplitRows::create(1.0f, 2);
    runTo(second, node, 0.0f);
    EXPECT_EQ(node->getGrid(), grid);
    // No jump back to the flat picture: the second starts where the first
    // stopped and adds its own way.
    EXPECT_FLOAT_EQ(grid->getTile(Vec2(0, 0)).bl.x, -64.0f);
    EXPECT_FLOAT_EQ(grid->getTile(Vec2(0, 1)).bl.x, 64.0f);
    // Half of the slide adds 128 to the 64 already there, to the left for the bottom row and to
    // the right for the top one. Tiles may go past the view, as the right edge at 448 shows.
    second->step(0.5f);
    EXPECT_FLOAT_EQ(grid->getTile(Vec2(0, 0)).bl.x, -64.0f - 128.0f);
    EXPECT_FLOAT_EQ(grid->getTile(Vec2(0, 1)).br.x, 256.0f + 64.0f + 128.0f);
}

TEST_F(GLGridAction, amplitudeWrappersHandOverTheirCurveAndAdvanceTheWrappedAction)
{
    struct Case
    {
        const char* name;
        // Progress passed to the wrapper, then the exponent of its curve, then the amplitude rate
        // the inner action should receive.
        float time;
        float rate;
        float handed;
    };
    const auto make = [](const std::string& name, ActionInterval* inner) -> ActionInterval* {
        if (name == "accel")
            return AccelAmplitude::create(inner, 1.0f);
        if (name == "deccel")
            return DeccelAmplitude::create(inner, 1.0f);
        return AccelDeccelAmplitude::create(inner, 1.0f);
    };
    // Accel hands over time ^ rate, so 0.5 squared is 0.25. Deccel uses (1 - time) ^ rate, which
    // gives 0.75 at a quarter and 0 at the end. The combined curve doubles the time and mirrors it
    // past the middle: 0.75 becomes 1.5, then 0.5, and cubed 0.125, while 0.5 gives the peak of 1.
    for (const Case& c : {Case{"accel", 0.5f, 2.0f, 0.25f}, Case{"deccel", 1.0f, 3.0f, 0.0f},
                          Case{"deccel", 0.25f, 1.0f, 0.75f}, Case{"acceldeccel", 0.5f, 2.0f, 1.0f},
                          Case{"acceldeccel", 0.75f, 3.0f, powf(0.5f, 3.0f)},
                          Case{"acceldeccel", 0.25f, 2.0f, 0.25f}})
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.time));
        RecordingAmplitude* inner = RecordingAmplitude::create(1.0f);
        ActionInterval* wrapper = make(c.name, inner);
        ASSERT_NE(wrapper, nullptr);
        // The wrappers are handled here as plain interval actions, which have no setRate, so each
        // class is tried in turn and just one cast succeeds.
        if (auto* accel = dynamic_cast<AccelAmplitude*>(wrapper))
            accel->setRate(c.rate);
        if (auto* deccel = dynamic_cast<DeccelAmplitude*>(wrapper))
            deccel->setRate(c.rate);
        if (auto* both = dynamic_cast<AccelDeccelAmplitude*>(wrapper))
            both->setRate(c.rate);
        // Calling update directly needs no target, because the recorder never uses one.
        wrapper->update(c.time);
        ASSERT_EQ(inner->rates.size(), 1u);
        EXPECT_FLOAT_EQ(inner->rates[0], c.handed);
        // Only the amplitude follows the curve; the inner action gets the time unchanged.
        EXPECT_EQ(inner->updates, (std::vector<float>{c.time}));
    }
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(AccelAmplitude::create(nullptr, 1.0f), nullptr);
    // StopGrid is an instant action, and the wrapper accepts interval actions only, so it is
    // refused just like null.
    EXPECT_EQ(DeccelAmplitude::create(StopGrid::create(), 1.0f), nullptr);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(GLGridAction, clonesAndReversesOfAmplitudeWrappersStartAtRateOne)
{
    // The durations differ on purpose: 3 belongs to the wrapper and 2 to the inner action, so the
    // checks show that copies keep the wrapper's own.
    AccelDeccelAmplitude* wrapper = AccelDeccelAmplitude::create(RecordingAmplitude::create(2.0f), 3.0f);
    wrapper->setRate(4.0f);
    AccelDeccelAmplitude* copy = wrapper->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->getDuration(), 3.0f);
    // The rate of 4 is not copied, so callers who need it must set it again on the clone or the
    // reverse.
    EXPECT_FLOAT_EQ(copy->getRate(), 1.0f);
    AccelDeccelAmplitude* reversed = wrapper->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_FLOAT_EQ(reversed->getDuration(), 3.0f);
    EXPECT_FLOAT_EQ(reversed->getRate(), 1.0f);
    DeccelAmplitude* deccel = DeccelAmplitude::create(RecordingAmplitude::create(2.0f), 5.0f);
    deccel->setRate(2.0f);
    EXPECT_FLOAT_EQ(deccel->clone()->getRate(), 1.0f);
    EXPECT_FLOAT_EQ(AccelAmplitude::create(RecordingAmplitude::create(1.0f), 6.0f)->reverse()->getDuration(), 6.0f);

    // A grid effect's own reverse is a backwards run of a clone.
    EXPECT_NE(dynamic_cast<kiln::ReverseTime*>(SplitRows::create(1.0f, 2)->reverse()), nullptr);
    // The qualified call skips the override and reaches the base version, which returns null. An
    // effect that is to be cloned or reversed therefore has to supply its own clone.
    EXPECT_EQ(LiftVertices::create(1.0f, Size(1, 1))->Grid3DAction::clone(), nullptr);
}

TEST_F(GLGridAction, deccelAmplitudeAroundWavesEndsFlat)
{
    NodeGrid* node = NodeGrid::create();
    WavesTiles3D* waves = WavesTiles3D::create(1.0f, Size(4, 4), 2, 30.0f);
    DeccelAmplitude* deccel = DeccelAmplitude::create(waves, 1.0f);
    // Starting the wrapper also starts the wrapped waves, and that is what installs the grid on
    // the node.
    deccel->startWithTarget(node);
    auto* grid = dynamic_cast<TiledGrid3D*>(node->getGrid());
    ASSERT_NE(grid, nullptr);
    // Absolute values are compared because waves also push tiles below zero.
    const auto largestLift = [grid] {
        float largest = 0.0f;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                largest = std::max(largest, std::fabs(grid->getTile(Vec2(x, y)).tr.z));
        return largest;
    };
    deccel->step(0.0f);
    // Two waves over the whole run reach a quarter turn at 0.125, where the sine peaks. The rate
    // there is 1 - 0.125 = 0.875, so the lift can be at most 30 * 0.875 = 26.25.
    deccel->step(0.125f);
    // At an eighth, two waves are at their crest and the rate is 7/8.
    EXPECT_GT(largestLift(), 20.0f);
    EXPECT_LT(largestLift(), 30.0f * 0.875f + 0.01f);
    EXPECT_FLOAT_EQ(waves->getAmplitudeRate(), 0.875f);
    // Completes the duration of 1. The rate is then 0, which flattens the tiles whatever the phase
    // of the waves.
    deccel->step(0.875f);
    EXPECT_TRUE(deccel->isDone());
    EXPECT_FLOAT_EQ(largestLift(), 0.0f);

    // Accelerating, the amplitude arrives in full at the end.
    AccelAmplitude* accel = AccelAmplitude::create(WavesTiles3D::create(1.0f, Size(4, 4), 1, 30.0f), 1.0f);
    accel->startWithTarget(node);
    accel->update(0.0f);
    EXPECT_FLOAT_EQ(largestLift(), 0.0f);
}
