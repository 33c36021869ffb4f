#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <DetourCrowd.h>

#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/AgentInvariants.h"
#include "support/NavMeshSceneFixture.h"

using namespace kiln;

namespace {

class AgentInvariants : public kiln::testing::NavMeshSceneFixture
{
};

} // namespace

// The checks hold on a sound world and say what breaks: an agent standing
// where the crowd's grid numbers no cell, and a crowd agent no slot holds.
TEST_F(AgentInvariants, tellWhatBreaksTheirPromise)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    addNode(Vec3(5, 0, 5), agent);
    addNode(Vec3(6, 0, 5), NavMeshAgent::create(NavMeshAgentParam()));
    // One far below the floor touches no tile and holds a ref of the
    // gate's own, which the tile cache never gives.
    NavMeshObstacle* below = NavMeshObstacle::create(0.5f, 2.0f);
    addNode(Vec3(5, -1e9f, 5), below);
    step(2);
    ASSERT_NE(below->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_EQ(kiln::testing::agentsMissingFromNeighbourGrid(*mesh), "");
    EXPECT_EQ(kiln::testing::componentsNotOwnedByTheirMesh(*mesh), "");

    // 60,000 out, the grid's cells of 1.8 count past 32767.
    dtCrowd* crowd = mesh->getCrowd();
    crowd->getEditableAgent(agent->getId())->npos[0] = 60000.0f;
    const std::string missing = kiln::testing::agentsMissingFromNeighbourGrid(*mesh);
    EXPECT_NE(missing.find("crowd agent 0 at (60000, "), std::string::npos) << missing;
    EXPECT_EQ(std::count(missing.begin(), missing.end(), '\n'), 1) << missing;

    const float pos[3] = {8, 0, 8};
    dtCrowdAgentParams params;
    NavMeshAgent::convertTodtAgentParam(NavMeshAgentParam(), params);
    const int loose = crowd->addAgent(pos, &params);
    ASSERT_EQ(loose, 2);
    EXPECT_EQ(kiln::testing::componentsNotOwnedByTheirMesh(*mesh),
              "crowd agent 2 is active and held by 0 of the slots' agents\n");
}
