#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <DetourProximityGrid.h>

#include "math/Quaternion.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "support/NavMeshFiles.h"
#include "support/NavMeshSceneFixture.h"

using namespace kiln;
using kiln::testing::NavMeshFiles;

namespace {

class NavMeshAgentScene : public kiln::testing::NavMeshSceneFixture
{
protected:
    NavMeshAgent* addAgent(const Vec3& position, Node** node = nullptr)
    {
        NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
        Node* owner = addNode(position, agent);
        if (node)
            *node = owner;
        return agent;
    }

    // The node's reference axis turned by its rotation.
    static Vec3 facing(const Node* node, const Vec3& axis)
    {
        Vec3 out;
        node->getNodeToParentTransform().transformVector(axis.x, axis.y, axis.z, 0.0f, &out);
        return out;
    }

    // A one-tile plane 0.8 wide for agents of radius 0.05, on cells of 0.025.
    static NavMeshFiles smallAgentFiles()
    {
        NavMeshFiles files(1, 1);
        files.setScale(kSmallScale);
        files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
        return files;
    }

    // The cells the crowd walks each way under a box 2 * reach wide.
    static int cellsAcross(const NavMesh* mesh, float reach)
    {
        return static_cast<int>(std::floor(2.0f * reach / mesh->getCrowd()->getGrid()->getCellSize())) + 2;
    }

    // Where the floor is under (x, z): the crowd finds an agent's polygon
    // within 1.5 walkable radii of its height.
    static Vec3 onFloor(const NavMesh* mesh, float x, float z)
    {
        const float point[3] = {x, 0.0f, z};
        dtPolyRef ref = 0;
        float nearest[3] = {x, 0.0f, z};
        mesh->getNavMeshQuery()->findNearestPoly(point, NavMesh::PATH_QUERY_HALF_EXTENTS,
                                                 mesh->getCrowd()->getFilter(0), &ref, nearest);
        return Vec3(nearest[0], nearest[1], nearest[2]);
    }

    // How many of the crowd's agents its neighbour grid filed at the last
    // update, over the world of the 2 x 2-tile plane: an agent the grid
    // missed is in no agent's neighbour search.
    static int agentsInGrid(const NavMesh* mesh)
    {
        unsigned short ids[NavMesh::MAX_AGENTS];
        const float world = planeFiles().getWorldWidth();
        return mesh->getCrowd()->getGrid()->queryItems(-1.0f, -1.0f, world + 1.0f, world + 1.0f, ids,
                                                       NavMesh::MAX_AGENTS);
    }

    // The query range is the most a mesh for agents of radius 0.1 lets a
    // search reach (a default one is held to it there, with a line).
    NavMeshAgent* addAgentOnFloor(const NavMesh* mesh, float radius, float x, float z, Node** node = nullptr)
    {
        NavMeshAgentParam param;
        param.radius = radius;
        param.collisionQueryRange = 4.5f;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        Node* owner = addNode(onFloor(mesh, x, z), agent);
        if (node)
            *node = owner;
        return agent;
    }

    static constexpr float kSmallScale = 1.0f / 12.0f;
};

// The navigation lines of a captured log, without the engine's own
// start-up lines that come with whichever test runs first.
std::string navigationLines(const std::string& log)
{
    std::string lines;
    size_t start = 0;
    while (start < log.size())
    {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end + 1;
        if (log.compare(start, 7, "NavMesh") == 0)
            lines.append(log, start, end - start);
        start = end;
    }
    return lines;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

} // namespace

TEST(NavMeshAgentParam, defaultsMatchTheCrowd)
{
    const NavMeshAgentParam p;
    EXPECT_FLOAT_EQ(p.radius, 0.6f);
    EXPECT_FLOAT_EQ(p.height, 2.0f);
    EXPECT_FLOAT_EQ(p.maxAcceleration, 8.0f);
    EXPECT_FLOAT_EQ(p.maxSpeed, 3.5f);
    EXPECT_FLOAT_EQ(p.collisionQueryRange, 7.2f);
    EXPECT_FLOAT_EQ(p.pathOptimizationRange, 18.0f);
    EXPECT_FLOAT_EQ(p.separationWeight, 2.0f);
    EXPECT_EQ(p.updateFlags, 27);
    EXPECT_EQ(p.obstacleAvoidanceType, 3);
    EXPECT_EQ(p.queryFilterType, 0);
    EXPECT_EQ(NavMeshAgent::create(p)->getName(), "___NavMeshAgentComponent___");
}

TEST_F(NavMeshAgentScene, agentSentTenMetresArrivesFacingItsVelocity)
{
    struct Case
    {
        Vec3 from;
        Vec3 to;
    };
    // Along +X and along -Z.
    const Case cases[] = {{Vec3(4, 0, 9), Vec3(14, 0, 9)}, {Vec3(9, 0, 15), Vec3(9, 0, 5)}};
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    for (const Case& c : cases)
    {
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(c.from, &node);
        ASSERT_NE(agent->getId(), -1);
        float lastTime = 0.0f;
        agent->move(c.to, [&lastTime](NavMeshAgent*, float t) { lastTime = t; });
        step(60);
        // Halfway: the node turns its reference axis (+Z) along the velocity.
        const Vec3 velocity = agent->getVelocity();
        ASSERT_GT(velocity.length(), 1.0f);
        Vec3 dir = velocity;
        dir.normalize();
        const Vec3 face = facing(node, Vec3::UNIT_Z);
        EXPECT_GT(face.dot(dir), 0.99f) << c.to.x << "," << c.to.z;
        step(300);
        const Vec3 pos = node->getPosition3D();
        EXPECT_LT(std::hypot(pos.x - c.to.x, pos.z - c.to.z), 0.1f);
        EXPECT_NEAR(lastTime, 6.0f, 0.05f);
        node->removeFromParent();
    }
}

TEST_F(NavMeshAgentScene, slowVelocityDoesNotTurnTheNode)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 5), &node);
    step(1);
    dtCrowdAgent* crowdAgent = mesh->getCrowd()->getEditableAgent(agent->getId());
    // Only the sync to the node runs: its velocity is the one set here.
    agent->setSyncFlag(NavMeshAgent::AGENT_TO_NODE);
    crowdAgent->vel[0] = 0.2f;
    crowdAgent->vel[2] = 0.25f;
    agent->syncToNode();
    const Quaternion q = node->getRotationQuat();
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    crowdAgent->vel[0] = 0.31f;
    crowdAgent->vel[2] = 0.0f;
    agent->syncToNode();
    EXPECT_GT(facing(node, Vec3::UNIT_Z).dot(Vec3::UNIT_X), 0.99f);
    // Straight against the reference axis: still a half turn, not NaN.
    crowdAgent->vel[0] = 0.0f;
    crowdAgent->vel[2] = -1.0f;
    agent->syncToNode();
    EXPECT_GT(facing(node, Vec3::UNIT_Z).dot(-Vec3::UNIT_Z), 0.99f);
}

TEST_F(NavMeshAgentScene, pauseAndResumePushTheStateAtTheNextUpdate)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 5));
    step(1);
    agent->pause();
    step(1);
    EXPECT_EQ(mesh->getCrowd()->getAgent(agent->getId())->state, DT_CROWDAGENT_STATE_INVALID);
    agent->resume();
    step(1);
    EXPECT_EQ(agent->getState(), DT_CROWDAGENT_STATE_WALKING);
    EXPECT_EQ(mesh->getCrowd()->getAgent(agent->getId())->state, DT_CROWDAGENT_STATE_WALKING);
}

TEST_F(NavMeshAgentScene, withoutAutoTraverseTheAgentWaitsOnTheLink)
{
    NavMeshFiles files(2, 2);
    files.addRect({0, 0, files.getWorldWidth(), 8});
    files.addRect({0, 11, files.getWorldWidth(), files.getWorldDepth()});
    files.addConnection({{5, 0, 7}, {5, 0, 12}, 0.6f, 1});
    NavMesh* mesh = load(files);
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 3), &node);
    agent->move(Vec3(5, 0, 16));
    int frames = 0;
    while (!agent->isOnOffMeshLink() && frames < 600)
    {
        step(1);
        ++frames;
    }
    ASSERT_TRUE(agent->isOnOffMeshLink());
    agent->setAutoTraverseOffMeshLink(false);
    const auto link = agent->getCurrentOffMeshLinkData();
    EXPECT_NEAR(link.second.z, 12.0f, 0.7f);

    // A move requested on the link waits for the link's end.
    agent->move(Vec3(8, 0, 16));
    step(300);
    EXPECT_EQ(agent->getState(), DT_CROWDAGENT_STATE_OFFMESH);
    node->setPosition3D(link.second);
    agent->completeOffMeshLink();
    step(1);
    EXPECT_EQ(agent->getState(), DT_CROWDAGENT_STATE_WALKING);
    step(300);
    const Vec3 pos = node->getPosition3D();
    EXPECT_LT(std::hypot(pos.x - 8.0f, pos.z - 16.0f), 0.2f);
}

TEST_F(NavMeshAgentScene, moveCallbackMayRemoveItsOwnAgent)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 5), &node);
    agent->move(Vec3(10, 0, 5), [node](NavMeshAgent*, float t) {
        if (t > 0.5f)
            node->removeFromParent();
    });
    step(60);
    EXPECT_EQ(mesh->getAgents()[0], nullptr);
    EXPECT_EQ(mesh->getCrowd()->getAgent(0)->active, false);
}

TEST_F(NavMeshAgentScene, removingTheComponentLeavesTheCrowd)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(Vec3(5, 0, 5), &node);
    ASSERT_EQ(mesh->getAgents()[0], agent);
    node->removeComponent(agent);
    EXPECT_EQ(mesh->getAgents()[0], nullptr);
    step(2);
}

// A mesh for agents at a twelfth of the usual scale (walkable radius 0.05)
// loads, and an agent of that size crosses it: its neighbour search crosses
// as few of the crowd's cells as a default agent's does on a default mesh.
TEST_F(NavMeshAgentScene, smallAgentCrossesAMeshMadeForIt)
{
    ::testing::internal::CaptureStdout();
    NavMesh* mesh = load(smallAgentFiles());
    ASSERT_NE(mesh, nullptr) << ::testing::internal::GetCapturedStdout();
    startScene(mesh);
    NavMeshAgentParam small;
    small.radius = 0.05f;
    small.height *= kSmallScale;
    small.maxAcceleration *= kSmallScale;
    small.maxSpeed *= kSmallScale;
    small.collisionQueryRange = 0.6f;
    small.pathOptimizationRange *= kSmallScale;
    NavMeshAgent* agent = NavMeshAgent::create(small);
    Node* node = addNode(Vec3(0.1f, 0.0f, 0.1f), agent);
    ASSERT_NE(agent->getId(), -1);
    agent->move(Vec3(0.7f, 0.0f, 0.65f));
    step(360);
    // Nothing refused or held (the engine's own start-up lines aside, which
    // come with whichever test runs first).
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("NavMesh"), std::string::npos) << log;
    const Vec3 pos = node->getPosition3D();
    EXPECT_LT(std::hypot(pos.x - 0.7f, pos.z - 0.65f), 0.01f);
    EXPECT_FLOAT_EQ(mesh->getCrowd()->getAgent(agent->getId())->params.collisionQueryRange, 0.6f);
}

// The crowd's cells are three walkable radii wide (1.8 on the default
// mesh): a query range whose box would cross more than
// MAX_CROWD_CELLS_ACROSS of them each way reaches the crowd held to the
// most that stays within it, 15 cells (27), and a radius covering more
// than MAX_CROWD_RADIUS_CELLS_ACROSS held to 10 cells (18), with one line
// when either is held; the component keeps what it was given.
TEST_F(NavMeshAgentScene, searchesBeyondTheCrowdsCellsAreHeldWithOneLine)
{
    ASSERT_EQ(NavMeshAgent::MAX_CROWD_CELLS_ACROSS, 32);
    ASSERT_EQ(NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS, 22);
    const float reach = 27.0f;
    const float radiusReach = 18.0f;
    const struct
    {
        const char* name;
        float radius;
        float range;
        // Set after the agent has joined with the defaults.
        float laterRadius;
        const char* logged;
    } cases[] = {
        {"defaults", 0.6f, 7.2f, 0.0f, nullptr},
        {"at the bounds", radiusReach, reach, 0.0f, nullptr},
        {"a wide range", 0.6f, 100.0f, 0.0f,
         "NavMeshAgent: collision query range 100 held to 27: a search may cross 32 of the crowd's cells of 1.8 "
         "each way\n"},
        {"a wide radius", 20.0f, 7.2f, 0.0f,
         "NavMeshAgent: radius 20 held to 18: an agent may cover 22 of the crowd's cells of 1.8 each way\n"},
        {"both", 30.0f, 100.0f, 0.0f,
         "NavMeshAgent: radius 30 held to 18 and collision query range 100 held to 27: an agent may cover 22 and a "
         "search cross 32 of the crowd's cells of 1.8 each way\n"},
        {"a wide radius set later", 0.6f, 7.2f, 40.0f, "NavMeshAgent: radius 40 held to 18"},
    };
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavMeshAgentParam param;
        param.radius = c.radius;
        param.collisionQueryRange = c.range;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        ::testing::internal::CaptureStdout();
        Node* node = addNode(Vec3(5, 0, 5), agent);
        ASSERT_NE(agent->getId(), -1);
        step(1);
        if (c.laterRadius > 0.0f)
        {
            agent->setRadius(c.laterRadius);
            step(1);
        }
        // Pushes that change nothing held say nothing more.
        agent->move(Vec3(8, 0, 5));
        step(2);
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.logged ? 1 : 0) << log;
        if (c.logged)
        {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        const dtCrowdAgentParams& pushed = mesh->getCrowd()->getAgent(agent->getId())->params;
        EXPECT_FLOAT_EQ(pushed.radius, std::min(std::max(c.radius, c.laterRadius), radiusReach));
        EXPECT_FLOAT_EQ(pushed.collisionQueryRange, std::min(c.range, reach));
        EXPECT_LE(cellsAcross(mesh, pushed.radius), NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS);
        EXPECT_LE(cellsAcross(mesh, pushed.collisionQueryRange), NavMeshAgent::MAX_CROWD_CELLS_ACROSS);
        EXPECT_EQ(agent->getParam().collisionQueryRange, c.range);
        node->removeFromParent();
    }
}

// A walkable radius of 0.0002 makes the crowd's cells 0.0006 wide: a
// default agent's neighbour search (14.4 wide) would walk 24002 x 24002 of
// them each update and its radius 2002 x 2002, seconds a step. Held, the
// search crosses at most MAX_CROWD_CELLS_ACROSS and the radius covers at
// most MAX_CROWD_RADIUS_CELLS_ACROSS, and the agent walks to its target.
TEST_F(NavMeshAgentScene, defaultAgentOnAMeshForTinyAgentsStepsAtOnce)
{
    NavMeshFiles files = smallAgentFiles();
    files.setHeaderWalkableRadius(0.0002f);
    NavMesh* mesh = loadBytes(files.buildNavMeshBytes());
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    ::testing::internal::CaptureStdout();
    Node* node = addNode(onFloor(mesh, 0.1f, 0.1f), agent);
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(agent->getId(), -1);
    EXPECT_NE(log.find("NavMeshAgent: radius 0.6 held to 0.006 and collision query range 7.2 held to 0.009: an agent "
                       "may cover 22 and a search cross 32 of the crowd's cells of 0.0006 each way"),
              std::string::npos)
        << log;

    const Vec3 target = onFloor(mesh, 0.7f, 0.65f);
    agent->move(target);
    const auto start = std::chrono::steady_clock::now();
    step(60);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const dtCrowdAgent* crowdAgent = mesh->getCrowd()->getAgent(agent->getId());
    EXPECT_EQ(crowdAgent->state, DT_CROWDAGENT_STATE_WALKING);
    EXPECT_LE(cellsAcross(mesh, crowdAgent->params.radius), NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS);
    EXPECT_LE(cellsAcross(mesh, crowdAgent->params.collisionQueryRange), NavMeshAgent::MAX_CROWD_CELLS_ACROSS);
    // A sanity bound for a loaded machine under sanitizers: the 60 steps
    // take well under a millisecond each here, and several seconds each
    // unheld.
    EXPECT_LT(seconds, 5.0);
    const Vec3 pos = node->getPosition3D();
    EXPECT_LT(std::hypot(pos.x - target.x, pos.z - target.z), 0.05f);
}

// The crowd files each agent in every cell of its grid its radius covers;
// the grid must have room for all of them, or the agents filed last are
// missing from every neighbour search and nothing steers round them. Cells
// are three walkable radii wide: 0.3 on a mesh for agents of radius 0.1,
// where a default agent covers up to 5 x 5, and 1.8 on the default mesh,
// where an agent of radius 18, the largest the crowd takes there, covers
// 22 x 22 (MAX_CROWD_RADIUS_CELLS_ACROSS).
TEST_F(NavMeshAgentScene, everyAgentTheCrowdTakesIsInItsNeighbourGrid)
{
    const struct
    {
        const char* name;
        // The header's walkable radius, 0 for the built one (0.6).
        float walkableRadius;
        // Joins before the others when not 0.
        float firstRadius;
        float radius;
        int count;
    } cases[] = {
        {"60 default agents on a mesh for radius 0.1", 0.1f, 0.0f, 0.6f, 60},
        {"a radius of 100, then 20 default agents", 0.0f, 100.0f, 0.6f, 20},
        {"128 agents of radius 18", 0.0f, 0.0f, 18.0f, NavMesh::MAX_AGENTS},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        endScene();
        NavMeshFiles files = planeFiles();
        files.setHeaderWalkableRadius(c.walkableRadius);
        NavMesh* mesh = loadBytes(files.buildNavMeshBytes());
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        int joined = 0;
        if (c.firstRadius > 0.0f)
            joined += addAgentOnFloor(mesh, c.firstRadius, 9.0f, 9.0f)->getId() != -1;
        for (int i = 0; i < c.count; ++i)
            joined += addAgentOnFloor(mesh, c.radius, 1.0f + (i % 16), 1.0f + (i / 16))->getId() != -1;
        ASSERT_EQ(joined, c.count + (c.firstRadius > 0.0f));
        step(1);
        EXPECT_EQ(agentsInGrid(mesh), joined);
    }
}

// 38 agents standing far from the walkers' line (beyond their query range)
// used to take every cell of the grid: two agents walking head-on on a mesh
// for radius 0.1 then saw no neighbour and passed through each other
// (0.057 apart). Alone they keep the 1.2 of their radii.
TEST_F(NavMeshAgentScene, agentsWalkingHeadOnKeepApartBesideAStandingCrowd)
{
    NavMeshFiles files = planeFiles();
    files.setHeaderWalkableRadius(0.1f);
    NavMesh* mesh = loadBytes(files.buildNavMeshBytes());
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    for (int i = 0; i < 38; ++i)
        addAgentOnFloor(mesh, 0.6f, 0.8f + (i % 19), i < 19 ? 16.5f : 18.2f);
    Node* west = nullptr;
    Node* east = nullptr;
    NavMeshAgent* fromWest = addAgentOnFloor(mesh, 0.6f, 3.0f, 8.0f, &west);
    NavMeshAgent* fromEast = addAgentOnFloor(mesh, 0.6f, 16.0f, 8.0f, &east);
    fromWest->move(onFloor(mesh, 16.0f, 8.0f));
    fromEast->move(onFloor(mesh, 3.0f, 8.0f));
    float closest = 100.0f;
    for (int frame = 0; frame < 360; ++frame)
    {
        step(1);
        const Vec3 a = west->getPosition3D();
        const Vec3 b = east->getPosition3D();
        closest = std::min(closest, std::hypot(a.x - b.x, a.z - b.z));
    }
    EXPECT_GT(closest, 1.1f);
    EXPECT_GT(west->getPosition3D().x, 14.0f);
    EXPECT_LT(east->getPosition3D().x, 5.0f);
}

// Detour indexes its 8 avoidance settings and 16 query filters by an
// agent's types unchecked (past them it reads other memory at each update,
// or crashes placing the agent), and files an agent by its radius: an agent
// whose types or radius the crowd cannot take does not join, with one line.
TEST_F(NavMeshAgentScene, parametersTheCrowdCannotTakeKeepTheAgentOutWithOneLine)
{
    const char* const badRadius = "a radius must be finite and above 0";
    const char* const badAvoidance = "the crowd has obstacle avoidance types 0 to 7";
    const char* const badFilter = "the crowd has query filter types 0 to 15";
    const struct
    {
        const char* name;
        float radius;
        uint8_t avoidanceType;
        uint8_t filterType;
        // What the line says after "an agent with ", null when it joins.
        const char* what;
        const char* why;
    } cases[] = {
        {"defaults", 0.6f, 3, 0, nullptr, nullptr},
        {"avoidance 0, filter 15", 0.6f, 0, 15, nullptr, nullptr},
        {"avoidance 7", 0.6f, 7, 0, nullptr, nullptr},
        {"radius nan", kNaN, 3, 0, "radius nan", badRadius},
        {"radius 0", 0.0f, 3, 0, "radius 0", badRadius},
        {"radius -1", -1.0f, 3, 0, "radius -1", badRadius},
        {"radius inf", kInfinity, 3, 0, "radius inf", badRadius},
        {"avoidance 8", 0.6f, 8, 0, "obstacle avoidance type 8", badAvoidance},
        {"avoidance 16", 0.6f, 16, 0, "obstacle avoidance type 16", badAvoidance},
        {"avoidance 253", 0.6f, 253, 0, "obstacle avoidance type 253", badAvoidance},
        {"avoidance 254", 0.6f, 254, 0, "obstacle avoidance type 254", badAvoidance},
        {"avoidance 255", 0.6f, 255, 0, "obstacle avoidance type 255", badAvoidance},
        {"filter 16", 0.6f, 3, 16, "query filter type 16", badFilter},
        {"filter 253", 0.6f, 3, 253, "query filter type 253", badFilter},
        {"filter 254", 0.6f, 3, 254, "query filter type 254", badFilter},
        {"filter 255", 0.6f, 3, 255, "query filter type 255", badFilter},
    };
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavMeshAgentParam param;
        param.radius = c.radius;
        param.obstacleAvoidanceType = c.avoidanceType;
        param.queryFilterType = c.filterType;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        ::testing::internal::CaptureStdout();
        Node* node = addNode(Vec3(5, 0, 5), agent);
        agent->move(Vec3(12, 0, 5));
        step(90);
        const std::string log = navigationLines(::testing::internal::GetCapturedStdout());
        const bool registered = std::find(mesh->getAgents().begin(), mesh->getAgents().end(), agent) !=
                                mesh->getAgents().end();
        if (c.what)
        {
            EXPECT_EQ(agent->getId(), -1);
            EXPECT_FALSE(registered);
            EXPECT_EQ(log, std::string("NavMeshAgent: an agent with ") + c.what + " does not join the crowd: " +
                               c.why + "\n");
        }
        else
        {
            ASSERT_NE(agent->getId(), -1);
            EXPECT_TRUE(registered);
            EXPECT_EQ(log, "");
            EXPECT_GT(node->getPosition3D().x, 8.0f);
        }
        node->removeFromParent();
    }
}

// A setter the crowd could not take is refused with one line and the agent
// keeps its value; so is a push of parameters given again whole (initWith)
// that the crowd could not take: the crowd agent keeps the last it took.
// Either way the agent walks on.
TEST_F(NavMeshAgentScene, settersTheCrowdCannotTakeAreRefusedWithOneLine)
{
    const struct
    {
        const char* name;
        std::function<void(NavMeshAgent*)> change;
        const char* logged;
        // What the component and its crowd agent then have.
        float radius;
        uint8_t avoidanceType;
        uint8_t filterType;
    } cases[] = {
        {"radius 0.5", [](NavMeshAgent* a) { a->setRadius(0.5f); }, nullptr, 0.5f, 3, 0},
        {"radius nan", [](NavMeshAgent* a) { a->setRadius(kNaN); },
         "NavMeshAgent: radius nan refused, the agent keeps 0.6: a radius must be finite and above 0\n", 0.6f, 3, 0},
        {"radius 0", [](NavMeshAgent* a) { a->setRadius(0.0f); },
         "NavMeshAgent: radius 0 refused, the agent keeps 0.6: a radius must be finite and above 0\n", 0.6f, 3, 0},
        {"radius -1", [](NavMeshAgent* a) { a->setRadius(-1.0f); },
         "NavMeshAgent: radius -1 refused, the agent keeps 0.6: a radius must be finite and above 0\n", 0.6f, 3, 0},
        {"radius inf", [](NavMeshAgent* a) { a->setRadius(kInfinity); },
         "NavMeshAgent: radius inf refused, the agent keeps 0.6: a radius must be finite and above 0\n", 0.6f, 3, 0},
        {"avoidance 7", [](NavMeshAgent* a) { a->setObstacleAvoidanceType(7); }, nullptr, 0.6f, 7, 0},
        {"avoidance 8", [](NavMeshAgent* a) { a->setObstacleAvoidanceType(8); },
         "NavMeshAgent: obstacle avoidance type 8 refused, the agent keeps 3: the crowd has obstacle avoidance types "
         "0 to 7\n",
         0.6f, 3, 0},
        {"avoidance 255", [](NavMeshAgent* a) { a->setObstacleAvoidanceType(255); },
         "NavMeshAgent: obstacle avoidance type 255 refused, the agent keeps 3: the crowd has obstacle avoidance "
         "types 0 to 7\n",
         0.6f, 3, 0},
        {"filter 254 given whole",
         [](NavMeshAgent* a) {
             NavMeshAgentParam param;
             param.queryFilterType = 254;
             a->initWith(param);
             a->setHeight(2.5f);
         },
         "NavMeshAgent: parameters with query filter type 254 are not pushed, the crowd agent keeps the last it "
         "took: the crowd has query filter types 0 to 15\n",
         0.6f, 3, 0},
    };
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(Vec3(3, 0, 5), &node);
        ASSERT_NE(agent->getId(), -1);
        agent->move(Vec3(14, 0, 5));
        step(10);
        ::testing::internal::CaptureStdout();
        c.change(agent);
        step(60);
        const std::string log = navigationLines(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(log, c.logged ? c.logged : "");
        const dtCrowdAgentParams& pushed = mesh->getCrowd()->getAgent(agent->getId())->params;
        EXPECT_FLOAT_EQ(pushed.radius, c.radius);
        EXPECT_EQ(pushed.obstacleAvoidanceType, c.avoidanceType);
        EXPECT_EQ(pushed.queryFilterType, c.filterType);
        if (c.filterType == agent->getParam().queryFilterType)
        {
            EXPECT_FLOAT_EQ(agent->getRadius(), c.radius);
            EXPECT_EQ(agent->getObstacleAvoidanceType(), c.avoidanceType);
        }
        EXPECT_GT(node->getPosition3D().x, 6.0f);
        node->removeFromParent();
    }
}
