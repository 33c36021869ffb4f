#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include <DetourTileCache.h>

#include "2d/Scene.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/NavMeshSceneFixture.h"

using namespace kiln;

namespace {

class NavMeshObstacleScene : public kiln::testing::NavMeshSceneFixture
{
protected:
    const dtTileCacheObstacle* cylinderOf(NavMesh* mesh, NavMeshObstacle* obstacle)
    {
        return mesh->getTileCache()->getObstacleByRef(obstacle->getObstacleId());
    }

    static long linesOf(const std::string& log) { return std::count(log.begin(), log.end(), '\n'); }
};

} // namespace

TEST_F(NavMeshObstacleScene, followsItsNodeOnlyWhenSomethingChanged)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    Node* node = addNode(Vec3(5, 0, 5), obstacle);
    EXPECT_EQ(obstacle->getName(), "___NavMeshObstacleComponent___");
    step(2);
    const uint32_t first = obstacle->getObstacleId();
    ASSERT_NE(first, NavMeshObstacle::INVALID_ID);
    step(2);
    EXPECT_EQ(obstacle->getObstacleId(), first);

    node->setPosition3D(Vec3(6, 0, 5));
    step(1);
    EXPECT_NE(obstacle->getObstacleId(), first);
    EXPECT_FLOAT_EQ(cylinderOf(mesh, obstacle)->cylinder.pos[0], 6.0f);

    const uint32_t second = obstacle->getObstacleId();
    obstacle->setRadius(1.5f);
    step(1);
    EXPECT_NE(obstacle->getObstacleId(), second);
    EXPECT_FLOAT_EQ(cylinderOf(mesh, obstacle)->cylinder.radius, 1.5f);
}

TEST_F(NavMeshObstacleScene, obstacleToNodeOnlyPutsTheNodeBack)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    Node* node = addNode(Vec3(5, 0, 5), obstacle);
    obstacle->setSyncFlag(NavMeshObstacle::OBSTACLE_TO_NODE);
    step(1);
    const uint32_t id = obstacle->getObstacleId();
    node->setPosition3D(Vec3(8, 0, 8));
    step(1);
    EXPECT_EQ(obstacle->getObstacleId(), id);
    EXPECT_EQ(node->getPosition3D(), Vec3(5, 0, 5));
}

TEST_F(NavMeshObstacleScene, withoutNavMeshNoIdIsGiven)
{
    startScene(nullptr);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    addNode(Vec3(5, 0, 5), obstacle);
    step(1);
    EXPECT_EQ(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_EQ(obstacle->getTileCache(), nullptr);
}

TEST_F(NavMeshObstacleScene, aRefusedReAddKeepsNoStaleIdAndIsRetried)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    // Every obstacle slot in use: a re-add finds its old slot freed only at
    // the tile cache's next update.
    std::vector<Node*> nodes;
    const std::vector<NavMeshObstacle*> obstacles = addObstacleGrid(mesh->getObstacles().size(), nodes);
    for (int i = 0; i < 20; ++i)
        step(1);
    NavMeshObstacle* moved = obstacles[0];
    const uint32_t old = moved->getObstacleId();
    ASSERT_NE(old, NavMeshObstacle::INVALID_ID);
    nodes[0]->setPosition3D(Vec3(2.5f, 0, 12));
    step(1);
    EXPECT_EQ(moved->getObstacleId(), NavMeshObstacle::INVALID_ID);
    for (int i = 0; i < 5; ++i)
        step(1);
    ASSERT_NE(moved->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_NE(moved->getObstacleId(), old);
    EXPECT_FLOAT_EQ(cylinderOf(mesh, moved)->cylinder.pos[2], 12.0f);
}

// A radius grown past what the tile cache's grid serves (64 tiles of 9.6
// each way) reaches the tile cache as a re-add: it is refused with one
// line, the old obstacle leaves, and the steps go on at once and log
// nothing more until the radius shrinks again.
TEST_F(NavMeshObstacleScene, aRadiusGrownPastTheBoundTakesTheObstacleOutUntilItShrinks)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    addNode(Vec3(5, 0, 5), obstacle);
    step(2);
    const uint32_t first = obstacle->getObstacleId();
    ASSERT_NE(first, NavMeshObstacle::INVALID_ID);

    obstacle->setRadius(1e6f);
    ::testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    step(10);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(linesOf(log), 1) << log;
    EXPECT_NE(log.find("radius 1e+06, height 2 refused: its box 2e+06 wide crosses up to 208335 tile cache tiles"),
              std::string::npos)
        << log;
    EXPECT_EQ(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_EQ(mesh->getTileCache()->getObstacleByRef(first), nullptr);

    obstacle->setRadius(1.5f);
    step(2);
    ASSERT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_FLOAT_EQ(cylinderOf(mesh, obstacle)->cylinder.radius, 1.5f);
}

// An obstacle holding a value that is not a number never matched its own
// copy in the tile cache and was re-added at every step. With its box not
// a number it touched no tile, and Detour frees a dropped obstacle only
// once a tile rebuild has run: within 128 steps the tile cache's obstacles
// were used up and no other obstacle found room. An obstacle that is not
// finite is refused once, with one line however long it stays, and a
// sound obstacle still stands.
TEST_F(NavMeshObstacleScene, anObstacleThatIsNotFiniteIsRefusedOnceAndLeavesRoomForOthers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        Vec3 position;
        float radius;
        float height;
    } cases[] = {
        {"x not a number", Vec3(nan, 0, 5), 1.0f, 2.0f},
        // The node's transform turns it into not a number.
        {"x infinite", Vec3(infinity, 0, 5), 1.0f, 2.0f},
        {"z minus infinity", Vec3(5, 0, -infinity), 1.0f, 2.0f},
        {"radius not a number", Vec3(5, 0, 5), nan, 2.0f},
        {"radius infinite", Vec3(5, 0, 5), infinity, 2.0f},
        {"height not a number", Vec3(5, 0, 5), 1.0f, nan},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshObstacle* obstacle = NavMeshObstacle::create(c.radius, c.height);
        ::testing::internal::CaptureStdout();
        addNode(c.position, obstacle);
        step(200);
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(linesOf(log), 1) << log;
        EXPECT_NE(log.find("refused: its position, radius and height must be finite"), std::string::npos) << log;
        EXPECT_EQ(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);

        NavMeshObstacle* sound = NavMeshObstacle::create(1.0f, 2.0f);
        addNode(Vec3(8, 0, 8), sound);
        step(2);
        EXPECT_NE(sound->getObstacleId(), NavMeshObstacle::INVALID_ID);
        endScene();
    }
}
