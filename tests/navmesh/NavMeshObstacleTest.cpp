#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <DetourTileCache.h>

#include "2d/Scene.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/NavMeshFiles.h"
#include "support/NavMeshSceneFixture.h"
#include "support/ObstacleInvariants.h"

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

// With every obstacle of the tile cache in use, a moved one used to leave
// its place at once and find its old obstacle free only at the next update:
// for that update nothing stood. It leaves and takes its new place within
// the one update, and nothing else moves.
TEST_F(NavMeshObstacleScene, aMoveWithEveryObstacleInUseTakesItsNewPlaceInTheSameUpdate)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    std::vector<Node*> nodes;
    const std::vector<NavMeshObstacle*> obstacles = addObstacleGrid(mesh->getObstacles().size(), nodes);
    step(1);
    std::vector<kiln::testing::ObstacleCylinder> taken;
    for (size_t i = 0; i < obstacles.size(); ++i)
    {
        ASSERT_NE(obstacles[i]->getObstacleId(), NavMeshObstacle::INVALID_ID) << i;
        taken.push_back({nodes[i]->getPosition3D(), 0.3f, 1.0f});
    }
    NavMeshObstacle* moved = obstacles[0];
    const uint32_t old = moved->getObstacleId();
    nodes[0]->setPosition3D(Vec3(2.5f, 0, 12));
    ::testing::internal::CaptureStdout();
    step(1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(moved->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_NE(moved->getObstacleId(), old);
    EXPECT_EQ(mesh->getTileCache()->getObstacleByRef(old), nullptr);
    EXPECT_FLOAT_EQ(cylinderOf(mesh, moved)->cylinder.pos[2], 12.0f);
    const kiln::testing::ObstacleCylinder left = taken[0];
    taken[0].base = Vec3(2.5f, 0, 12);
    EXPECT_EQ(kiln::testing::obstacleFaults(mesh, taken, {left}), std::vector<std::string>());
}

// A radius grown past what the tile cache's grid serves (64 tiles of 9.6
// each way) reaches the tile cache as a move: it is refused with one line,
// the steps go on at once, and the obstacle stays whole where it stood with
// the radius it had, which the component shows again when it follows its
// obstacle, until a radius the mesh takes is given.
TEST_F(NavMeshObstacleScene, aRadiusGrownPastTheBoundLeavesTheObstacleAsItStood)
{
    const struct
    {
        uint32_t syncFlag;
        float radiusAfter;
    } cases[] = {
        {NavMeshObstacle::NODE_AND_NODE, 1.0f},
        {NavMeshObstacle::NODE_TO_OBSTACLE, 1e6f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.syncFlag);
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
        obstacle->setSyncFlag(c.syncFlag);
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
        EXPECT_NE(log.find("radius 1e+06, height 2 refused: its box 2e+06 wide crosses up to 208335 tile cache "
                           "tiles of 9.6, more than 64; it stays at (5, 0, 5), radius 1, height 2"),
                  std::string::npos)
            << log;
        ASSERT_EQ(obstacle->getObstacleId(), first);
        EXPECT_FLOAT_EQ(cylinderOf(mesh, obstacle)->cylinder.radius, 1.0f);
        EXPECT_EQ(obstacle->getRadius(), c.radiusAfter);
        EXPECT_EQ(kiln::testing::obstacleFaults(mesh, {{Vec3(5, 0, 5), 1.0f, 2.0f}}), std::vector<std::string>());

        obstacle->setRadius(1.5f);
        step(2);
        ASSERT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
        EXPECT_NE(obstacle->getObstacleId(), first);
        EXPECT_FLOAT_EQ(cylinderOf(mesh, obstacle)->cylinder.radius, 1.5f);
        endScene();
    }
}

// On tiles 2.4 wide a node moved 0.05 a frame: an obstacle of radius 2.5
// touches 9 tiles wherever it is and was refused with a line every frame;
// one of radius 1.3 touches 9 where it crosses two tile edges at once, and
// at each of those frames its old obstacle left, nothing stood there and a
// line was written. A refusal is said once for the radius and height given,
// and a refused move leaves the obstacle whole where it last stood, where
// the node, following it, is put back.
TEST_F(NavMeshObstacleScene, aMovingObstacleTheMeshRefusesSaysSoOnceAndStaysWhole)
{
    const struct
    {
        float radius;
        bool stands;
    } cases[] = {{2.5f, false}, {1.3f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.radius);
        kiln::testing::NavMeshFiles files(10, 10, 8);
        files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
        NavMesh* mesh = load(files);
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshObstacle* obstacle = NavMeshObstacle::create(c.radius, 2.0f);
        // Along the middle of a row of tiles, so that it always spans 3
        // rows, from a tile edge.
        auto place = [](int frame) { return Vec3(4.8f + 0.05f * frame, 0.0f, 6.0f); };
        std::string log;
        auto stepLogged = [&]() {
            ::testing::internal::CaptureStdout();
            step(1);
            log += ::testing::internal::GetCapturedStdout();
        };
        ::testing::internal::CaptureStdout();
        Node* node = addNode(place(0), obstacle);
        log += ::testing::internal::GetCapturedStdout();
        stepLogged();
        kiln::testing::ObstacleCylinder standing{place(0), c.radius, 2.0f};
        uint32_t id = obstacle->getObstacleId();
        int refusedMoves = 0;
        for (int frame = 1; frame <= 120; ++frame)
        {
            node->setPosition3D(place(frame));
            stepLogged();
            if (!c.stands)
            {
                EXPECT_EQ(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID) << frame;
                continue;
            }
            ASSERT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID) << frame;
            if (obstacle->getObstacleId() == id)
                ++refusedMoves;
            else
                standing.base = place(frame);
            id = obstacle->getObstacleId();
            EXPECT_EQ(node->getPosition3D(), standing.base) << frame;
            ASSERT_EQ(kiln::testing::obstacleFaults(mesh, {standing}), std::vector<std::string>()) << frame;
        }
        EXPECT_EQ(linesOf(log), 1) << log;
        EXPECT_NE(log.find("radius " + std::string(c.radius == 2.5f ? "2.5" : "1.3") +
                           ", height 2 refused: it touches more than 8 tile cache tiles"),
                  std::string::npos)
            << log;
        if (c.stands)
        {
            EXPECT_GT(refusedMoves, 5);
            EXPECT_LT(refusedMoves, 30);
        }
        endScene();
    }
}

// Found by the generated worlds: a move refused, then a new radius refused
// and taken back to the one the obstacle stands with, and then the first
// move again, said the first refusal a second time. A refusal is said once
// for each radius or height given; one the obstacle is put back to is not
// given anew.
TEST_F(NavMeshObstacleScene, aRefusalIsSaidOnceForEachValueGivenWhateverIsRefusedInBetween)
{
    kiln::testing::NavMeshFiles files(10, 10, 8);
    files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
    NavMesh* mesh = load(files);
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    // Over 2 x 2 tiles on their corner, over 3 x 3 on a tile's middle.
    const Vec3 corner(4.8f, 0, 4.8f);
    const Vec3 middle(6.0f, 0, 6.0f);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.3f, 2.0f);
    Node* node = addNode(corner, obstacle);
    step(1);
    const uint32_t id = obstacle->getObstacleId();
    ASSERT_NE(id, NavMeshObstacle::INVALID_ID);

    ::testing::internal::CaptureStdout();
    node->setPosition3D(middle);
    step(1);
    obstacle->setRadius(2.5f);
    step(1);
    node->setPosition3D(middle);
    step(1);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(linesOf(log), 2) << log;
    EXPECT_NE(log.find("at (6, 0, 6), radius 1.3, height 2 refused"), std::string::npos) << log;
    EXPECT_NE(log.find("at (4.8, 0, 4.8), radius 2.5, height 2 refused"), std::string::npos) << log;
    EXPECT_EQ(obstacle->getObstacleId(), id);
    EXPECT_EQ(node->getPosition3D(), corner);
    EXPECT_EQ(obstacle->getRadius(), 1.3f);
}

// An obstacle holding a value that is not a number never matched its own
// copy in the tile cache and was re-added at every step. With its box not
// a number it touched no tile, and Detour frees a dropped obstacle only
// once a tile rebuild has run: within 128 steps the tile cache's obstacles
// were used up and no other obstacle found room. An obstacle whose node
// stands at a place not finite is refused once, with one line however long
// it stays, and a sound obstacle still stands.
TEST_F(NavMeshObstacleScene, anObstacleThatIsNotFiniteIsRefusedOnceAndLeavesRoomForOthers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        Vec3 position;
    } cases[] = {
        {"x not a number", Vec3(nan, 0, 5)},
        // The node's transform turns it into not a number.
        {"x infinite", Vec3(infinity, 0, 5)},
        {"z minus infinity", Vec3(5, 0, -infinity)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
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

// A radius or height the tile cache cannot use went to it: a negative one
// was taken and stood for an obstacle that marked nothing, one not finite
// was refused only at the update, its obstacle gone from where it stood.
// Each is refused where it is given, with one line naming it and the value
// kept, and the obstacle stands whole with its last sound size, saying
// nothing more however long it stays.
TEST_F(NavMeshObstacleScene, aSizeTheTileCacheCannotUseIsRefusedWhereItIsGivenAndTheLastKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    enum Entry
    {
        CREATE,
        INIT_WITH,
        SET_RADIUS,
        SET_HEIGHT,
    };
    const char* const entryNames[] = {"create", "initWith", "setRadius", "setHeight"};
    const struct
    {
        Entry entry;
        float value;
        // What the obstacle keeps, and its line; empty when it takes the value.
        float radius;
        float height;
        const char* line;
    } cases[] = {
        {CREATE, -1.0f, 0.0f, 2.0f, "radius -1 refused, the obstacle keeps 0: a radius must be finite and at least 0"},
        {CREATE, nan, 0.0f, 2.0f, "radius nan refused, the obstacle keeps 0"},
        {INIT_WITH, infinity, 1.0f, 2.0f, "radius inf refused, the obstacle keeps 1"},
        {INIT_WITH, -1e-6f, 1.0f, 2.0f, "radius -1e-06 refused, the obstacle keeps 1"},
        {SET_RADIUS, -3.0f, 1.0f, 2.0f, "radius -3 refused, the obstacle keeps 1"},
        {SET_RADIUS, -infinity, 1.0f, 2.0f, "radius -inf refused, the obstacle keeps 1"},
        {SET_RADIUS, nan, 1.0f, 2.0f, "radius nan refused, the obstacle keeps 1"},
        {SET_HEIGHT, -3.0f, 1.0f, 2.0f, "height -3 refused, the obstacle keeps 2: a height must be finite and at least 0"},
        {SET_HEIGHT, nan, 1.0f, 2.0f, "height nan refused, the obstacle keeps 2"},
        {SET_HEIGHT, infinity, 1.0f, 2.0f, "height inf refused, the obstacle keeps 2"},
        // At the bounds: a disc, a point.
        {SET_HEIGHT, 0.0f, 1.0f, 0.0f, ""},
        {SET_RADIUS, 0.0f, 0.0f, 2.0f, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(entryNames[c.entry]) + ": " + c.line);
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        ::testing::internal::CaptureStdout();
        NavMeshObstacle* obstacle = NavMeshObstacle::create(c.entry == CREATE ? c.value : 1.0f, 2.0f);
        const Vec3 place(5, 0, 5);
        addNode(place, obstacle);
        step(2);
        std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
        const uint32_t id = obstacle->getObstacleId();

        ::testing::internal::CaptureStdout();
        switch (c.entry)
        {
        case CREATE: break;
        case INIT_WITH: EXPECT_FALSE(obstacle->initWith(c.value, 2.0f)); break;
        case SET_RADIUS: obstacle->setRadius(c.value); break;
        case SET_HEIGHT: obstacle->setHeight(c.value); break;
        }
        step(30);
        log += ::testing::internal::GetCapturedStdout();
        const bool refused = c.line[0] != 0;
        EXPECT_EQ(linesOf(log), refused ? 1 : 0) << log;
        if (refused)
        {
            EXPECT_NE(log.find(std::string("NavMeshObstacle: ") + c.line), std::string::npos) << log;
        }
        EXPECT_EQ(obstacle->getRadius(), c.radius);
        EXPECT_EQ(obstacle->getHeight(), c.height);
        ASSERT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
        // A refused value leaves the obstacle as it stood; one taken is a move.
        EXPECT_EQ(obstacle->getObstacleId() == id, refused || c.entry == CREATE);
        EXPECT_EQ(kiln::testing::obstacleFaults(mesh, {{place, c.radius, c.height}}), std::vector<std::string>());
        endScene();
    }
}
