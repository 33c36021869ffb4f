#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "2d/Scene.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshFileCheck.h"
#include "navmesh/NavMeshObstacle.h"
#include "navmesh/ObstacleGate.h"
#include "support/BoundedRun.h"
#include "support/NavMeshFiles.h"
#include "support/NavMeshSceneFixture.h"
#include "support/ObstacleInvariants.h"

using namespace kiln;
using kiln::testing::NavMeshFiles;

namespace {

// One flat tile of 42 x 42 cells of 0.3, its floor at height -1. Obstacles
// of radius 0.1 on cell centres take one cell each; a row of them two cells
// apart cuts the row of cells they stand on into runs, each of which Detour
// makes a region bordering the ones below and above the row.
class ObstacleGateScene : public kiln::testing::NavMeshSceneFixture
{
protected:
    static constexpr int kCells = 42;
    static constexpr float kCell = 0.3f;
    static constexpr float kFloor = -1.0f;
    static constexpr int kRowCells = 21;
    static constexpr float kSmallRadius = 0.1f;

    NavMesh* loadFloor()
    {
        const NavMeshFiles::Layer floor{kCells, kCells, std::vector<unsigned char>(kCells * kCells, 0),
                                        std::vector<unsigned char>(kCells * kCells, DT_TILECACHE_WALKABLE_AREA)};
        return loadBytes(NavMeshFiles::buildLayerBytes(floor));
    }

    static Vec3 cellCentre(int x, int z) { return Vec3((x + 0.5f) * kCell, kFloor, (z + 0.5f) * kCell); }

    // The i-th obstacle of the row, from the floor's left edge.
    static Vec3 rowPlace(int i) { return cellCentre(1 + 2 * i, kRowCells); }

    std::vector<NavMeshObstacle*> addRow(int count, std::vector<Node*>* nodes = nullptr)
    {
        std::vector<NavMeshObstacle*> row;
        for (int i = 0; i < count; ++i)
        {
            NavMeshObstacle* obstacle = NavMeshObstacle::create(kSmallRadius, 2.0f);
            Node* node = addNode(rowPlace(i), obstacle);
            if (nodes)
                nodes->push_back(node);
            row.push_back(obstacle);
        }
        return row;
    }

    // What Detour's rebuild would do wrong with each tile it would rebuild
    // now: every obstacle the tile cache holds, but those it is removing,
    // marked on the tiles it touched.
    static std::vector<std::string> faultsOfDetourRebuilds(NavMesh* mesh)
    {
        dtTileCache* tileCache = mesh->getTileCache();
        std::vector<std::string> faults;
        for (int i = 0; i < tileCache->getTileCount(); ++i)
        {
            const dtCompressedTile* tile = tileCache->getTile(i);
            if (!tile->header)
                continue;
            const dtCompressedTileRef ref = tileCache->getTileRef(tile);
            std::vector<const dtObstacleCylinder*> cylinders;
            for (int j = 0; j < tileCache->getObstacleCount(); ++j)
            {
                const dtTileCacheObstacle* ob = tileCache->getObstacle(j);
                const bool marked = ob->state == DT_OBSTACLE_PROCESSING || ob->state == DT_OBSTACLE_PROCESSED;
                if (marked && std::count(ob->touched, ob->touched + ob->ntouched, ref) > 0)
                    cylinders.push_back(&ob->cylinder);
            }
            const std::string fault = mesh->getObstacleGate()->tileFault(ref, cylinders);
            if (!fault.empty())
                faults.push_back(fault);
        }
        return faults;
    }

    static int obstaclesInTileCache(NavMesh* mesh)
    {
        int count = 0;
        for (int i = 0; i < mesh->getTileCache()->getObstacleCount(); ++i)
            count += mesh->getTileCache()->getObstacle(i)->state != DT_OBSTACLE_EMPTY;
        return count;
    }

    static int linesWith(const std::string& log, const std::string& text)
    {
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
};

} // namespace

// Fifteen obstacles in the row leave the regions below and above it 16
// neighbours each, as many as Detour keeps; each one more would give them
// one more.
TEST_F(ObstacleGateScene, aRowOfObstaclesStopsAtTheOneThatWouldOverrunARegion)
{
    const struct
    {
        int count;
        int standing;
    } cases[] = {{15, 15}, {16, 15}, {20, 15}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        NavMesh* mesh = loadFloor();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        ::testing::internal::CaptureStdout();
        const std::vector<NavMeshObstacle*> row = addRow(c.count);
        step(10);
        const std::string log = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(faultsOfDetourRebuilds(mesh), std::vector<std::string>());
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(row[i]->getObstacleId() != NavMeshObstacle::INVALID_ID, i < c.standing) << i;
        EXPECT_EQ(obstaclesInTileCache(mesh), c.standing);
        EXPECT_EQ(linesWith(log, "\n"), c.count - c.standing) << log;
        EXPECT_EQ(linesWith(log, "tile (0, 0, layer 0): a region of its layer borders 17 others, more than 16"),
                  c.count - c.standing)
            << log;

        // Straight across the row runs into the obstacle on the middle
        // column; the path steps round it.
        std::vector<Vec3> path;
        mesh->findPath(cellCentre(kRowCells, 10), cellCentre(kRowCells, 32), path);
        ASSERT_FALSE(path.empty());
        EXPECT_NEAR(path.back().z, cellCentre(kRowCells, 32).z, 1e-3f);
        for (const Vec3& point : path)
        {
            for (int i = 0; i < c.standing; ++i)
                EXPECT_GE(std::hypot(point.x - rowPlace(i).x, point.z - rowPlace(i).z), kSmallRadius);
        }
        endScene();
    }
}

// Detour looks up every tile slot under an obstacle's box, at the gate's
// check and again at the tile cache's update: on the floor's one tile of
// 12.6 a radius of 1e6 held a step for minutes. An obstacle whose box could
// cross more than 64 tiles each way is refused with one line before the
// tile cache sees it, whether it comes with its node or straight to the
// gate, and the step goes on at once; one just inside stands.
TEST_F(ObstacleGateScene, anObstacleWhoseBoxCrossesMoreThan64TilesEachWayIsRefused)
{
    const struct
    {
        float radius;
        const char* logged;
    } cases[] = {
        {navmeshfile::PLAUSIBLE_OBSTACLE_RADIUS, nullptr},
        {396.0f, nullptr},
        {397.0f,
         "radius 397, height 2 refused: its box 794 wide crosses up to 65 tile cache tiles of 12.6, more than 64"},
        {1e4f, "its box 20000 wide crosses up to 1589 tile cache tiles"},
        {1e6f, "its box 2e+06 wide crosses up to 158732 tile cache tiles"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.radius);
        NavMesh* mesh = loadFloor();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshObstacle* obstacle = NavMeshObstacle::create(c.radius, 2.0f);
        ::testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        addNode(cellCentre(20, 20), obstacle);
        step(10);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_LT(seconds, 5.0);
        EXPECT_EQ(obstacle->getObstacleId() == NavMeshObstacle::INVALID_ID, c.logged != nullptr);
        EXPECT_EQ(obstaclesInTileCache(mesh), c.logged ? 0 : 1);
        EXPECT_EQ(linesWith(log, "\n"), c.logged ? 1 : 0) << log;
        if (c.logged)
        {
            EXPECT_EQ(linesWith(log, c.logged), 1) << log;
        }

        const float place[3] = {1.0f, kFloor, 1.0f};
        dtObstacleRef ref = 0;
        ::testing::internal::CaptureStdout();
        const ObstacleGate::Outcome outcome = mesh->getObstacleGate()->add(place, c.radius, 2.0f, &ref);
        log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome, c.logged ? ObstacleGate::Outcome::REFUSED : ObstacleGate::Outcome::ADDED);
        EXPECT_EQ(linesWith(log, "\n"), c.logged ? 1 : 0) << log;
        endScene();
    }
}

// A refused obstacle is not offered again while it stays where it was
// refused, and its refusal is said once for the radius and height it was
// given. Moved to the floor's edge it stands: there it only shortens the
// rows it takes a cell of. Anywhere else on the floor it would split the
// region above or below the row, which already border 16 others: such a
// move is refused without a word and the obstacle stays where it stood,
// its node put back there, until a new height is given and refused again.
TEST_F(ObstacleGateScene, aRefusedObstacleIsOfferedAgainOnlyOnceItMovesAndSaysSoOnce)
{
    NavMesh* mesh = loadFloor();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    addRow(15);
    NavMeshObstacle* last = NavMeshObstacle::create(kSmallRadius, 2.0f);
    ::testing::internal::CaptureStdout();
    Node* node = addNode(rowPlace(15), last);
    step(30);
    EXPECT_EQ(linesWith(::testing::internal::GetCapturedStdout(), "refused"), 1);
    EXPECT_EQ(last->getObstacleId(), NavMeshObstacle::INVALID_ID);

    const struct
    {
        const char* name;
        Vec3 place;
        float height;
        bool stands;
        int lines;
    } moves[] = {
        {"to the floor's edge", cellCentre(0, 35), 2.0f, true, 0},
        {"along the edge", cellCentre(0, 38), 2.0f, true, 0},
        {"into the floor above the row", cellCentre(kRowCells, 35), 2.0f, false, 0},
        {"back onto the row", rowPlace(15), 2.0f, false, 0},
        {"a cell along the row, higher", cellCentre(1 + 2 * 15 + 1, kRowCells), 2.5f, false, 1},
        {"to the floor's edge again", cellCentre(0, 35), 2.5f, true, 0},
    };
    Vec3 stands = rowPlace(15);
    for (const auto& move : moves)
    {
        SCOPED_TRACE(move.name);
        const uint32_t id = last->getObstacleId();
        ::testing::internal::CaptureStdout();
        node->setPosition3D(move.place);
        last->setHeight(move.height);
        step(10);
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(linesWith(log, "\n"), move.lines) << log;
        if (move.stands)
            stands = move.place;
        EXPECT_EQ(last->getObstacleId() != id, move.stands);
        EXPECT_EQ(node->getPosition3D(), stands);
        const dtTileCacheObstacle* ob = mesh->getTileCache()->getObstacleByRef(last->getObstacleId());
        ASSERT_NE(ob, nullptr);
        EXPECT_EQ(Vec3(ob->cylinder.pos[0], ob->cylinder.pos[1], ob->cylinder.pos[2]), stands);
        EXPECT_EQ(obstaclesInTileCache(mesh), 16);
        EXPECT_EQ(faultsOfDetourRebuilds(mesh), std::vector<std::string>());
    }
}

// A sound tile of two flat 4 x 4-cell layers 1.5 apart, every cell
// connected to its neighbours and a portal outward at the tile's borders.
// Obstacles of one cell each, holing the lower layer as in
// backward-portal-layers.bin, make the tile cache's rebuild mark an edge on
// its +z side as a portal facing -z, which Detour joins to the upper layer's
// +z portal: the crowd's update of an agent walking there never returned.
// The obstacle that would make that tile is refused with one line; the
// others stand, and the update ends.
TEST_F(ObstacleGateScene, anObstacleThatWouldTurnAPortalBackIntoItsTileIsRefused)
{
    const int side = 4;
    std::vector<unsigned char> connections(side * side, 0);
    for (int z = 0; z < side; ++z)
    {
        for (int x = 0; x < side; ++x)
        {
            // Directions -x, +z, +x, -z; a portal is the bit four up.
            const bool inside[4] = {x > 0, z < side - 1, x < side - 1, z > 0};
            for (int dir = 0; dir < 4; ++dir)
                connections[x + z * side] |= static_cast<unsigned char>(inside[dir] ? 1 << dir : 0x10 << dir);
        }
    }
    NavMeshFiles::Layer lower{side, side, std::vector<unsigned char>(side * side, 0),
                              std::vector<unsigned char>(side * side, DT_TILECACHE_WALKABLE_AREA), connections};
    NavMeshFiles::Layer upper = lower;
    upper.floor = kFloor + 1.5f;
    ::testing::internal::CaptureStdout();
    NavMesh* mesh = loadBytes(NavMeshFiles::buildLayersBytes({lower, upper}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);

    const int holes[][2] = {{1, 0}, {1, 1}, {3, 1}, {3, 2}, {1, 3}};
    std::vector<NavMeshObstacle*> obstacles;
    ::testing::internal::CaptureStdout();
    for (const auto& hole : holes)
    {
        obstacles.push_back(NavMeshObstacle::create(kSmallRadius, 1.0f));
        addNode(cellCentre(hole[0], hole[1]), obstacles.back());
    }
    step(2);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(linesWith(log, "\n"), 1) << log;
    EXPECT_EQ(linesWith(log, "refused: with it tile (0, 0, layer 0): its polygon 1 has an edge marked as a portal "
                             "facing -z that is not its -z side"),
              1)
        << log;
    EXPECT_EQ(std::count_if(obstacles.begin(), obstacles.end(),
                            [](NavMeshObstacle* o) { return o->getObstacleId() == NavMeshObstacle::INVALID_ID; }),
              1);
    EXPECT_EQ(faultsOfDetourRebuilds(mesh), std::vector<std::string>());

    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    addNode(cellCentre(0, 0), agent);
    agent->move(cellCentre(1, 3));
    const auto outcome = kiln::testing::BoundedRun::run(
        [this] {
            step(30);
            return true;
        },
        10.0);
    EXPECT_EQ(outcome, kiln::testing::BoundedRun::Outcome::PASSED) << kiln::testing::BoundedRun::describe(outcome);
}

namespace {

// The row of 20 under a disk that covers all of it: with the disk the row
// adds nothing to the floor's regions, without it the row overruns.
class ObstacleGateUnderADisk : public ObstacleGateScene
{
protected:
    void SetUp() override
    {
        mesh = loadFloor();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshObstacle* disk = NavMeshObstacle::create(kCells * kCell / 2 + 0.2f, 2.0f);
        diskNode = addNode(Vec3(kCells * kCell / 2, kFloor, rowPlace(0).z), disk);
        row = addRow(20, &rowNodes);
        step(10);
        ASSERT_NE(disk->getObstacleId(), NavMeshObstacle::INVALID_ID);
        ASSERT_EQ(obstaclesInTileCache(mesh), 21);

        ::testing::internal::CaptureStdout();
        diskNode->removeFromParent();
        step(10);
        removalLog = ::testing::internal::GetCapturedStdout();
    }

    NavMesh* mesh = nullptr;
    Node* diskNode = nullptr;
    std::vector<NavMeshObstacle*> row;
    std::vector<Node*> rowNodes;
    std::string removalLog;
};

} // namespace

TEST_F(ObstacleGateUnderADisk, removingTheDiskIsPutOffUntilTheRowHasThinned)
{
    EXPECT_EQ(linesWith(removalLog, "\n"), 1) << removalLog;
    EXPECT_EQ(linesWith(removalLog, "kept until it can go: without it tile (0, 0, layer 0): a region of its layer "
                                    "borders 21 others, more than 16"),
              1)
        << removalLog;
    EXPECT_EQ(obstaclesInTileCache(mesh), 21);
    EXPECT_EQ(faultsOfDetourRebuilds(mesh), std::vector<std::string>());

    // Four fewer in the row are not yet enough, five are; nothing more is
    // logged on the way.
    ::testing::internal::CaptureStdout();
    const struct
    {
        int removed;
        int inTileCache;
    } thinnings[] = {{4, 17}, {5, 15}};
    int removed = 0;
    for (const auto& thinning : thinnings)
    {
        SCOPED_TRACE(thinning.removed);
        for (; removed < thinning.removed; ++removed)
            rowNodes[removed]->removeFromParent();
        step(10);
        EXPECT_EQ(obstaclesInTileCache(mesh), thinning.inTileCache);
        EXPECT_EQ(faultsOfDetourRebuilds(mesh), std::vector<std::string>());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(ObstacleGateUnderADisk, aMeshGoingWithAKeptDiskTakesItAlong)
{
    ASSERT_EQ(obstaclesInTileCache(mesh), 21);
    // The mesh is freed here, under the leak checker of the sanitizer build.
    scene->setNavMesh(nullptr);
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    for (const NavMeshObstacle* obstacle : row)
        EXPECT_EQ(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    step(1);
}

// The tile cache takes 64 requests between two of its updates; removals
// past that wait for room instead of leaving their obstacles standing.
TEST_F(ObstacleGateScene, removalsBeyondTheTileCachesRequestRoomAreNotLost)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    std::vector<Node*> nodes;
    addObstacleGrid(100, nodes);
    step(20);
    ASSERT_EQ(obstaclesInTileCache(mesh), 100);

    for (Node* node : nodes)
        node->removeFromParent();
    step(20);
    EXPECT_EQ(obstaclesInTileCache(mesh), 0);
}

// The tile cache frees an obstacle it removes only once it rebuilds a tile,
// and one off the mesh touches none: each move of an obstacle wandering
// off the mesh kept one of the tile cache's 128 obstacles, and once all
// were kept it stood nowhere and no other obstacle found room. One off the
// mesh marks nothing and holds none of them.
TEST_F(ObstacleGateScene, anObstacleMovingOffTheMeshUsesNoneOfTheTileCachesObstacles)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshObstacle* wandering = NavMeshObstacle::create(0.5f, 2.0f);
    Node* node = addNode(Vec3(30, 0, 30), wandering);
    ::testing::internal::CaptureStdout();
    int lostAtMove = -1;
    for (int i = 0; i < 300 && lostAtMove < 0; ++i)
    {
        node->setPosition3D(Vec3(30 + 0.1f * i, 0, 30));
        step(1);
        if (wandering->getObstacleId() == NavMeshObstacle::INVALID_ID)
            lostAtMove = i;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lostAtMove, -1);
    EXPECT_EQ(obstaclesInTileCache(mesh), 0);

    NavMeshObstacle* onTheMesh = NavMeshObstacle::create(1.0f, 2.0f);
    addNode(Vec3(5, 0, 5), onTheMesh);
    step(1);
    EXPECT_NE(onTheMesh->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_EQ(obstaclesInTileCache(mesh), 1);
    EXPECT_EQ(kiln::testing::obstacleFaults(mesh, {{Vec3(5, 0, 5), 1.0f, 2.0f}}), std::vector<std::string>());
}

// With every obstacle of the tile cache taken by requests it has not yet
// taken (one of them an obstacle that came and went), a move of another
// needs room that only taking them frees: the gate took them first, ahead
// of the crowd's step, building the moved one where it no longer was, and
// an idle agent standing there was stopped off the floor by an obstacle the
// game had already moved away. The move is made within the add instead.
TEST_F(ObstacleGateScene, anObstacleMovedBeforeItsAddIsTakenIsNeverBuiltWhereItWas)
{
    NavMeshFiles files = planeFiles(2);
    files.setMaxObstacles(3);
    NavMesh* mesh = load(files);
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    const Vec3 stands(3.0f, 0.0f, 3.0f);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    Node* agentNode = addNode(stands, agent);
    step(2);
    ASSERT_EQ(agent->getState(), DT_CROWDAGENT_STATE_WALKING);
    const Vec3 before = agentNode->getPosition3D();

    addNode(Vec3(10.0f, 0.0f, 3.0f), NavMeshObstacle::create(0.5f, 2.0f))->removeFromParent();
    NavMeshObstacle* moved = NavMeshObstacle::create(1.5f, 2.0f);
    Node* movedNode = addNode(stands, moved);
    addNode(Vec3(10.0f, 0.0f, 10.0f), NavMeshObstacle::create(0.5f, 2.0f));
    const Vec3 away(12.0f, 0.0f, 3.0f);
    movedNode->setPosition3D(away);
    step(1);

    EXPECT_EQ(agent->getState(), DT_CROWDAGENT_STATE_WALKING);
    EXPECT_LT(agentNode->getPosition3D().distance(before), 0.01f);
    EXPECT_EQ(kiln::testing::obstacleFaults(mesh, {{away, 1.5f, 2.0f}, {Vec3(10.0f, 0.0f, 10.0f), 0.5f, 2.0f}}),
              std::vector<std::string>());
}

// Across a plane of 3 x 3 tiles the obstacle touches every tile in turn,
// more than the gate keeps layers for: each move is checked on the tiles it
// touches and the obstacle keeps up with its node.
TEST_F(ObstacleGateScene, anObstacleMovesAcrossMoreTilesThanTheGateCaches)
{
    NavMesh* mesh = load(planeFiles(3));
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(0.6f, 2.0f);
    Node* node = addNode(Vec3(1, 0, 1), obstacle);
    ::testing::internal::CaptureStdout();
    // Along the middle of each row of tiles, the second one backwards.
    for (int row = 0; row < 3; ++row)
    {
        for (int i = 1; i < 56; ++i)
        {
            const Vec3 place(row % 2 ? 28.0f - i * 0.5f : i * 0.5f, 0, 4.8f + row * 9.6f);
            node->setPosition3D(place);
            step(1);
            const dtTileCacheObstacle* ob = mesh->getTileCache()->getObstacleByRef(obstacle->getObstacleId());
            ASSERT_NE(ob, nullptr) << place.x << ", " << place.z;
            EXPECT_EQ(Vec3(ob->cylinder.pos[0], ob->cylinder.pos[1], ob->cylinder.pos[2]), place);
        }
    }
    step(20);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(obstaclesInTileCache(mesh), 1);
    EXPECT_EQ(faultsOfDetourRebuilds(mesh), std::vector<std::string>());
}

namespace {

// Sample points of the mesh, a quarter apart, within a radius of a centre.
class ObstacleGateSamples : public ObstacleGateScene
{
protected:
    // Obstacle edges are traced on cells of 0.3 and simplified by up to 1.3
    // cells: points this far inside an obstacle's radius lie in its hole.
    static constexpr float kEdgeSlack = 0.5f;

    struct Samples
    {
        int walkable = 0;
        int count = 0;
    };

    static Samples samplesWithin(NavMesh* mesh, const Vec3& centre, float radius)
    {
        const float step = 0.25f;
        const int across = static_cast<int>(radius / step);
        const float halfExtents[3] = {0.1f, 2.0f, 0.1f};
        dtQueryFilter filter;
        Samples samples;
        for (int i = -across; i <= across; ++i)
        {
            for (int j = -across; j <= across; ++j)
            {
                if (std::hypot(i * step, j * step) > radius)
                    continue;
                const float point[3] = {centre.x + i * step, 0.0f, centre.z + j * step};
                dtPolyRef ref = 0;
                float nearest[3];
                bool over = false;
                mesh->getNavMeshQuery()->findNearestPoly(point, halfExtents, &filter, &ref, nearest, &over);
                samples.walkable += ref != 0 && over;
                ++samples.count;
            }
        }
        return samples;
    }

    // A 6 x 6 plane of tiles of 8 cells, 2.4 wide.
    static NavMeshFiles smallTiles()
    {
        NavMeshFiles files(6, 6, 8);
        files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
        return files;
    }
};

} // namespace

// The tile cache marks one obstacle on at most 8 tiles and silently leaves
// it out of the rest: one over 3 x 3 tiles stood open on one of them, one
// over 4 x 4 on half its area, and agents walked through. Such an obstacle
// is refused with one line however long it stays; one over 2 x 2 tiles
// stands and the path goes round it.
TEST_F(ObstacleGateSamples, anObstacleOverMoreTilesThanTheTileCacheMarksIsRefused)
{
    const struct
    {
        const char* name;
        Vec3 centre;
        float radius;
        const char* logged;
    } cases[] = {
        {"2 x 2 tiles", Vec3(4.8f, 0, 4.8f), 1.0f, nullptr},
        {"3 x 3 tiles", Vec3(3.6f, 0, 3.6f), 2.5f,
         "radius 2.5, height 2 refused: it touches more than 8 tile cache tiles, the most it is marked on"},
        {"4 x 4 tiles", Vec3(4.8f, 0, 4.8f), 3.5f,
         "radius 3.5, height 2 refused: it touches more than 8 tile cache tiles, the most it is marked on"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavMesh* mesh = load(smallTiles());
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshObstacle* obstacle = NavMeshObstacle::create(c.radius, 2.0f);
        ::testing::internal::CaptureStdout();
        addNode(c.centre, obstacle);
        step(30);
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(linesWith(log, "\n"), c.logged ? 1 : 0) << log;
        if (c.logged)
        {
            EXPECT_EQ(linesWith(log, c.logged), 1) << log;
        }
        EXPECT_EQ(obstacle->getObstacleId() == NavMeshObstacle::INVALID_ID, c.logged != nullptr);
        EXPECT_EQ(obstaclesInTileCache(mesh), c.logged ? 0 : 1);

        const Samples inside = samplesWithin(mesh, c.centre, c.radius - kEdgeSlack);
        EXPECT_GT(inside.count, 10);
        EXPECT_EQ(inside.walkable, c.logged ? inside.count : 0);
        if (!c.logged)
        {
            std::vector<Vec3> path;
            const Vec3 start(c.centre.x, 0, c.centre.z - c.radius - 1.0f);
            const Vec3 end(c.centre.x, 0, c.centre.z + c.radius + 1.0f);
            mesh->findPath(start, end, path);
            ASSERT_FALSE(path.empty());
            EXPECT_NEAR(path.back().z, end.z, 1e-3f);
            for (const Vec3& point : path)
                EXPECT_GE(std::hypot(point.x - c.centre.x, point.z - c.centre.z), c.radius - kEdgeSlack);
        }
        endScene();
    }
}

// The tile cache counts an obstacle's top and bottom in cells of height
// (0.2) as an int: past 2^31 cells it marked nothing and the obstacle
// stood open. Held to the layers it touches it blocks whatever its height
// or depth, while its node and component keep the values given and it is
// not re-added at any later step.
TEST_F(ObstacleGateSamples, anObstacleReachingFarAboveOrBelowItsLayersBlocks)
{
    const struct
    {
        const char* name;
        float y;
        float height;
        uint32_t syncFlag;
    } cases[] = {
        {"4.4e8 high", 0.0f, 4.4e8f, NavMeshObstacle::NODE_AND_NODE},
        {"1e9 high", 0.0f, 1e9f, NavMeshObstacle::NODE_AND_NODE},
        {"1e9 high, following its node only", 0.0f, 1e9f, NavMeshObstacle::NODE_TO_OBSTACLE},
        {"3e38 high", 0.0f, 3e38f, NavMeshObstacle::NODE_AND_NODE},
        // To 32 above the floor.
        {"from 4.4e8 below", -4.4e8f, 4.4e8f + 32.0f, NavMeshObstacle::NODE_AND_NODE},
        {"from 1e9 below to 1e9 above", -1e9f, 2e9f, NavMeshObstacle::NODE_AND_NODE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshObstacle* obstacle = NavMeshObstacle::create(1.5f, c.height);
        obstacle->setSyncFlag(c.syncFlag);
        const Vec3 place(5.0f, c.y, 5.0f);
        ::testing::internal::CaptureStdout();
        Node* node = addNode(place, obstacle);
        step(2);
        const uint32_t id = obstacle->getObstacleId();
        step(30);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        ASSERT_NE(id, NavMeshObstacle::INVALID_ID);
        EXPECT_EQ(obstacle->getObstacleId(), id);
        EXPECT_EQ(obstacle->getHeight(), c.height);
        EXPECT_EQ(node->getPosition3D(), place);

        const Samples inside = samplesWithin(mesh, Vec3(place.x, 0, place.z), 1.5f - kEdgeSlack);
        EXPECT_GT(inside.count, 10);
        EXPECT_EQ(inside.walkable, 0);
        endScene();
    }
}

namespace {

// A plane of 10 x 10 tiles of 8 cells, 2.4 wide, and obstacles of radius
// 1.1 on every other tile corner each way: each one over 2 x 2 tiles of its
// own, 4 tiles an obstacle.
class ObstacleGateCorners : public ObstacleGateSamples
{
protected:
    static constexpr int kCorners = 25;
    static constexpr float kCornerRadius = 1.1f;

    void startCorners()
    {
        NavMeshFiles files(10, 10, 8);
        files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
        mesh = load(files);
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
    }

    static Vec3 corner(int i) { return Vec3(2.4f * (1 + 2 * (i % 5)), 0.0f, 2.4f * (1 + 2 * (i / 5))); }

    static kiln::testing::ObstacleCylinder cylinderAt(int i) { return {corner(i), kCornerRadius, 2.0f}; }

    Node* addCornerObstacle(int i) { return addNode(corner(i), NavMeshObstacle::create(kCornerRadius, 2.0f)); }

    // The corners, of the first count, whose ground is walkable somewhere
    // well inside the obstacle's radius.
    std::vector<int> openCorners(int count) const
    {
        std::vector<int> open;
        for (int i = 0; i < count; ++i)
        {
            if (samplesWithin(mesh, corner(i), kCornerRadius - kEdgeSlack).walkable > 0)
                open.push_back(i);
        }
        return open;
    }

    NavMesh* mesh = nullptr;
};

} // namespace

// The tile cache takes one update's requests together and lists at most 64
// tiles to rebuild: the obstacles past the sixteenth were marked done with
// their tiles never rebuilt, and stood open however long the mesh ran. Each
// obstacle added stands whole on its tiles after the update it was added in,
// whatever else that update takes.
TEST_F(ObstacleGateCorners, obstaclesAddedManyInOneUpdateAllStandWhole)
{
    const int counts[] = {16, 17, 25};
    for (int count : counts)
    {
        SCOPED_TRACE(count);
        startCorners();
        std::vector<kiln::testing::ObstacleCylinder> taken;
        for (int i = 0; i < count; ++i)
        {
            addCornerObstacle(i);
            taken.push_back(cylinderAt(i));
        }
        for (int frames : {1, 120})
        {
            SCOPED_TRACE(frames);
            ::testing::internal::CaptureStdout();
            step(frames);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(kiln::testing::obstacleFaults(mesh, taken), std::vector<std::string>());
            EXPECT_EQ(openCorners(count), std::vector<int>());
        }
        endScene();
    }
}

// Removed together, 25 obstacles left the tiles past the first 64 never
// rebuilt: 9 places kept no ground. A removed obstacle leaves nothing after
// the update it was removed in.
TEST_F(ObstacleGateCorners, obstaclesRemovedManyInOneUpdateLeaveNothing)
{
    startCorners();
    std::vector<Node*> nodes;
    std::vector<kiln::testing::ObstacleCylinder> removed;
    for (int i = 0; i < kCorners; ++i)
    {
        nodes.push_back(addCornerObstacle(i));
        removed.push_back(cylinderAt(i));
        step(1);
    }
    step(120);
    ASSERT_EQ(kiln::testing::obstacleFaults(mesh, removed), std::vector<std::string>());

    for (Node* node : nodes)
        node->removeFromParent();
    for (int frames : {1, 120})
    {
        SCOPED_TRACE(frames);
        ::testing::internal::CaptureStdout();
        step(frames);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(kiln::testing::obstacleFaults(mesh, {}, removed), std::vector<std::string>());
        for (int i = 0; i < kCorners; ++i)
        {
            const Samples ground = samplesWithin(mesh, corner(i), kCornerRadius);
            EXPECT_EQ(ground.walkable, ground.count) << i;
        }
    }
}
