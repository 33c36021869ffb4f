// Generated worlds aimed at what a caller of the navigation mesh sees
// (O1 to O6 of support/NavMeshWorld.h, beside N1 to N5): floors cut by a
// gap and joined by off-mesh links, with agents paused, stopped, held and
// removed on them and new ones joining; move callbacks running commands of
// the world, swapping and releasing the mesh that calls them among them;
// meshes of up to 12 x 12 small tiles with agents put, sent and teleported
// anywhere, off the mesh, in the air and beyond its edge; crowds of up to
// 128 agents within one query box; and every time step, sound and not.
#include <gtest/gtest.h>

#include "support/NavMeshSceneFixture.h"
#include "support/NavMeshWorld.h"

using kiln::testing::NavMeshWorld;

namespace {

using Command = NavMeshWorld::Command;
using Shape = NavMeshWorld::Shape;

const std::vector<int> SOUND_STEPS = {NavMeshWorld::STEP_FRAME,   NavMeshWorld::STEP_FRAME, NavMeshWorld::STEP_FRAME,
                                      NavMeshWorld::STEP_FRAME,   NavMeshWorld::STEP_ZERO,  NavMeshWorld::STEP_TINY,
                                      NavMeshWorld::STEP_QUARTER, NavMeshWorld::STEP_SECOND, NavMeshWorld::STEP_TEN};

// Meshes of at most 2 x 2 tiles with no platform, at or near the origin.
void oneFlatFloor(NavMeshWorld::Mix& mix)
{
    mix.mostTiles = 2;
    mix.tileCells = {16, 32};
    mix.mostPlatforms = 0;
    mix.origins = {Shape::AT_ORIGIN, Shape::NEAR};
    mix.walkableRadii = {};
}

NavMeshWorld::Mix links()
{
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_AGENTS, 3}, {Command::MOVE_AGENT, 5}, {Command::PAUSE_AGENT, 1}, {Command::STOP_AGENT, 1},
         {Command::RESUME_AGENT, 1}, {Command::AGENT_LEAVES, 1}, {Command::AGENT_ENTERS, 1},
         {Command::COMPLETE_LINK, 1}, {Command::AUTO_TRAVERSE, 1}, {Command::ADD_OBSTACLE, 1},
         {Command::OBSTACLE_LEAVES, 1}});
    mix.callbackWeights = NavMeshWorld::Mix::weighing({{Command::PAUSE_AGENT, 2}, {Command::STOP_AGENT, 1},
                                                       {Command::AGENT_LEAVES, 2}, {Command::ADD_AGENTS, 2},
                                                       {Command::RESUME_AGENT, 1}, {Command::MOVE_AGENT, 1},
                                                       {Command::COMPLETE_LINK, 1}, {Command::AUTO_TRAVERSE, 1}})
                              .weights;
    mix.mostTiles = 2;
    mix.tileCells = {32};
    mix.mostPlatforms = 0;
    mix.origins = {Shape::AT_ORIGIN, Shape::NEAR};
    mix.walkableRadii = {};
    mix.gapOdds = 4;
    mix.callbackOdds = 5;
    mix.callbackSelf = true;
    mix.soundAgents = true;
    mix.mostAddedAgents = 2;
    mix.longFrameOdds = 3;
    mix.mostUpdates = 8;
    mix.mostCommands = 4;
    mix.mostFrames = 90;
    mix.mostAgents = 8;
    mix.soundAgents = true;
    mix.mostAddedAgents = 2;
    mix.longFrameOdds = 2;
    // Obstacles build the tiles at a link's ends anew while agents cross
    // it, or wait on it.
    mix.mostObstacles = 8;
    return mix;
}

// Agents leaving their links, by their own callbacks or between updates,
// and new ones joining into the slots they left.
NavMeshWorld::Mix slots()
{
    NavMeshWorld::Mix mix = links();
    mix.weights = NavMeshWorld::Mix::weighing({{Command::ADD_AGENTS, 3}, {Command::MOVE_AGENT, 5},
                                               {Command::AGENT_LEAVES, 1}, {Command::AGENT_ENTERS, 1}})
                      .weights;
    mix.callbackWeights =
        NavMeshWorld::Mix::weighing({{Command::AGENT_LEAVES, 3}, {Command::ADD_AGENTS, 3}, {Command::MOVE_AGENT, 1}})
            .weights;
    return mix;
}

NavMeshWorld::Mix callbacks()
{
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_AGENTS, 2}, {Command::MOVE_AGENT, 4}, {Command::SWAP_MESH, 1},
         {Command::RELEASE_OLD_MESHES, 1}},
        0);
    // Moves off the mesh and pauses are the other properties' (MoveWorld,
    // LinkWorld), links too, so that this one looks at the meshes.
    mix.callbackWeights = NavMeshWorld::Mix::weighing(
                              {{Command::SWAP_MESH, 4}, {Command::RELEASE_OLD_MESHES, 4}, {Command::MOVE_AGENT, 0},
                               {Command::MOVE_ALL_AGENTS, 0}, {Command::PAUSE_AGENT, 0}, {Command::STOP_AGENT, 0}},
                              1)
                              .weights;
    // Obstacles in callbacks are NavWorldProperty's: one may cover a small
    // mesh whole, and every move after is one to refuse.
    for (int kind = Command::ADD_OBSTACLE; kind <= Command::OBSTACLE_ENTERS; ++kind)
        mix.callbackWeights[static_cast<size_t>(kind)] = 0;
    mix.callbackWeights[Command::COVER_GOAL] = 0;
    oneFlatFloor(mix);
    mix.callbackOdds = 6;
    mix.mostInCallback = 4;
    mix.mostUpdates = 8;
    mix.mostCommands = 4;
    mix.mostFrames = 30;
    mix.mostObstacles = 16;
    return mix;
}

// Agents join off the mesh, in the air and beyond its edge, and are then
// teleported and moved.
NavMeshWorld::Mix joins()
{
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_AGENTS, 2}, {Command::TELEPORT_AGENT, 3}, {Command::MOVE_AGENT, 3}, {Command::AGENT_LEAVES, 1},
         {Command::AGENT_ENTERS, 1}});
    mix.mostTiles = 3;
    mix.tileCells = {16, 32};
    mix.mostPlatforms = 1;
    mix.origins = {Shape::AT_ORIGIN, Shape::NEAR};
    mix.walkableRadii = {};
    mix.offMeshOdds = 4;
    mix.offMeshMoves = false;
    mix.offMeshTeleports = false;
    mix.mostUpdates = 8;
    mix.mostCommands = 4;
    mix.mostFrames = 60;
    mix.mostAgents = 8;
    mix.soundAgents = true;
    mix.mostAddedAgents = 2;
    mix.longFrameOdds = 2;
    return mix;
}

// Moves to places on the mesh and off it.
NavMeshWorld::Mix moves()
{
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_AGENTS, 2}, {Command::MOVE_AGENT, 4}, {Command::TELEPORT_AGENT, 1}, {Command::PAUSE_AGENT, 1},
         {Command::RESUME_AGENT, 1}});
    mix.mostTiles = 3;
    mix.tileCells = {16, 32};
    mix.origins = {Shape::AT_ORIGIN, Shape::NEAR};
    mix.walkableRadii = {};
    mix.offMeshOdds = 3;
    mix.offMeshJoins = false;
    mix.offMeshTeleports = false;
    mix.callbackOdds = 3;
    mix.steps = SOUND_STEPS;
    mix.mostUpdates = 8;
    mix.mostCommands = 4;
    mix.mostFrames = 30;
    mix.mostAgents = 8;
    mix.soundAgents = true;
    mix.mostAddedAgents = 2;
    mix.longFrameOdds = 2;
    return mix;
}

// Teleports anywhere, back where the node stood, and far across many small
// tiles; in move callbacks too, on links and off them.
NavMeshWorld::Mix puts()
{
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_AGENTS, 2}, {Command::TELEPORT_AGENT, 5}, {Command::MOVE_AGENT, 2}, {Command::AGENT_LEAVES, 1},
         {Command::AGENT_ENTERS, 1}});
    mix.mostTiles = 12;
    mix.tileCells = {8, 8, 8, 16};
    mix.mostPlatforms = 1;
    mix.origins = {Shape::AT_ORIGIN, Shape::NEAR};
    mix.walkableRadii = {};
    mix.offMeshOdds = 2;
    mix.offMeshJoins = false;
    mix.offMeshMoves = false;
    mix.gapOdds = 1;
    mix.callbackOdds = 2;
    mix.callbackWeights = NavMeshWorld::Mix::weighing(
                              {{Command::TELEPORT_AGENT, 3}, {Command::MOVE_AGENT, 2}, {Command::SET_AGENT, 1}})
                              .weights;
    mix.steps = SOUND_STEPS;
    mix.mostUpdates = 8;
    mix.mostCommands = 4;
    mix.mostFrames = 30;
    mix.mostAgents = 8;
    mix.soundAgents = true;
    mix.mostAddedAgents = 2;
    mix.longFrameOdds = 2;
    return mix;
}

// Crowds packed within one query box, and walkers passing rows of idle
// agents that fill their searches.
NavMeshWorld::Mix crowds()
{
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_CROWD, 2}, {Command::ADD_PASSING, 3}, {Command::ADD_AGENTS, 1}, {Command::MOVE_ALL_AGENTS, 2},
         {Command::MOVE_AGENT, 2}, {Command::PAUSE_AGENT, 1}, {Command::AGENT_LEAVES, 1}});
    mix.mostTiles = 2;
    mix.tileCells = {32, 48};
    mix.mostPlatforms = 0;
    mix.origins = {Shape::AT_ORIGIN};
    mix.walkableRadii = {};
    // Long enough for walkers to pass each other and the rows.
    mix.mostUpdates = 4;
    mix.mostCommands = 4;
    mix.mostFrames = 300;
    mix.longFrameOdds = 3;
    mix.framesWhole = true;
    mix.mostAgents = 128;
    mix.separation = true;
    return mix;
}

// A few walkers whose goals obstacles cover for a while, and go: the
// mesh is often left with no obstacle at all, so that every move is judged
// again from where its agent stands.
NavMeshWorld::Mix goals()
{
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_AGENTS, 2}, {Command::MOVE_AGENT, 3}, {Command::COVER_GOAL, 3}, {Command::OBSTACLE_LEAVES, 3},
         {Command::MOVE_OBSTACLE, 1}, {Command::RESIZE_OBSTACLE, 2}, {Command::PAUSE_AGENT, 1},
         {Command::RESUME_AGENT, 1}});
    mix.steps = SOUND_STEPS;
    oneFlatFloor(mix);
    mix.mostUpdates = 8;
    mix.mostCommands = 3;
    mix.mostFrames = 60;
    mix.longFrameOdds = 2;
    mix.mostAgents = 3;
    mix.soundAgents = true;
    mix.mostAddedAgents = 1;
    mix.mostObstacles = 8;
    return mix;
}

NavMeshWorld::Mix steps()
{
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_AGENTS, 2}, {Command::MOVE_AGENT, 3}, {Command::TELEPORT_AGENT, 1}, {Command::ADD_OBSTACLE, 1},
         {Command::MOVE_OBSTACLE, 1}, {Command::PAUSE_AGENT, 1}, {Command::RESUME_AGENT, 1}});
    mix.steps = SOUND_STEPS;
    mix.steps.insert(mix.steps.end(), {NavMeshWorld::STEP_NAN, NavMeshWorld::STEP_INFINITE, NavMeshWorld::STEP_NEGATIVE});
    mix.mostTiles = 2;
    mix.tileCells = {16, 32};
    mix.origins = {Shape::AT_ORIGIN, Shape::NEAR};
    mix.walkableRadii = {};
    mix.gapOdds = 1;
    mix.mostUpdates = 8;
    mix.mostCommands = 4;
    mix.mostFrames = 20;
    mix.mostObstacles = 16;
    return mix;
}

class LinkWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};
class SlotWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};
class CallbackWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};
class PutWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};
class JoinWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};
class MoveWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};
class CrowdWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};
class StepWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};
class GoalWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};

} // namespace

// Agents walking across links, paused, stopped, held and removed on them by
// the game or their own callbacks, new ones joining as they go: each sent
// where Detour's query reaches arrives, each pause holds, and no agent
// rides a link it never took.
TEST_F(LinkWorldProperty, agentsOnLinksArriveHoldTheirPausesAndLeaveNothingBehind)
{
    NavMeshWorld::checkWorlds(30, links());
}

// Agents leaving the mesh while on a link and new ones taking their slots:
// a new agent stays where it was put until it is moved.
TEST_F(SlotWorldProperty, anAgentLeavingALinkLeavesNothingInItsSlot)
{
    NavMeshWorld::checkWorlds(30, slots());
}

// Move callbacks running any command of the world, the mesh that calls them
// swapped and released among them: nothing freed is used, and the world
// keeps every promise after.
TEST_F(CallbackWorldProperty, callbacksMayRunAnyCommandOfTheWorld)
{
    NavMeshWorld::checkWorlds(60, callbacks());
}

// Agents added, entering and teleported anywhere over meshes of up to
// 12 x 12 small tiles: each is where it was put or at the mesh's nearest
// point, and walks where it is sent.
TEST_F(PutWorldProperty, agentsTeleportedAnywhereAreWherePut)
{
    NavMeshWorld::checkWorlds(100, puts());
}

// Agents joining off the mesh, in the air and beyond its edge: each is
// where it was put or at the mesh's nearest point, and once put on the mesh
// and moved it walks there.
TEST_F(JoinWorldProperty, agentsJoiningOffTheMeshWalkOncePutOnIt)
{
    NavMeshWorld::checkWorlds(30, joins());
}

// Moves to places on the mesh and off it, at every sound step: each one the
// mesh can reach is carried out, each other refused with one line, and the
// move callback's time goes on as it was.
TEST_F(MoveWorldProperty, movesAreCarriedOutOrRefusedWithOneLine)
{
    NavMeshWorld::checkWorlds(30, moves());
}

// Crowds of up to 128 agents within one query box, sent together and apart:
// walkers within reach of each other keep apart.
TEST_F(CrowdWorldProperty, walkersWithinReachKeepApart)
{
    NavMeshWorld::checkWorlds(10, crowds());
}

// Updates of 0, a microsecond, 1/60, 0.25, 1 and 10 s, and ones not finite
// or below 0, which are refused with one line and move nothing.
TEST_F(StepWorldProperty, everyStepIsTakenOrRefusedWithOneLine)
{
    NavMeshWorld::checkWorlds(20, steps());
}

// Goals covered by obstacles for a while: a move under way goes on, and
// once the mesh holds no obstacle it is carried out from where its agent
// stands.
TEST_F(GoalWorldProperty, aMoveWhoseGoalWasCoveredArrivesOnceTheObstaclesGo)
{
    NavMeshWorld::checkWorlds(30, goals());
}
