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
#include "support/AgentInvariants.h"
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

    // Steps the scene frames times, calling eachFrame (when given) after
    // each step; the closest the two nodes came, in x and z.
    float closestWhileStepping(const Node* a, const Node* b, int frames,
                               const std::function<void()>& eachFrame = nullptr)
    {
        float closest = std::numeric_limits<float>::max();
        for (int frame = 0; frame < frames; ++frame)
        {
            step(1);
            if (eachFrame)
                eachFrame();
            const Vec3 pa = a->getPosition3D();
            const Vec3 pb = b->getPosition3D();
            closest = std::min(closest, std::hypot(pa.x - pb.x, pa.z - pb.z));
        }
        return closest;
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
    EXPECT_GT(closestWhileStepping(west, east, 360), 1.1f);
    EXPECT_GT(west->getPosition3D().x, 14.0f);
    EXPECT_LT(east->getPosition3D().x, 5.0f);
}

// Detour documents the range of every parameter it takes (a radius, height
// or search range above 0, an acceleration, speed or separation weight at
// least 0), indexes its 8 avoidance settings and 16 query filters by an
// agent's types unchecked (past them it reads other memory at each update,
// or crashes placing the agent), and nothing it computes from a value that
// is not finite holds: a height of -3 left two agents blind to each other,
// a max speed or a separation weight that was not a number kept an agent
// from ever arriving, and one of 4e19, whose square is past a float's
// range, kept it standing. Such a value is refused where it is given, at create
// or by a setter, with one line; the agent keeps its last sound value (at
// create, the default), joins the crowd with it and walks.
TEST_F(NavMeshAgentScene, valuesTheCrowdCannotUseAreRefusedWhereTheyAreGivenWithOneLine)
{
    using Param = NavMeshAgentParam;
    const char* const aboveZero = " must be finite and above 0\n";
    const char* const atLeastZero = " must be finite and at least 0\n";
    const char* const speedRange = " must be finite, at least 0 and at most 1e+18\n";
    const char* const avoidanceTypes = "the crowd has obstacle avoidance types 0 to 7\n";
    const char* const filterTypes = "the crowd has query filter types 0 to 15\n";
    auto none = [](Param&) {};
    const struct
    {
        const char* name;
        // Changes the defaults the agent is created with.
        std::function<void(Param&)> created;
        // Called once the agent has joined and walked a little.
        std::function<void(NavMeshAgent*)> later;
        // The lines after "NavMeshAgent: ", empty for none.
        std::string logged;
        // Changes the defaults into what the agent and its crowd agent keep.
        std::function<void(Param&)> kept;
    } cases[] = {
        {"defaults", none, nullptr, "", none},
        {"sound values at create", [](Param& p) { p.height = 1.5f, p.maxSpeed = 3.0f, p.obstacleAvoidanceType = 7; },
         nullptr, "", [](Param& p) { p.height = 1.5f, p.maxSpeed = 3.0f, p.obstacleAvoidanceType = 7; }},
        {"sound values set later", none,
         [](NavMeshAgent* a) {
             a->setRadius(0.5f), a->setHeight(2.5f), a->setMaxSpeed(3.0f), a->setMaxAcceleration(6.0f),
                 a->setSeparationWeight(0.0f), a->setObstacleAvoidanceType(0);
         },
         "",
         [](Param& p) {
             p.radius = 0.5f, p.height = 2.5f, p.maxSpeed = 3.0f, p.maxAcceleration = 6.0f,
             p.separationWeight = 0.0f, p.obstacleAvoidanceType = 0;
         }},
        {"radius nan at create", [](Param& p) { p.radius = kNaN; }, nullptr,
         std::string("radius nan refused, the agent keeps 0.6: a radius") + aboveZero, none},
        {"radius 0 at create", [](Param& p) { p.radius = 0.0f; }, nullptr,
         std::string("radius 0 refused, the agent keeps 0.6: a radius") + aboveZero, none},
        {"radius -1 set later", none, [](NavMeshAgent* a) { a->setRadius(-1.0f); },
         std::string("radius -1 refused, the agent keeps 0.6: a radius") + aboveZero, none},
        {"radius inf set later", none, [](NavMeshAgent* a) { a->setRadius(kInfinity); },
         std::string("radius inf refused, the agent keeps 0.6: a radius") + aboveZero, none},
        {"height -3 at create", [](Param& p) { p.height = -3.0f; }, nullptr,
         std::string("height -3 refused, the agent keeps 2: a height") + aboveZero, none},
        {"height -3 set later", none, [](NavMeshAgent* a) { a->setHeight(-3.0f); },
         std::string("height -3 refused, the agent keeps 2: a height") + aboveZero, none},
        {"height nan set later, after a sound one", none, [](NavMeshAgent* a) { a->setHeight(2.5f), a->setHeight(kNaN); },
         std::string("height nan refused, the agent keeps 2.5: a height") + aboveZero,
         [](Param& p) { p.height = 2.5f; }},
        {"max speed nan at create", [](Param& p) { p.maxSpeed = kNaN; }, nullptr,
         std::string("max speed nan refused, the agent keeps 3.5: a max speed") + speedRange, none},
        {"max speed inf set later", none, [](NavMeshAgent* a) { a->setMaxSpeed(kInfinity); },
         std::string("max speed inf refused, the agent keeps 3.5: a max speed") + speedRange, none},
        {"max speed -1 set later", none, [](NavMeshAgent* a) { a->setMaxSpeed(-1.0f); },
         std::string("max speed -1 refused, the agent keeps 3.5: a max speed") + speedRange, none},
        {"max speed 4e19 set later", none, [](NavMeshAgent* a) { a->setMaxSpeed(4e19f); },
         std::string("max speed 4e+19 refused, the agent keeps 3.5: a max speed") + speedRange, none},
        {"max acceleration nan set later", none, [](NavMeshAgent* a) { a->setMaxAcceleration(kNaN); },
         std::string("max acceleration nan refused, the agent keeps 8: a max acceleration") + atLeastZero, none},
        {"max acceleration -1 at create", [](Param& p) { p.maxAcceleration = -1.0f; }, nullptr,
         std::string("max acceleration -1 refused, the agent keeps 8: a max acceleration") + atLeastZero, none},
        {"separation weight nan at create, separating", [](Param& p) { p.separationWeight = kNaN, p.updateFlags = 31; },
         nullptr, std::string("separation weight nan refused, the agent keeps 2: a separation weight") + atLeastZero,
         [](Param& p) { p.updateFlags = 31; }},
        {"separation weight nan set later, separating", [](Param& p) { p.updateFlags = 31; },
         [](NavMeshAgent* a) { a->setSeparationWeight(kNaN); },
         std::string("separation weight nan refused, the agent keeps 2: a separation weight") + atLeastZero,
         [](Param& p) { p.updateFlags = 31; }},
        {"collision query range 0 at create", [](Param& p) { p.collisionQueryRange = 0.0f; }, nullptr,
         std::string("collision query range 0 refused, the agent keeps 7.2: a collision query range") + aboveZero,
         none},
        {"path optimisation range nan at create", [](Param& p) { p.pathOptimizationRange = kNaN; }, nullptr,
         std::string("path optimisation range nan refused, the agent keeps 18: a path optimisation range") +
             aboveZero,
         none},
        {"avoidance 8 at create", [](Param& p) { p.obstacleAvoidanceType = 8; }, nullptr,
         std::string("obstacle avoidance type 8 refused, the agent keeps 3: ") + avoidanceTypes, none},
        {"avoidance 254 at create", [](Param& p) { p.obstacleAvoidanceType = 254; }, nullptr,
         std::string("obstacle avoidance type 254 refused, the agent keeps 3: ") + avoidanceTypes, none},
        {"avoidance 255 set later", none, [](NavMeshAgent* a) { a->setObstacleAvoidanceType(255); },
         std::string("obstacle avoidance type 255 refused, the agent keeps 3: ") + avoidanceTypes, none},
        {"filter 15 at create", [](Param& p) { p.queryFilterType = 15; }, nullptr, "",
         [](Param& p) { p.queryFilterType = 15; }},
        {"filter 16 at create", [](Param& p) { p.queryFilterType = 16; }, nullptr,
         std::string("query filter type 16 refused, the agent keeps 0: ") + filterTypes, none},
        {"filter 255 at create", [](Param& p) { p.queryFilterType = 255; }, nullptr,
         std::string("query filter type 255 refused, the agent keeps 0: ") + filterTypes, none},
        {"two at create", [](Param& p) { p.height = kNaN, p.queryFilterType = 253; }, nullptr,
         std::string("height nan refused, the agent keeps 2: a height") + aboveZero +
             "NavMeshAgent: query filter type 253 refused, the agent keeps 0: " + filterTypes,
         none},
    };
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Param given;
        c.created(given);
        Param kept;
        c.kept(kept);
        ::testing::internal::CaptureStdout();
        NavMeshAgent* agent = NavMeshAgent::create(given);
        ASSERT_NE(agent, nullptr);
        Node* west = addNode(Vec3(3, 0, 8), agent);
        Node* east = nullptr;
        NavMeshAgent* other = addAgent(Vec3(16, 0, 8), &east);
        agent->move(Vec3(16, 0, 8));
        other->move(Vec3(3, 0, 8));
        step(10);
        if (c.later)
            c.later(agent);
        const float closest = closestWhileStepping(west, east, 400);
        const std::string log = navigationLines(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(log, c.logged.empty() ? "" : "NavMeshAgent: " + c.logged);
        ASSERT_NE(agent->getId(), -1);
        const Param& has = agent->getParam();
        const dtCrowdAgentParams& pushed = mesh->getCrowd()->getAgent(agent->getId())->params;
        const float Param::*floats[] = {&Param::radius,
                                        &Param::height,
                                        &Param::maxAcceleration,
                                        &Param::maxSpeed,
                                        &Param::collisionQueryRange,
                                        &Param::pathOptimizationRange,
                                        &Param::separationWeight};
        dtCrowdAgentParams keptInCrowd;
        NavMeshAgent::convertTodtAgentParam(kept, keptInCrowd);
        for (const float Param::*field : floats)
        {
            EXPECT_FLOAT_EQ(has.*field, kept.*field);
        }
        EXPECT_FLOAT_EQ(pushed.radius, keptInCrowd.radius);
        EXPECT_FLOAT_EQ(pushed.height, keptInCrowd.height);
        EXPECT_FLOAT_EQ(pushed.maxAcceleration, keptInCrowd.maxAcceleration);
        EXPECT_FLOAT_EQ(pushed.maxSpeed, keptInCrowd.maxSpeed);
        EXPECT_FLOAT_EQ(pushed.collisionQueryRange, keptInCrowd.collisionQueryRange);
        EXPECT_FLOAT_EQ(pushed.pathOptimizationRange, keptInCrowd.pathOptimizationRange);
        EXPECT_FLOAT_EQ(pushed.separationWeight, keptInCrowd.separationWeight);
        EXPECT_EQ(has.updateFlags, kept.updateFlags);
        EXPECT_EQ(pushed.updateFlags, kept.updateFlags);
        EXPECT_EQ(has.obstacleAvoidanceType, kept.obstacleAvoidanceType);
        EXPECT_EQ(pushed.obstacleAvoidanceType, kept.obstacleAvoidanceType);
        EXPECT_EQ(has.queryFilterType, kept.queryFilterType);
        EXPECT_EQ(pushed.queryFilterType, kept.queryFilterType);
        // Each counts the other as a neighbour, and both get past.
        EXPECT_GT(closest, 1.0f);
        EXPECT_GT(west->getPosition3D().x, 14.0f);
        EXPECT_LT(east->getPosition3D().x, 5.0f);
        west->removeFromParent();
        east->removeFromParent();
    }
}

// Parameters given again whole (initWith) to an agent in a crowd are
// checked where they are given: a value the crowd cannot use is refused
// there, once, the agent keeps its last, and the sound values given with it
// reach the crowd. Moves after it say nothing more (each push used to say
// "not pushed" again: a line a frame for an agent moved every frame).
TEST_F(NavMeshAgentScene, parametersGivenWholeAreRefusedOnceWhereTheyAreGiven)
{
    const struct
    {
        const char* name;
        std::function<void(NavMeshAgentParam&)> damage;
        const char* logged;
    } cases[] = {
        {"filter 20", [](NavMeshAgentParam& p) { p.queryFilterType = 20; },
         "NavMeshAgent: query filter type 20 refused, the agent keeps 0: the crowd has query filter types 0 to 15\n"},
        {"radius nan", [](NavMeshAgentParam& p) { p.radius = kNaN; },
         "NavMeshAgent: radius nan refused, the agent keeps 0.6: a radius must be finite and above 0\n"},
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
        step(10);
        NavMeshAgentParam given;
        given.maxSpeed = 2.0f;
        c.damage(given);
        ::testing::internal::CaptureStdout();
        agent->initWith(given);
        for (int frame = 0; frame < 300; ++frame)
        {
            agent->move(Vec3(12, 0, 5));
            step(1);
        }
        const std::string log = navigationLines(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(log, c.logged);
        const dtCrowdAgentParams& pushed = mesh->getCrowd()->getAgent(agent->getId())->params;
        EXPECT_FLOAT_EQ(pushed.maxSpeed, 2.0f);
        EXPECT_FLOAT_EQ(pushed.radius, 0.6f);
        EXPECT_EQ(pushed.queryFilterType, 0);
        EXPECT_GT(node->getPosition3D().x, 11.5f);
        node->removeFromParent();
    }
}

// The crowd's neighbour grid (cells three walkable radii wide) numbers its
// cells in 16 bits, counted from the world's origin: an agent more than
// 32767 cells out was filed where no search looks, and two agents walking
// head-on passed through each other (58,982 out for agents on a mesh for
// radius 0.6, 9,830 for 0.1). A mesh with a tile where an agent could stand
// out of the grid's reach is refused with one line; one inside it keeps
// them apart.
TEST_F(NavMeshAgentScene, agentsFarFromTheOriginKeepApartOrTheirMeshIsRefused)
{
    const struct
    {
        const char* name;
        // The header's walkable radius, 0 for the built one (0.6).
        float walkableRadius;
        float originX;
        float originZ;
        const char* logged;
    } cases[] = {
        {"at the origin", 0.0f, 0.0f, 0.0f, nullptr},
        {"50,000 out, cells of 1.8", 0.0f, 50000.0f, 0.0f, nullptr},
        {"60,000 out", 0.0f, 60000.0f, 0.0f,
         "tile record 1 reaches x 60009.6, where an agent may cover cell 33349 of the crowd's neighbour grid"},
        {"9,000 out, cells of 0.3", 0.1f, 9000.0f, 0.0f, nullptr},
        {"-9,000 out in z", 0.1f, 0.0f, -9000.0f, nullptr},
        {"10,000 out", 0.1f, 10000.0f, 0.0f, "tile record 1 reaches x 10009.6"},
        {"-10,000 out", 0.1f, -10000.0f, 0.0f, "tile record 1 reaches x -10000"},
        {"-10,000 out in z", 0.1f, 0.0f, -10000.0f, "tile record 1 reaches z -10000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        endScene();
        NavMeshFiles files(1, 1);
        files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
        files.setHeaderWalkableRadius(c.walkableRadius);
        files.setOrigin(c.originX, c.originZ);
        ::testing::internal::CaptureStdout();
        NavMesh* mesh = loadBytes(files.buildNavMeshBytes());
        const std::string log = navigationLines(::testing::internal::GetCapturedStdout());
        if (c.logged)
        {
            EXPECT_EQ(mesh, nullptr);
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_NE(log.find("the mesh is refused"), std::string::npos) << log;
            continue;
        }
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(log, "");
        startScene(mesh);
        Node* west = nullptr;
        Node* east = nullptr;
        const float z = c.originZ + 4.8f;
        NavMeshAgent* fromWest = addAgentOnFloor(mesh, 0.6f, c.originX + 1.5f, z, &west);
        NavMeshAgent* fromEast = addAgentOnFloor(mesh, 0.6f, c.originX + 8.1f, z, &east);
        fromWest->move(onFloor(mesh, c.originX + 8.1f, z));
        fromEast->move(onFloor(mesh, c.originX + 1.5f, z));
        std::string missing;
        const float closest = closestWhileStepping(west, east, 360, [&missing, mesh] {
            if (missing.empty())
                missing = kiln::testing::agentsMissingFromNeighbourGrid(*mesh);
        });
        EXPECT_EQ(missing, "");
        EXPECT_GT(closest, 1.1f);
        EXPECT_LT(closest, 2.0f);
    }
}

namespace {

// Two floors 8 apart in z, on tiles of their own, joined only by a link 10
// long from (5, 0, 6) to (5, 0, 16); an agent sent from (5, 0, 2) to
// (5, 0, 18) takes it.
NavMeshFiles linkedFloors()
{
    NavMeshFiles files(2, 2);
    files.addRect({0, 0, files.getWorldWidth(), 7});
    files.addRect({0, 15, files.getWorldWidth(), files.getWorldDepth()});
    files.addConnection({{5, 0, 6}, {5, 0, 16}, 0.6f, 1});
    return files;
}

float horizontalDistance(const Vec3& a, const Vec3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

size_t lineCount(const std::string& log)
{
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
}

} // namespace

// Where an agent is put, by joining or by its node being moved, it stands:
// over the mesh, where it was put (on the floor there); beside the mesh
// within the crowd's reach of it, at the nearest point of the mesh; beyond
// that reach (in the air, past the edge), where it was put, stopped. Each
// of the last two says so in one line. Put on open ground then and sent
// somewhere, every one walks there: one the crowd could not place used to
// stay stopped for good (its state taken back from the crowd after the
// move's push), and one moved off the mesh was dragged to its edge. A node
// put at a point that is not finite is refused with one line, and put back
// where its agent stands.
TEST_F(NavMeshAgentScene, agentPutAnywhereStandsWhereItWasPutOrSaysSoAndWalksOncePutOnTheMesh)
{
    enum Stands
    {
        WHERE_PUT,
        AT_NEAREST,
        NOT_PLACED,
        // Where it stood before.
        STAYS,
    };
    const struct
    {
        const char* name;
        // Else it joins at (5, 0, 5) and its node is moved there.
        bool joins;
        Vec3 at;
        Stands stands;
        const char* logged;
    } cases[] = {
        {"joins on open ground", true, Vec3(4, 0, 9), WHERE_PUT, nullptr},
        {"joins 0.9 beyond the edge", true, Vec3(-0.3f, 0, 9), AT_NEAREST,
         "NavMeshAgent: the agent put at (-0.3, 0, 9) is off the mesh: it stands at ("},
        {"joins 1.5 above the floor", true, Vec3(4, 1.5f, 9), NOT_PLACED,
         "NavMeshAgent: the agent put at (4, 1.5, 9) is off the mesh, and no point of it lies within (1.2, 0.9, "
         "1.2): it stays there, stopped, until it is put on the mesh\n"},
        {"joins 3 beyond the edge", true, Vec3(-2.4f, 0, 9), NOT_PLACED,
         "NavMeshAgent: the agent put at (-2.4, 0, 9) is off the mesh, and no point of it lies within"},
        {"moved across open ground", false, Vec3(14, 0, 12), WHERE_PUT, nullptr},
        {"moved 0.9 beyond the edge", false, Vec3(9, 0, -0.3f), AT_NEAREST,
         "NavMeshAgent: the agent put at (9, 0, -0.3) is off the mesh: it stands at ("},
        {"moved 1.5 above the floor", false, Vec3(9, 1.5f, 9), NOT_PLACED,
         "NavMeshAgent: the agent put at (9, 1.5, 9) is off the mesh, and no point of it lies within"},
        {"moved 3 beyond the edge", false, Vec3(21.6f, 0, 9), NOT_PLACED,
         "NavMeshAgent: the agent put at (21.6, 0, 9) is off the mesh, and no point of it lies within"},
        {"moved to a point not finite", false, Vec3(kNaN, 0, 9), STAYS,
         "NavMeshAgent: the agent put at (nan, "},
    };
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(c.joins ? c.at : Vec3(5, 0, 5), &node);
        ASSERT_NE(agent->getId(), -1);
        if (!c.joins)
        {
            step(2);
            node->setPosition3D(c.at);
        }
        step(30);
        const Vec3 stood = node->getPosition3D();
        const uint8_t stoodState = agent->getState();

        // Put on open ground and sent somewhere, it walks there, saying
        // nothing more.
        node->setPosition3D(onFloor(mesh, 9, 9));
        const Vec3 target = onFloor(mesh, 14, 9);
        agent->move(target);
        step(300);
        const std::string log = navigationLines(::testing::internal::GetCapturedStdout());
        switch (c.stands)
        {
        case WHERE_PUT:
            EXPECT_LT(horizontalDistance(stood, c.at), 1e-3f);
            EXPECT_NEAR(stood.y, onFloor(mesh, c.at.x, c.at.z).y, 1e-3f);
            EXPECT_EQ(stoodState, DT_CROWDAGENT_STATE_WALKING);
            break;
        case AT_NEAREST:
            EXPECT_LT(stood.distance(onFloor(mesh, c.at.x, c.at.z)), 1e-3f);
            EXPECT_EQ(stoodState, DT_CROWDAGENT_STATE_WALKING);
            break;
        case NOT_PLACED:
            EXPECT_LT(stood.distance(c.at), 1e-3f);
            EXPECT_EQ(stoodState, DT_CROWDAGENT_STATE_INVALID);
            break;
        case STAYS:
            EXPECT_LT(horizontalDistance(stood, Vec3(5, 0, 5)), 1e-3f);
            EXPECT_EQ(stoodState, DT_CROWDAGENT_STATE_WALKING);
            break;
        }
        EXPECT_LT(horizontalDistance(node->getPosition3D(), target), 0.1f);
        EXPECT_EQ(lineCount(log), c.logged ? 1u : 0u) << log;
        if (c.logged)
        {
            EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
        }
        node->removeFromParent();
    }
}

// A node put far away stands where it was put, however many polygons lie
// between: on 10 x 10 tiles of 2.4 an agent put 30 away used to be dragged
// along the surface by a search of at most 64 polygons and end 18 short.
// A walking one keeps its move: it walks on from there to its destination,
// its callback counting on from the move's start.
TEST_F(NavMeshAgentScene, agentMovedFarAcrossSmallTilesStandsWhereItWasPutAndGoesOn)
{
    NavMeshFiles files(10, 10, 8);
    files.addRect({0, 0, files.getWorldWidth(), files.getWorldDepth()});
    NavMesh* mesh = load(files);
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(onFloor(mesh, 1.5f, 1.5f), &node);
    const Vec3 destination = onFloor(mesh, 3, 21);
    float lastTime = 0.0f;
    agent->move(destination, [&lastTime](NavMeshAgent*, float t) { lastTime = t; });
    step(30);
    const Vec3 put = onFloor(mesh, 22.5f, 22.5f);
    ASSERT_GT(horizontalDistance(node->getPosition3D(), put), 28.0f);
    ::testing::internal::CaptureStdout();
    node->setPosition3D(put);
    step(1);
    const Vec3 landed = node->getPosition3D();
    step(600);
    EXPECT_EQ(navigationLines(::testing::internal::GetCapturedStdout()), "");
    EXPECT_LT(horizontalDistance(landed, put), 0.1f);
    EXPECT_LT(horizontalDistance(node->getPosition3D(), destination), 0.1f);
    EXPECT_NEAR(lastTime, 631.0f / 60.0f, 0.05f);
}

// A pause holds until the game resumes the agent, on an off-mesh link too:
// paused on one, the agent stays where it is on it, its callback's time
// standing still. (The crowd used to carry it on to the link's end and set
// it walking, which was taken over the pause: it walked on to its
// destination.) Resumed, it crosses the rest of the link and arrives. A
// pause given by another agent's move callback, after the paused agent's
// own update of that frame, holds from that frame on too.
TEST_F(NavMeshAgentScene, pauseOnAnOffMeshLinkHoldsUntilResumed)
{
    const struct
    {
        const char* name;
        bool byOthersCallback;
    } cases[] = {{"paused between updates", false}, {"paused by another agent's callback", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        endScene();
        NavMesh* mesh = load(linkedFloors());
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(Vec3(5, 0, 2), &node);
        float lastTime = 0.0f;
        const Vec3 destination = onFloor(mesh, 5, 18);
        agent->move(destination, [&lastTime](NavMeshAgent*, float t) { lastTime = t; });
        bool pauseNow = false;
        NavMeshAgent* other = addAgent(Vec3(12, 0, 2));
        other->move(Vec3(12, 0, 2), [&pauseNow, agent](NavMeshAgent*, float) {
            if (pauseNow)
                agent->pause();
            pauseNow = false;
        });
        ASSERT_LT(agent->getId(), other->getId());
        for (int frame = 0; frame < 600 && !agent->isOnOffMeshLink(); ++frame)
            step(1);
        ASSERT_TRUE(agent->isOnOffMeshLink());
        step(5);
        ASSERT_TRUE(agent->isOnOffMeshLink());

        const Vec3 held = node->getPosition3D();
        if (c.byOthersCallback)
            pauseNow = true;
        else
            agent->pause();
        step(1);
        const float pausedAt = lastTime;
        for (int frame = 0; frame < 300; ++frame)
        {
            step(1);
            ASSERT_LT(node->getPosition3D().distance(held), 1e-4f) << "frame " << frame;
            ASSERT_EQ(agent->getState(), DT_CROWDAGENT_STATE_INVALID) << "frame " << frame;
        }
        EXPECT_EQ(lastTime, pausedAt);

        agent->resume();
        step(1);
        EXPECT_EQ(agent->getState(), DT_CROWDAGENT_STATE_OFFMESH);
        step(300);
        EXPECT_LT(horizontalDistance(node->getPosition3D(), destination), 0.2f);
        EXPECT_GT(lastTime, pausedAt);
    }
}

// An agent whose link ends within an update stands at the link's end as
// the update ends, on the floor there: Detour ended a link a step ran past
// without moving the agent, and left it short of the end, off the mesh,
// until the next update dragged it onto the floor (1.7 in a step of 0).
TEST_F(NavMeshAgentScene, anAgentWhoseLinkEndsInAnUpdateStandsAtItsEnd)
{
    for (float dt : {1.0f / 60.0f, 0.25f, 1.0f})
    {
        SCOPED_TRACE(dt);
        endScene();
        NavMesh* mesh = load(linkedFloors());
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(Vec3(5, 0, 2), &node);
        agent->move(onFloor(mesh, 5, 18));
        for (int frame = 0; frame < 600 && !agent->isOnOffMeshLink(); ++frame)
            step(1);
        ASSERT_TRUE(agent->isOnOffMeshLink());
        const Vec3 end = agent->getCurrentOffMeshLinkData().second;
        for (int update = 0; update < 100 && agent->isOnOffMeshLink(); ++update)
            scene->stepPhysicsAndNavigation(dt);
        ASSERT_FALSE(agent->isOnOffMeshLink());
        const Vec3 landed = node->getPosition3D();
        // Within what it walks on from the end in the rest of the update.
        EXPECT_LT(horizontalDistance(landed, end), 3.5f * dt + 0.01f);
        scene->stepPhysicsAndNavigation(0.0f);
        EXPECT_LT(node->getPosition3D().distance(landed), 1e-4f);
    }
}

// An agent that leaves while on an off-mesh link leaves nothing in its
// slot: a new idle agent taking the slot stands where it joined (it used to
// be carried 15.9 along the old link). One that leaves paused on the link,
// and the one that left, put back in the scene on a floor, stand there too.
TEST_F(NavMeshAgentScene, agentLeavingOnAnOffMeshLinkLeavesNothingInItsSlot)
{
    const struct
    {
        const char* name;
        bool pausedFirst;
    } cases[] = {{"leaves crossing", false}, {"leaves paused on the link", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        endScene();
        NavMesh* mesh = load(linkedFloors());
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(Vec3(5, 0, 2), &node);
        agent->move(onFloor(mesh, 5, 18));
        for (int frame = 0; frame < 600 && !agent->isOnOffMeshLink(); ++frame)
            step(1);
        ASSERT_TRUE(agent->isOnOffMeshLink());
        step(5);
        if (c.pausedFirst)
        {
            agent->pause();
            step(1);
        }
        const int slot = agent->getId();
        node->retain();
        node->removeFromParent();
        EXPECT_FALSE(NavMeshAgent::getEditableAgentAnim(mesh->getCrowd(), slot)->active);

        Node* newcomer = nullptr;
        const Vec3 joined = onFloor(mesh, 12, 3);
        NavMeshAgent* next = addAgent(joined, &newcomer);
        ASSERT_EQ(next->getId(), slot);
        const Vec3 back = onFloor(mesh, 8, 3);
        node->setPosition3D(back);
        scene->addChild(node);
        node->release();
        ASSERT_NE(agent->getId(), -1);
        // Back in the scene it walks from where it joined, by the floor,
        // to the link it left and over it (its move goes with it) unless
        // paused.
        Vec3 was = back;
        for (int frame = 0; frame < 120; ++frame)
        {
            step(1);
            ASSERT_LT(newcomer->getPosition3D().distance(joined), 1e-3f) << "frame " << frame;
            const Vec3 at = node->getPosition3D();
            if (c.pausedFirst)
            {
                ASSERT_LT(at.distance(back), 1e-3f) << "frame " << frame;
            }
            else if (!agent->isOnOffMeshLink())
            {
                ASSERT_LT(at.distance(was), NavMeshAgentParam().maxSpeed * kFrame + 1e-3f) << "frame " << frame;
            }
            was = at;
        }
        if (!c.pausedFirst)
        {
            EXPECT_GT(node->getPosition3D().z, 8.0f);
        }
    }
}

// An agent that leaves its crowd with a move under way and joins one again
// (its node out of the scene and back, at once, after updates or in its own
// callback; or onto another mesh) goes on with that move where it joins: it
// arrives, its callback counting on from the move's start, a move refused
// meanwhile changing nothing. On a mesh with no point near the destination
// the move ends with one line and its callback is called no more. (The
// crowd used to rejoin it with no move while its callback went on being
// called.)
TEST_F(NavMeshAgentScene, aMoveUnderWayGoesWithAnAgentThatLeavesItsCrowdAndJoinsAgain)
{
    enum Way
    {
        AT_ONCE,
        UPDATES_BETWEEN,
        IN_ITS_CALLBACK,
        ANOTHER_MESH,
        A_MESH_WITHOUT_ITS_DESTINATION,
        A_MOVE_OFF_THE_MESH_GIVEN_WHILE_OUT,
        THAT_MOVE_TOO_ON_A_MESH_WITHOUT_EITHER
    };
    const struct
    {
        const char* name;
        Way way;
    } cases[] = {{"out and back at once", AT_ONCE},
                 {"out for ten updates", UPDATES_BETWEEN},
                 {"out and back in its own callback", IN_ITS_CALLBACK},
                 {"back on another mesh", ANOTHER_MESH},
                 {"back on a mesh without its destination", A_MESH_WITHOUT_ITS_DESTINATION},
                 {"given a move off the mesh while out", A_MOVE_OFF_THE_MESH_GIVEN_WHILE_OUT},
                 {"given that move, back on a mesh without either", THAT_MOVE_TOO_ON_A_MESH_WITHOUT_EITHER}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        endScene();
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(onFloor(mesh, 2, 9), &node);
        const Vec3 destination = onFloor(mesh, 14, 9);
        int calls = 0;
        float lastTime = -1.0f;
        bool timeWentBack = false;
        agent->move(destination, [&, node](NavMeshAgent*, float t) {
            timeWentBack = timeWentBack || t < lastTime;
            lastTime = t;
            if (++calls == 20 && c.way == IN_ITS_CALLBACK)
            {
                node->retain();
                node->removeFromParent();
                scene->addChild(node);
                node->release();
            }
        });
        step(20);
        ASSERT_GT(node->getPosition3D().x, 2.3f);
        bool refusedCalled = false;
        if (c.way != IN_ITS_CALLBACK)
        {
            node->retain();
            node->removeFromParent();
            if (c.way == UPDATES_BETWEEN)
                step(10);
            if (c.way == ANOTHER_MESH)
                scene->setNavMesh(load());
            if (c.way == A_MOVE_OFF_THE_MESH_GIVEN_WHILE_OUT || c.way == THAT_MOVE_TOO_ON_A_MESH_WITHOUT_EITHER)
                agent->move(Vec3(-5, 0, 9), [&refusedCalled](NavMeshAgent*, float) { refusedCalled = true; });
            if (c.way == A_MESH_WITHOUT_ITS_DESTINATION || c.way == THAT_MOVE_TOO_ON_A_MESH_WITHOUT_EITHER)
            {
                NavMeshFiles narrow(2, 2);
                narrow.addRect({0.0f, 0.0f, 8.0f, narrow.getWorldDepth()});
                scene->setNavMesh(load(narrow));
            }
            scene->addChild(node);
            node->release();
        }
        ::testing::internal::CaptureStdout();
        step(1);
        const int callsAfterJoining = calls;
        step(300);
        const std::string log = navigationLines(::testing::internal::GetCapturedStdout());
        EXPECT_FALSE(timeWentBack);
        EXPECT_FALSE(refusedCalled);
        const std::string refusedWhileOut = "NavMeshAgent: move to (-5, 0, 9) refused: no point of the mesh lies within "
                                            "(1.2, 0.9, 1.2) of it; the agent goes on as it was\n";
        const std::string ends = "NavMeshAgent: move to (14, 0.2, 9) refused: no point of the mesh lies within (1.2, "
                                 "0.9, 1.2) of it; the move the agent had when it left its crowd ends\n";
        if (c.way == A_MESH_WITHOUT_ITS_DESTINATION || c.way == THAT_MOVE_TOO_ON_A_MESH_WITHOUT_EITHER)
        {
            EXPECT_EQ(log, c.way == A_MESH_WITHOUT_ITS_DESTINATION ? ends : refusedWhileOut + ends);
            EXPECT_EQ(calls, callsAfterJoining);
            continue;
        }
        EXPECT_EQ(log, c.way == A_MOVE_OFF_THE_MESH_GIVEN_WHILE_OUT ? refusedWhileOut : "");
        EXPECT_LT(horizontalDistance(node->getPosition3D(), destination), 0.1f);
        EXPECT_GT(lastTime, (c.way == UPDATES_BETWEEN ? 300.0f : 320.0f) / 60.0f);
    }
}

// A move to a place the crowd finds no point of the mesh near (beyond its
// edge, above its floor) or to one that is not finite is refused with one
// line, and nothing takes it as under way: the agent goes on with the move
// it had, whose callback goes on counting from that move's start, or stands
// when it had none; the refused move's callback is never called. (The
// agent used to go on to its old destination while the new callback was
// called with the time restarted.) Given after a move not yet taken, it
// leaves that move to be taken, whichever way it is refused. (One refused
// for want of a point of the mesh used to drop it.)
TEST_F(NavMeshAgentScene, moveToAPlaceOffTheMeshIsRefusedWithOneLineAndTheAgentGoesOnAsItWas)
{
    const struct
    {
        const char* name;
        bool walking;
        Vec3 to;
        const char* logged;
        bool afterAMoveNotYetTaken;
    } cases[] = {
        {"5.6 beyond the edge", true, Vec3(-5, 0, 9),
         "NavMeshAgent: move to (-5, 0, 9) refused: no point of the mesh lies within (1.2, 0.9, 1.2) of it; the agent "
         "goes on as it was\n"},
        {"5 above the floor", true, Vec3(9, 5, 9), "NavMeshAgent: move to (9, 5, 9) refused: no point of the mesh"},
        {"not finite", true, Vec3(9, 0, kNaN),
         "NavMeshAgent: move to (9, 0, nan) refused: it is not a finite point; the agent goes on as it was\n"},
        {"5.6 beyond the edge, standing", false, Vec3(-5, 0, 9), "NavMeshAgent: move to (-5, 0, 9) refused"},
        {"5.6 beyond the edge, after a move not yet taken", true, Vec3(-5, 0, 9),
         "NavMeshAgent: move to (-5, 0, 9) refused", true},
        {"not finite, after a move not yet taken", true, Vec3(9, 0, kNaN), "NavMeshAgent: move to (9, 0, nan) refused",
         true},
    };
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Node* node = nullptr;
        const Vec3 start = onFloor(mesh, 4, 9);
        NavMeshAgent* agent = addAgent(start, &node);
        const Vec3 destination = onFloor(mesh, 14, 9);
        float lastTime = 0.0f;
        if (c.walking)
            agent->move(destination, [&lastTime](NavMeshAgent*, float t) { lastTime = t; });
        step(30);
        ::testing::internal::CaptureStdout();
        const Vec3 before = onFloor(mesh, 6, 14);
        float beforeTime = 0.0f;
        if (c.afterAMoveNotYetTaken)
            agent->move(before, [&beforeTime](NavMeshAgent*, float t) { beforeTime = t; });
        bool refusedCalled = false;
        agent->move(c.to, [&refusedCalled](NavMeshAgent*, float) { refusedCalled = true; });
        step(300);
        const std::string log = navigationLines(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(lineCount(log), 1u) << log;
        EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
        EXPECT_FALSE(refusedCalled);
        if (c.afterAMoveNotYetTaken)
        {
            EXPECT_LT(horizontalDistance(node->getPosition3D(), before), 0.1f);
            EXPECT_NEAR(beforeTime, 300.0f / 60.0f, 0.05f);
            EXPECT_NEAR(lastTime, 30.0f / 60.0f, 0.05f);
        }
        else if (c.walking)
        {
            EXPECT_LT(horizontalDistance(node->getPosition3D(), destination), 0.1f);
            EXPECT_NEAR(lastTime, 330.0f / 60.0f, 0.05f);
        }
        else
        {
            EXPECT_LT(horizontalDistance(node->getPosition3D(), start), 1e-3f);
        }
        node->removeFromParent();
    }
}

// An obstacle wider than the crowd's placement box dropped on a walking
// agent leaves it no floor to stand on: the crowd stops it (state 0, not
// paused). Once the obstacle goes, it stands on the floor again where it
// is and walks on to its goal. (It used to stand stopped for good, until
// the game resumed it.)
TEST_F(NavMeshAgentScene, anAgentStoppedAsAnObstacleTakesItsFloorWalksOnOnceTheFloorIsBack)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    Node* node = nullptr;
    NavMeshAgent* agent = addAgent(onFloor(mesh, 2, 9), &node);
    const Vec3 destination = onFloor(mesh, 14, 9);
    agent->move(destination);
    step(40);
    Node* obstacle = addNode(node->getPosition3D(), NavMeshObstacle::create(5.0f, 2.0f));
    step(30);
    ASSERT_EQ(agent->getState(), 0);
    const Vec3 stopped = node->getPosition3D();
    step(30);
    EXPECT_LT(node->getPosition3D().distance(stopped), 1e-3f);
    obstacle->removeFromParent();
    step(400);
    EXPECT_LT(horizontalDistance(node->getPosition3D(), destination), 0.1f);
}

// An obstacle comes down on a walking agent's goal and goes again, one
// narrower than the crowd's placement box and one wider, at steps of a
// frame and of 0.25 s. The crowd moved the goal to the obstacle's rim (or
// dropped it) as the tile was built anew, saying nothing, while the move's
// callback went on being called: the agent stood 0.95 (2.97) short for
// good. So did one whose floor came back in stages (the obstacle shrinking
// before it went: 0.61 short), and one sent while its goal was covered
// (1.7 short). The move is still under way, and it arrives once the floor
// is back.
TEST_F(NavMeshAgentScene, aGoalCoveredForAWhileIsReachedOnceTheObstacleGoes)
{
    const struct
    {
        const char* name;
        std::vector<float> radii;
        bool sentWhileCovered;
    } cases[] = {{"covered", {1.0f}, false},
                 {"covered wide", {3.0f}, false},
                 {"shrinking", {1.5f, 0.8f}, false},
                 {"sent while covered", {1.5f}, true}};
    for (const auto& c : cases)
        for (float dt : {kFrame, 0.25f})
        {
            SCOPED_TRACE(::testing::Message() << c.name << ", step " << dt);
            endScene();
            NavMesh* mesh = load();
            ASSERT_NE(mesh, nullptr);
            startScene(mesh);
            Node* node = nullptr;
            NavMeshAgent* agent = addAgent(onFloor(mesh, 2, 9), &node);
            const Vec3 destination = onFloor(mesh, 15, 9);
            if (!c.sentWhileCovered)
                agent->move(destination);
            step(20);
            ::testing::internal::CaptureStdout();
            NavMeshObstacle* obstacle = NavMeshObstacle::create(c.radii[0], 2.0f);
            Node* obstacleNode = addNode(destination, obstacle);
            for (float radius : c.radii)
            {
                obstacle->setRadius(radius);
                for (int i = 0; i < 8; ++i)
                    scene->stepPhysicsAndNavigation(dt);
                if (c.sentWhileCovered)
                    agent->move(destination);
                for (int i = 0; i < 20; ++i)
                    scene->stepPhysicsAndNavigation(dt);
            }
            obstacleNode->removeFromParent();
            for (int i = 0; i < 40; ++i)
                scene->stepPhysicsAndNavigation(dt);
            step(900);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            EXPECT_LT(horizontalDistance(node->getPosition3D(), destination), 0.1f);
        }
}

// Agents off the mesh take no part in the crowd's steps. One joined at a
// point not finite used to stop every walker whose search met it (one
// walking alone stood 15 from its goal); a hundred parked 117,964.8 beyond
// the mesh, 65,536 of the grid's cells of 1.8, were filed under the cells
// the walkers searched, and two walking head-on passed 0.02 apart.
TEST_F(NavMeshAgentScene, agentsOffTheMeshTakeNoPartInTheCrowdsSearches)
{
    const struct
    {
        const char* name;
        std::vector<Vec3> parked;
    } cases[] = {
        {"one joined at a point not finite", {Vec3(kNaN, 0, 5)}},
        {"a hundred parked 65,536 cells away", std::vector<Vec3>(100, Vec3(117964.8f + 9.0f, 0, 8))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        endScene();
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        for (const Vec3& at : c.parked)
            addNode(at, NavMeshAgent::create(NavMeshAgentParam()));
        Node* west = nullptr;
        Node* east = nullptr;
        NavMeshAgent* fromWest = addAgentOnFloor(mesh, 0.6f, 3.0f, 8.0f, &west);
        NavMeshAgent* fromEast = addAgentOnFloor(mesh, 0.6f, 16.0f, 8.0f, &east);
        fromWest->move(onFloor(mesh, 16.0f, 8.0f));
        fromEast->move(onFloor(mesh, 3.0f, 8.0f));
        Node* alone = nullptr;
        NavMeshAgent* walker = addAgentOnFloor(mesh, 0.6f, 1.0f, 1.0f, &alone);
        walker->move(onFloor(mesh, 1.0f, 16.0f));
        EXPECT_GT(closestWhileStepping(west, east, 360), 1.1f);
        EXPECT_GT(west->getPosition3D().x, 14.0f);
        EXPECT_LT(east->getPosition3D().x, 5.0f);
        EXPECT_LT(horizontalDistance(alone->getPosition3D(), onFloor(mesh, 1.0f, 16.0f)), 0.1f);
    }
}

// The crowd slows a walker only within two of its radii of its goal. One
// that cannot stop within that at its acceleration ran past the goal and
// swung across it, or circled it, for good: 1 to 5 away after a minute,
// for a speed of 10,000 too. One that crossed those two radii in a step
// swung 1.0 either side of its goal at the default speed and acceleration,
// in steps of 0.25 s or longer. Each now brakes in time and stands at its
// goal.
TEST_F(NavMeshAgentScene, aWalkerThatCannotStopWithinTwoRadiiOfItsGoalStopsAtIt)
{
    struct Row
    {
        float radius, acceleration, speed, step;
    };
    for (const Row& row : {Row{0.01f, 0.51f, 18.0f, kFrame}, Row{0.6f, 8.0f, 10000.0f, kFrame},
                           Row{0.6f, 8.0f, 10000.0f, 0.25f}, Row{0.6f, 0.1f, 50.0f, kFrame},
                           Row{0.05f, 8.0f, 3.5f, 0.25f}, Row{0.2f, 8.0f, 3.5f, 0.25f}, Row{1e-6f, 8.0f, 3.5f, 1.0f},
                           Row{0.001f, 8.0f, 60.0f, 0.25f}, Row{0.05f, 500.0f, 60.0f, kFrame}})
    {
        SCOPED_TRACE(::testing::Message() << "radius " << row.radius << ", acceleration " << row.acceleration
                                          << ", speed " << row.speed << ", step " << row.step);
        endScene();
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshAgentParam param;
        param.radius = row.radius;
        param.maxAcceleration = row.acceleration;
        param.maxSpeed = row.speed;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        Node* node = addNode(onFloor(mesh, 3, 3), agent);
        const Vec3 goal = onFloor(mesh, 15, 12);
        agent->move(goal);
        for (int i = 0; i < 60 * 60; ++i)
            scene->stepPhysicsAndNavigation(row.step);
        EXPECT_LT(horizontalDistance(node->getPosition3D(), goal), 0.1f);
        EXPECT_LT(agent->getVelocity().length(), 0.01f);
    }
}

// Detour scales a walker's speed down within two of its radii of its goal,
// by the straight distance left; the mesh's brake held the max speed it
// scaled, so that the walker slowed by the one times the other and crawled
// its last metre: the default walker took 6.3 s from two radii out to
// within 0.01 of its goal at 60 Hz, and 17 s in steps of 0.25 s, where
// Detour alone takes 1.6 s and 0.75 s. Alone, the slower of the two holds
// it, not both; among others both do, so that walkers sent to spots side
// by side settle on them.
TEST_F(NavMeshAgentScene, aWalkerSettlesAtItsGoalAsSoonAsTheSlowerOfItsBrakesLetsIt)
{
    struct Row
    {
        float radius, acceleration, speed, step, within;
    };
    for (const Row& row : {Row{0.6f, 8.0f, 3.5f, kFrame, 2.0f}, Row{0.6f, 8.0f, 3.5f, 0.25f, 2.0f},
                           Row{0.6f, 8.0f, 3.5f, 1.0f, 2.0f}, Row{1.5f, 8.0f, 3.5f, kFrame, 6.5f},
                           Row{0.6f, 50.0f, 3.5f, kFrame, 2.0f}})
    {
        SCOPED_TRACE(::testing::Message() << "radius " << row.radius << ", acceleration " << row.acceleration
                                          << ", speed " << row.speed << ", step " << row.step);
        endScene();
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshAgentParam param;
        param.radius = row.radius;
        param.maxAcceleration = row.acceleration;
        param.maxSpeed = row.speed;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        Node* node = addNode(onFloor(mesh, 3, 9), agent);
        const Vec3 goal = onFloor(mesh, 15, 9);
        agent->move(goal);
        float near = -1.0f;
        float settled = -1.0f;
        for (float time = 0.0f; time < 60.0f && settled < 0.0f; time += row.step)
        {
            scene->stepPhysicsAndNavigation(row.step);
            const float left = horizontalDistance(node->getPosition3D(), goal);
            if (near < 0.0f && left <= 2.0f * row.radius)
                near = time;
            if (left <= 0.01f)
                settled = time;
        }
        ASSERT_GE(near, 0.0f);
        ASSERT_GE(settled, 0.0f);
        EXPECT_LT(settled - near, row.within);
    }
    // Detour takes a scaled speed of 1e-4 or less for standing: a walker of
    // max speed 0.001 stood 0.12 from its goal for good, and one whose goal
    // lay nearer than that never walked; one of 0.1 took 55 s to come within
    // 0.01 of a goal 1 away. Alone, it walks at its speed to its goal.
    for (float speed : {0.001f, 0.1f})
    {
        for (float way : {1.0f, 0.05f})
        {
            SCOPED_TRACE(::testing::Message() << "a max speed of " << speed << ", " << way << " from its goal");
            endScene();
            NavMesh* mesh = load();
            ASSERT_NE(mesh, nullptr);
            startScene(mesh);
            NavMeshAgentParam param;
            param.maxSpeed = speed;
            NavMeshAgent* agent = NavMeshAgent::create(param);
            Node* node = addNode(onFloor(mesh, 5, 5), agent);
            const Vec3 goal = onFloor(mesh, 5 + way, 5);
            agent->move(goal);
            const float took = way / speed;
            for (float time = 0.0f; time < 1.2f * took + 1.0f; time += 0.25f)
                scene->stepPhysicsAndNavigation(0.25f);
            EXPECT_LT(horizontalDistance(node->getPosition3D(), goal), 0.01f);
        }
    }
    // Held by the slower of the two, six walkers sent to spots side by side
    // stood 0.07 to 0.2 short of them, held by those already standing; and
    // with the hold scaled up without a bound, fast ones sampled speeds far
    // above their brake as they came in, and four stood 0.5 short.
    for (float speed : {3.5f, 1e10f})
    {
        SCOPED_TRACE(::testing::Message() << "six side by side at a speed of " << speed);
        endScene();
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshAgentParam param;
        param.maxSpeed = speed;
        std::vector<Node*> nodes;
        std::vector<NavMeshAgent*> agents;
        std::vector<Vec3> spots;
        for (int i = 0; i < 6; ++i)
        {
            agents.push_back(NavMeshAgent::create(param));
            nodes.push_back(addNode(onFloor(mesh, 2 + (i % 3) * 1.3f, 5 + (i / 3) * 1.3f), agents.back()));
            spots.push_back(onFloor(mesh, 11 + (i % 3) * 1.3f, 5 + (i / 3) * 1.3f));
        }
        step(1);
        for (int i = 0; i < 6; ++i)
            agents[i]->move(spots[i]);
        step(60 * 30);
        for (int i = 0; i < 6; ++i)
            EXPECT_LT(horizontalDistance(nodes[i]->getPosition3D(), spots[i]), 0.05f) << "walker " << i;
    }
}

// A walker given its move again at every update waits for each new path
// while it walks on, and was not braked then: radius 0.1 in steps of 0.25 s
// swung up to 0.47 past its goal for good. Braked with one step's change of
// speed to spare, one of speed 12 ran 3.7 past its goal in steps of 0.25 s
// before it came back. And braking by the straight distance to the goal
// would hold one whose goal lies straight under it (on the floor below a
// platform it leaves by a link) at a speed of 0. Each brakes step by step,
// by the way its corners take, and stands at its goal.
TEST_F(NavMeshAgentScene, aWalkerBrakesByTheWayToItsGoalWhateverItsMovesAndFloors)
{
    {
        SCOPED_TRACE("moved again at every update");
        endScene();
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshAgentParam param;
        param.radius = 0.1f;
        param.collisionQueryRange = 1.2f;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        Node* node = addNode(onFloor(mesh, 2, 2), agent);
        const Vec3 goal = onFloor(mesh, 14, 2);
        float worst = 0.0f;
        for (int i = 0; i < 48; ++i)
        {
            agent->move(goal);
            scene->stepPhysicsAndNavigation(0.25f);
            if (i >= 36)
                worst = std::max(worst, horizontalDistance(node->getPosition3D(), goal));
        }
        EXPECT_LT(worst, 0.05f);
    }
    {
        SCOPED_TRACE("moved once at a speed of 12");
        endScene();
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshAgentParam param;
        param.maxSpeed = 12.0f;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        Node* node = addNode(onFloor(mesh, 2, 2), agent);
        const Vec3 goal = onFloor(mesh, 14, 2);
        agent->move(goal);
        float past = 0.0f;
        for (int i = 0; i < 48; ++i)
        {
            scene->stepPhysicsAndNavigation(0.25f);
            past = std::max(past, node->getPosition3D().x - goal.x);
        }
        EXPECT_LT(past, 0.05f);
        EXPECT_LT(horizontalDistance(node->getPosition3D(), goal), 0.05f);
    }
    {
        SCOPED_TRACE("the goal under a platform");
        endScene();
        NavMeshFiles files(2, 2);
        files.addRect({0, 0, files.getWorldWidth(), files.getWorldDepth()});
        files.addRect({2, 2, 9, 9, 3.0f});
        files.addConnection({{8.5f, 3.0f, 5.0f}, {12.0f, 0.0f, 5.0f}, 0.6f, 1});
        NavMesh* mesh = load(files);
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(Vec3(4, 3.0f, 4), &node);
        const Vec3 goal(4, 0, 4);
        step(1);
        ASSERT_GT(node->getPosition3D().y, 2.5f);
        agent->move(goal);
        step(60 * 30);
        EXPECT_LT(horizontalDistance(node->getPosition3D(), goal), 0.1f);
        EXPECT_LT(node->getPosition3D().y, 1.0f);
    }
}

// Detour takes a speed of up to 1e-4 for standing and zeroes it after each
// step: a walker whose acceleration gains no more than that in a step
// never started, silently, in state 1 (an acceleration of 0.005 at 60 Hz,
// or the default walker in steps of 1e-5 s). It starts, and walks on at its
// own acceleration. One given no acceleration at all stands: it crept off
// at the starting speed, for good, with nothing to stop it.
TEST_F(NavMeshAgentScene, aWalkerWhoseAccelerationGainsLittleInAStepStillStarts)
{
    struct Row
    {
        float acceleration, step;
        int steps;
        float moved;
    };
    for (const Row& row : {Row{0.005f, kFrame, 60 * 60, 1.0f}, Row{0.0003f, 0.25f, 2400, 3.0f},
                           Row{8.0f, 1e-5f, 20000, 0.1f}, Row{0.0f, kFrame, 600, 0.0f}})
    {
        SCOPED_TRACE(::testing::Message() << "acceleration " << row.acceleration << ", step " << row.step);
        endScene();
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshAgentParam param;
        param.maxAcceleration = row.acceleration;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        const Vec3 start = onFloor(mesh, 3, 3);
        Node* node = addNode(start, agent);
        agent->move(onFloor(mesh, 15, 12));
        for (int i = 0; i < row.steps; ++i)
            scene->stepPhysicsAndNavigation(row.step);
        if (row.acceleration > 0.0f)
            EXPECT_GT(horizontalDistance(node->getPosition3D(), start), row.moved);
        else
            EXPECT_LT(horizontalDistance(node->getPosition3D(), start), 1e-5f);
        EXPECT_EQ(agent->getMaxAcceleration(), row.acceleration);
    }
}

// Alone, with its goal on the floor's edge (0.7 from the wall, at its
// radius of 0.6) or in a corner, a walker never came to rest: Detour's
// avoidance, weighing the walls, had it shuffle 0.2 to 0.3 every 10 s
// about its goal for good (1.8 at a speed of 12). With no agent near it,
// it steers by its path alone within two radii of its goal, and stands.
TEST_F(NavMeshAgentScene, aWalkerAloneComesToRestAtAGoalByTheWall)
{
    struct Row
    {
        float speed, acceleration, goalX, goalZ;
    };
    for (const Row& row : {Row{3.5f, 8.0f, 0.7f, 9.0f}, Row{3.5f, 8.0f, 0.7f, 0.7f}, Row{12.0f, 100.0f, 0.7f, 9.0f}})
    {
        SCOPED_TRACE(::testing::Message() << "speed " << row.speed << ", goal (" << row.goalX << ", " << row.goalZ
                                          << ")");
        endScene();
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshAgentParam param;
        param.maxSpeed = row.speed;
        param.maxAcceleration = row.acceleration;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        Node* node = addNode(onFloor(mesh, 6, 6), agent);
        agent->move(Vec3(row.goalX, 0.0f, row.goalZ));
        step(60 * 15);
        const Vec3 settled = node->getPosition3D();
        float walked = 0.0f;
        Vec3 last = settled;
        for (int i = 0; i < 60 * 10; ++i)
        {
            step(1);
            walked += horizontalDistance(node->getPosition3D(), last);
            last = node->getPosition3D();
        }
        EXPECT_LT(walked, 0.01f);
        EXPECT_LT(horizontalDistance(settled, onFloor(mesh, row.goalX, row.goalZ)), 0.05f);
    }
}

// The start from rest gave a walker whose acceleration could not stop it
// again from the starting speed within its way (1e-12, 1 from its goal) a
// speed it kept for good: it glided past its goal. It does not start. One
// that can stop again (1e-6) arrives, where Detour's slowing within two
// radii had it stand 0.078 short; and it does the same in a slot that
// another agent has just left, whose corners it used to take for its own.
TEST_F(NavMeshAgentScene, aWalkerTooSlowToStopAgainDoesNotStartAndOneThatCanArrives)
{
    struct Row
    {
        float acceleration, step;
        int steps;
        bool arrives;
    };
    for (const Row& row : {Row{1e-12f, 10.0f, 4000, false}, Row{1e-6f, 0.25f, 12000, true}})
    {
        for (int run = 0; run < 2; ++run)
        {
            SCOPED_TRACE(::testing::Message() << "acceleration " << row.acceleration << ", run " << run);
            endScene();
            NavMesh* mesh = load();
            ASSERT_NE(mesh, nullptr);
            startScene(mesh);
            if (run == 1)
            {
                // The slot is left by one that stood with no acceleration.
                NavMeshAgentParam still;
                still.maxAcceleration = 0.0f;
                NavMeshAgent* before = NavMeshAgent::create(still);
                Node* beforeNode = addNode(onFloor(mesh, 9, 9), before);
                before->move(onFloor(mesh, 12, 9));
                step(30);
                beforeNode->removeFromParent();
            }
            NavMeshAgentParam param;
            param.maxAcceleration = row.acceleration;
            NavMeshAgent* agent = NavMeshAgent::create(param);
            const Vec3 start = onFloor(mesh, 3, 3);
            const Vec3 goal = onFloor(mesh, 4, 3);
            Node* node = addNode(start, agent);
            agent->move(goal);
            for (int i = 0; i < row.steps; ++i)
                scene->stepPhysicsAndNavigation(row.step);
            if (row.arrives)
                EXPECT_LT(horizontalDistance(node->getPosition3D(), goal), 0.01f);
            else
                EXPECT_LT(horizontalDistance(node->getPosition3D(), start), 1e-4f);
        }
    }
}

// A walker's node taken out of the scene and put back in the same frame
// (given another parent, say) while the walker was halfway over a link's
// gap joined its crowd again there, over no floor: it stood stopped in the
// air for good, 7.6 from its goal, its move lost; held on the link by the
// game, and over an island of floor the link passes, too (13.95 and 11.4
// from their goals). The game did not put it there: it goes on from the
// link's end (paused, it holds where it is until resumed).
TEST_F(NavMeshAgentScene, anAgentTakenOutAndBackHalfwayOverALinkGoesOnFromTheLinksEnd)
{
    enum Mode
    {
        WALKING,
        PAUSED,
        HELD,
        OVER_AN_ISLAND
    };
    for (Mode mode : {WALKING, PAUSED, HELD, OVER_AN_ISLAND})
    {
        const bool paused = mode == PAUSED;
        SCOPED_TRACE(mode == WALKING  ? "walking"
                     : paused         ? "paused first"
                     : mode == HELD   ? "held on the link"
                                      : "over an island");
        endScene();
        NavMeshFiles files = linkedFloors();
        if (mode == OVER_AN_ISLAND)
            files.addRect({3, 9.5f, 7, 12.5f});
        NavMesh* mesh = load(files);
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(Vec3(5, 0, 2), &node);
        const Vec3 goal = onFloor(mesh, 5, 18);
        agent->move(goal);
        for (int frame = 0; frame < 600 && !agent->isOnOffMeshLink(); ++frame)
            step(1);
        ASSERT_TRUE(agent->isOnOffMeshLink());
        // Over the middle of the gap, 4 from either floor.
        for (int frame = 0; frame < 120 && node->getPosition3D().z < 10.5f; ++frame)
            step(1);
        ASSERT_TRUE(agent->isOnOffMeshLink());
        ASSERT_GT(node->getPosition3D().z, 10.0f);
        if (paused)
            agent->pause();
        if (mode == HELD)
            agent->setAutoTraverseOffMeshLink(false);
        ::testing::internal::CaptureStdout();
        Node* parent = Node::create();
        scene->addChild(parent);
        node->retain();
        node->removeFromParent();
        parent->addChild(node);
        node->release();
        const Vec3 over = node->getPosition3D();
        step(30);
        if (paused)
        {
            EXPECT_LT(node->getPosition3D().distance(over), 1e-3f);
            agent->resume();
        }
        step(600);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_LT(horizontalDistance(node->getPosition3D(), goal), 0.1f);
    }
}

// A walker held halfway over a link by the game, then an obstacle on the
// tile of the link's end (off its path, or on its end and taken away
// after), then the crossing completed: the crowd had taken the corridor to
// the link's end as the crossing began, the tile built anew took its
// polygon away, and the crowd stopped the agent over the gap for good,
// 12.4 to 14.1 from its goal. It goes on from the link's end, once that has
// floor.
TEST_F(NavMeshAgentScene, aCrossingHeldWhileItsEndsTileIsBuiltAnewGoesOnFromTheLinksEnd)
{
    struct Row
    {
        const char* name;
        float x, z, radius;
        bool removed;
    };
    for (const Row& row : {Row{"an obstacle on the end's tile, off the path", 2.0f, 18.5f, 0.5f, false},
                           Row{"an obstacle on the link's end, taken away", 5.0f, 16.5f, 1.5f, true}})
    {
        SCOPED_TRACE(row.name);
        endScene();
        NavMesh* mesh = load(linkedFloors());
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        Node* node = nullptr;
        NavMeshAgent* agent = addAgent(Vec3(5, 0, 2), &node);
        const Vec3 goal = onFloor(mesh, 10, 18);
        agent->move(goal);
        for (int frame = 0; frame < 600 && !agent->isOnOffMeshLink(); ++frame)
            step(1);
        ASSERT_TRUE(agent->isOnOffMeshLink());
        for (int frame = 0; frame < 120 && node->getPosition3D().z < 10.5f; ++frame)
            step(1);
        agent->setAutoTraverseOffMeshLink(false);
        Node* obstacle = addNode(Vec3(row.x, 0, row.z), NavMeshObstacle::create(row.radius, 2.0f));
        step(10);
        agent->completeOffMeshLink();
        step(120);
        if (row.removed)
            obstacle->removeFromParent();
        step(600);
        EXPECT_EQ(agent->getState(), 1);
        EXPECT_LT(horizontalDistance(node->getPosition3D(), goal), 0.1f);
    }
}
