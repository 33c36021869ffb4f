// Generated worlds of agents (and a few obstacles) on meshes near the origin
// and near the edge of what the crowd's neighbour grid numbers, with
// parameters sound and not given at create, by every setter and whole,
// nodes leaving and entering, meshes swapped while the game still holds
// the old one, links, callbacks, moves and puts off the mesh and every sound
// time step (support/NavMeshWorld.h checks N1 to N5 and O1 to O6 after
// every step).
#include <gtest/gtest.h>

#include "support/NavMeshSceneFixture.h"
#include "support/NavMeshWorld.h"

using kiln::testing::NavMeshWorld;

namespace {

NavMeshWorld::Mix agentsMostly()
{
    using Command = NavMeshWorld::Command;
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_AGENTS, 4}, {Command::SET_AGENT, 5}, {Command::INIT_AGENT, 2}, {Command::MOVE_AGENT, 3},
         {Command::AGENT_LEAVES, 2}, {Command::AGENT_ENTERS, 2}, {Command::TELEPORT_AGENT, 1},
         {Command::PAUSE_AGENT, 1}, {Command::RESUME_AGENT, 1}, {Command::ADD_OBSTACLE, 1},
         {Command::OBSTACLE_LEAVES, 1}, {Command::OBSTACLE_ENTERS, 1}, {Command::SWAP_MESH, 1},
         {Command::RELEASE_OLD_MESHES, 1}, {Command::STOP_AGENT, 1}, {Command::COMPLETE_LINK, 1},
         {Command::AUTO_TRAVERSE, 1}});
    mix.mostTiles = 3;
    mix.tileCells = {32};
    mix.mostPlatforms = 0;
    mix.origins = {NavMeshWorld::Shape::AT_ORIGIN, NavMeshWorld::Shape::AT_GRID_EDGE,
                   NavMeshWorld::Shape::AT_GRID_EDGE};
    mix.mostUpdates = 16;
    mix.mostCommands = 8;
    mix.mostFrames = 8;
    mix.gapOdds = 1;
    mix.offMeshOdds = 1;
    mix.callbackOdds = 2;
    mix.steps = {NavMeshWorld::STEP_FRAME, NavMeshWorld::STEP_FRAME, NavMeshWorld::STEP_FRAME,
                 NavMeshWorld::STEP_ZERO,  NavMeshWorld::STEP_TINY,  NavMeshWorld::STEP_QUARTER,
                 NavMeshWorld::STEP_SECOND, NavMeshWorld::STEP_TEN};
    return mix;
}

class AgentWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};

} // namespace

// The agents' half of what the mesh promises (N2 to N5), over generated
// worlds: meshes of 1 to 3 tiles a side at the origin or at either edge of
// the crowd's neighbour grid, agents given sound and unsound values in
// every way there is to give them, nodes coming and going, meshes swapped.
TEST_F(AgentWorldProperty, agentsKeepWhatTheMeshPromisesInEveryWorld)
{
    NavMeshWorld::checkWorlds(100, agentsMostly());
}
