// Generated worlds holding everything the navigation mesh promises at once:
// meshes of 1 to 6 tiles a side with stacked layers, near the origin, far
// out or at the edge of the crowd's neighbour grid; many obstacles added,
// moved, resized and removed together and apart; agents joining with
// values sound and not and given new ones; nodes leaving and entering; and
// meshes swapped while the world still holds the old ones, then released.
// After every command and every update N1 to N5 are checked
// (support/NavMeshWorld.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/NavMeshSceneFixture.h"
#include "support/NavMeshWorld.h"
#include "support/PropertyCheck.h"
#include "support/TestHome.h"

using kiln::testing::NavMeshWorld;

namespace {

// Worlds under `make test`; `make props` runs many times more.
constexpr int kWorlds = 60;

NavMeshWorld::Mix everything()
{
    using Command = NavMeshWorld::Command;
    NavMeshWorld::Mix mix;
    mix.weights.assign(Command::KIND_COUNT, 1);
    mix.weights[Command::ADD_AGENTS] = 3;
    mix.weights[Command::SET_AGENT] = 4;
    mix.weights[Command::INIT_AGENT] = 2;
    mix.weights[Command::MOVE_AGENT] = 2;
    mix.weights[Command::AGENT_LEAVES] = 2;
    mix.weights[Command::AGENT_ENTERS] = 2;
    mix.weights[Command::ADD_OBSTACLE] = 3;
    mix.weights[Command::MOVE_OBSTACLE] = 5;
    mix.weights[Command::RESIZE_OBSTACLE] = 2;
    mix.weights[Command::MOVE_AND_RESIZE_OBSTACLE] = 2;
    mix.weights[Command::OBSTACLE_LEAVES] = 2;
    mix.weights[Command::OBSTACLE_ENTERS] = 2;
    mix.mostUpdates = 10;
    mix.mostCommands = 30;
    mix.mostFrames = 6;
    return mix;
}

class NavWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};

} // namespace

TEST_F(NavWorldProperty, everyWorldKeepsWhatTheMeshPromisesAfterEachCommandAndUpdate)
{
    const std::string dir = kiln::testing::TestHome::makeTempDir("nav-worlds");
    const NavMeshWorld::Mix mix = everything();
    NavMeshWorld::Covered covered;
    kiln::testing::checkProperty(kWorlds, [&]() {
        const NavMeshWorld::Shape shape = *NavMeshWorld::shapes(mix);
        const std::vector<NavMeshWorld::Update> plan = *NavMeshWorld::plans(mix);
        const std::string fault = NavMeshWorld::run(dir, shape, plan, covered);
        if (!fault.empty())
            RC_FAIL(fault);
    });
    if (kiln::testing::propertyScale() > 1)
        std::printf("property NavWorldProperty: %ld worlds (shrinking included), %ld refused at load; %ld updates "
                    "checked, %ld agents given %ld values after joining, %ld obstacle changes, %ld mesh swaps\n",
                    covered.worlds, covered.refusedAtLoad, covered.updates, covered.agents, covered.agentValues,
                    covered.obstacleChanges, covered.swaps);
}
