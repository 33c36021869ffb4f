// Generated worlds holding everything the navigation mesh promises at once:
// meshes of 1 to 6 tiles a side with stacked layers, near the origin, far
// out or at the edge of the crowd's neighbour grid; many obstacles added,
// moved, resized and removed together and apart; agents joining with
// values sound and not and given new ones; nodes leaving and entering; and
// meshes swapped while the world still holds the old ones, then released;
// floors joined by links, move callbacks running commands, agents put and
// sent off the mesh, and every sound time step. After every command and
// every update N1 to N5 and O1 to O6 are checked
// (support/NavMeshWorld.h).
#include <gtest/gtest.h>

#include "support/NavMeshSceneFixture.h"
#include "support/NavMeshWorld.h"

using kiln::testing::NavMeshWorld;

namespace {

NavMeshWorld::Mix everything()
{
    using Command = NavMeshWorld::Command;
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_AGENTS, 3}, {Command::SET_AGENT, 4}, {Command::INIT_AGENT, 2}, {Command::MOVE_AGENT, 2},
         {Command::AGENT_LEAVES, 2}, {Command::AGENT_ENTERS, 2}, {Command::ADD_OBSTACLE, 3},
         {Command::MOVE_OBSTACLE, 5}, {Command::RESIZE_OBSTACLE, 2}, {Command::MOVE_AND_RESIZE_OBSTACLE, 2},
         {Command::OBSTACLE_LEAVES, 2}, {Command::OBSTACLE_ENTERS, 2}},
        1);
    // Past what one mesh holds.
    mix.mostObstacles = 160;
    mix.obstacleRooms = {4, 8, 16};
    mix.mostUpdates = 12;
    mix.mostCommands = 40;
    mix.mostFrames = 6;
    // What the caller sees too: links, callbacks running commands, agents
    // put and sent off the mesh, every sound time step.
    mix.gapOdds = 1;
    mix.offMeshOdds = 1;
    mix.callbackOdds = 2;
    mix.steps = {NavMeshWorld::STEP_FRAME,   NavMeshWorld::STEP_FRAME,  NavMeshWorld::STEP_FRAME,
                 NavMeshWorld::STEP_FRAME,   NavMeshWorld::STEP_ZERO,   NavMeshWorld::STEP_TINY,
                 NavMeshWorld::STEP_QUARTER, NavMeshWorld::STEP_SECOND, NavMeshWorld::STEP_TEN};
    return mix;
}

class NavWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};

} // namespace

TEST_F(NavWorldProperty, everyWorldKeepsWhatTheMeshPromisesAfterEachCommandAndUpdate)
{
    NavMeshWorld::checkWorlds(300, everything());
}
