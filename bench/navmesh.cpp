// Milliseconds per 1/60 s navigation update for 128 agents crossing a
// 4 x 4-tile mesh and per long findPath across it; microseconds per move of
// an obstacle through the obstacle gate (its removal and its add checked as
// one) beside the tile cache's rebuilds that the move causes; milliseconds
// for an update that takes 25 obstacles over 100 small tiles, and for the
// one that takes them away; milliseconds
// per update for 128 agents on a mesh for tiny agents whose searches cross
// as many of the crowd's cells as an agent may; microseconds to clear the
// crowd's neighbour grid and file 128 default agents in it, at the room
// Detour gives it and at the room the engine makes. The meshes are built at
// start with the test fixture builder and written to a scratch folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <DetourProximityGrid.h>
#include <DetourTileCache.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshObstacle.h"
#include "navmesh/ObstacleGate.h"
#include "support/NavMeshFiles.h"

using namespace kiln;

namespace {

constexpr int kAgents = 128;
constexpr int kTiles = 4;
constexpr int kWarmUpSteps = 30;
constexpr int kTimedSteps = 600;
constexpr int kPaths = 200;
constexpr int kObstacleMoves = 2000;
constexpr float kStep = 1.0f / 60.0f;

// The mesh for tiny agents: the fixture's at a twelfth of its scale (cells
// of 0.025, 3.2 m across), its header's walkable radius 0.0002, so the
// crowd's cells are 0.0006 wide and an agent's searches at the bound reach
// 9 mm: agents 0.19 m apart walk every cell of them, as agents with no
// neighbour in reach do.
constexpr float kTinyScale = 1.0f / 12.0f;
constexpr float kTinyWalkableRadius = 0.0002f;
constexpr int kTinyTimedSteps = 120;

template <typename Work>
double millisecondsPer(int count, Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        work(i);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count() / count;
}

// A running scene with the mesh, or null; the scene is retained.
Scene* startScene(NavMesh* mesh)
{
    Scene* scene = mesh ? Scene::create() : nullptr;
    if (!scene)
        return nullptr;
    scene->retain();
    scene->setNavMesh(mesh);
    scene->onEnter();
    return scene;
}

void endScene(Scene* scene)
{
    scene->onExit();
    scene->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// Milliseconds per update for kAgents agents on the mesh for tiny agents,
// in 8 rows of 16, each sent to the point mirrored through the middle.
// Each one's neighbour search crosses cellsAcross of the crowd's cells each
// way, and its radius covers radiusCellsAcross of them (2: the 2 x 2 cells
// Detour's own grid plans for); -1 when the mesh cannot be made. The
// crowd's cell size goes to cell.
double tinyCrowdUpdate(const std::string& dir, int cellsAcross, int radiusCellsAcross, float* cell)
{
    kiln::testing::NavMeshFiles files(kTiles, kTiles);
    files.setScale(kTinyScale);
    const float size = files.getWorldWidth();
    files.addRect({0.0f, 0.0f, size, size});
    files.setHeaderWalkableRadius(kTinyWalkableRadius);
    const std::vector<unsigned char> bytes = files.buildNavMeshBytes();
    if (bytes.empty())
        return -1.0;
    const std::string navPath = dir + "/tiny-nav.bin";
    const std::string geomPath = dir + "/tiny-geom.obj";
    const std::string geom = files.buildGeomText();
    if (!files.writeFile(navPath, bytes) ||
        !files.writeFile(geomPath, std::vector<unsigned char>(geom.begin(), geom.end())))
        return -1.0;
    NavMesh* mesh = NavMesh::create(navPath, geomPath);
    Scene* scene = startScene(mesh);
    std::remove(navPath.c_str());
    std::remove(geomPath.c_str());
    if (!scene)
        return -1.0;

    // The crowd finds an agent's polygon within 1.5 walkable radii of its
    // height: agents and targets stand on the floor as built.
    const float middle[3] = {size / 2, 0.0f, size / 2};
    dtPolyRef floorRef = 0;
    float floor[3] = {0.0f, 0.0f, 0.0f};
    mesh->getNavMeshQuery()->findNearestPoly(middle, NavMesh::PATH_QUERY_HALF_EXTENTS, mesh->getCrowd()->getFilter(0),
                                             &floorRef, floor);
    *cell = mesh->getCrowd()->getGrid()->getCellSize();
    // A box of twice this crosses cellsAcross cells wherever it lies.
    const float reach = 0.5f * (cellsAcross - 2) * *cell;
    NavMeshAgentParam param;
    // A box one cell wide covers at most 2 x 2.
    param.radius = radiusCellsAcross > 2 ? 0.5f * (radiusCellsAcross - 2) * *cell : 0.5f * *cell;
    param.height *= kTinyScale;
    param.maxAcceleration *= kTinyScale;
    param.maxSpeed *= kTinyScale;
    param.collisionQueryRange = reach;
    param.pathOptimizationRange *= kTinyScale;
    for (int i = 0; i < kAgents; ++i)
    {
        const float x = 0.1f + (i % 16) * 0.19f;
        const float z = 0.2f + (i / 16) * 0.38f;
        NavMeshAgent* agent = NavMeshAgent::create(param);
        Node* node = Node::create();
        node->setPosition3D(Vec3(x, floor[1], z));
        node->addComponent(agent);
        scene->addChild(node);
        agent->move(Vec3(size - x, floor[1], size - z));
    }
    for (int i = 0; i < kWarmUpSteps; ++i)
        scene->stepPhysicsAndNavigation(kStep);
    const double update =
        millisecondsPer(kTinyTimedSteps, [scene](int) { scene->stepPhysicsAndNavigation(kStep); });
    endScene(scene);
    return update;
}

// Microseconds to clear a grid of the crowd's cells on the default mesh
// (1.8) with room for filings and file kAgents agents of radius 0.6 as the
// crowd does each update, in the 8 rows of 16 of the crowd benchmark; -1
// when the grid cannot be made.
double gridFiling(int filings)
{
    dtProximityGrid* grid = dtAllocProximityGrid();
    if (!grid || !grid->init(filings, 1.8f))
    {
        dtFreeProximityGrid(grid);
        return -1.0;
    }
    const float radius = 0.6f;
    const double perFill = millisecondsPer(20000, [grid, radius](int) {
        grid->clear();
        for (int i = 0; i < kAgents; ++i)
        {
            const float x = 1.5f + (i % 16) * 2.2f;
            const float z = 1.5f + (i / 16) * 4.4f;
            grid->addItem(static_cast<unsigned short>(i), x - radius, z - radius, x + radius, z + radius);
        }
    });
    dtFreeProximityGrid(grid);
    return perFill * 1000.0;
}

// Milliseconds for the update that takes kCorners obstacles of radius 1.1
// on every other tile corner of a 10 x 10 plane of tiles 2.4 wide, each over
// 2 x 2 tiles of its own (100 tiles, two passes of the tile cache), and for
// the update that takes them all away; false when the mesh cannot be made.
bool cornerUpdates(const std::string& dir, double* adding, double* removing)
{
    constexpr int kCorners = 25;
    constexpr int kRounds = 20;
    kiln::testing::NavMeshFiles files(10, 10, 8);
    files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
    const std::string cornerDir = dir + "/corners";
    std::string navPath;
    std::string geomPath;
    if (mkdir(cornerDir.c_str(), 0700) != 0 || !files.write(cornerDir, &navPath, &geomPath))
        return false;
    Scene* scene = startScene(NavMesh::create(navPath, geomPath));
    std::remove(navPath.c_str());
    std::remove(geomPath.c_str());
    rmdir(cornerDir.c_str());
    if (!scene)
        return false;
    *adding = 0.0;
    *removing = 0.0;
    for (int round = 0; round < kRounds; ++round)
    {
        std::vector<Node*> nodes;
        for (int i = 0; i < kCorners; ++i)
        {
            Node* node = Node::create();
            node->setPosition3D(Vec3(2.4f * (1 + 2 * (i % 5)), 0.0f, 2.4f * (1 + 2 * (i / 5))));
            node->addComponent(NavMeshObstacle::create(1.1f, 2.0f));
            nodes.push_back(node);
        }
        *adding += millisecondsPer(1, [&](int) {
            for (Node* node : nodes)
                scene->addChild(node);
            scene->stepPhysicsAndNavigation(kStep);
        });
        *removing += millisecondsPer(1, [&](int) {
            for (Node* node : nodes)
                node->removeFromParent();
            scene->stepPhysicsAndNavigation(kStep);
        });
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    *adding /= kRounds;
    *removing /= kRounds;
    endScene(scene);
    return true;
}

} // namespace

int main()
{
    char dirTemplate[] = "/tmp/kiln-bench-navmesh-XXXXXX";
    if (!mkdtemp(dirTemplate))
    {
        std::fprintf(stderr, "navmesh: cannot make a scratch folder\n");
        return 1;
    }
    const std::string dir = dirTemplate;
    kiln::testing::NavMeshFiles files(kTiles, kTiles);
    const float size = files.getWorldWidth();
    files.addRect({0.0f, 0.0f, size, size});
    std::string navPath;
    std::string geomPath;
    if (!files.write(dir, &navPath, &geomPath))
    {
        std::fprintf(stderr, "navmesh: cannot build the mesh files in %s\n", dir.c_str());
        return 1;
    }

    NavMesh* mesh = NavMesh::create(navPath, geomPath);
    Scene* scene = startScene(mesh);
    if (!scene)
    {
        std::fprintf(stderr, "navmesh: cannot load %s\n", navPath.c_str());
        return 1;
    }

    // Two facing columns of agents, each sent to the other side.
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < kAgents; ++i)
    {
        const bool west = i % 2 == 0;
        const float z = 1.5f + (i / 2) * ((size - 3.0f) / (kAgents / 2));
        NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
        Node* node = Node::create();
        node->setPosition3D(Vec3(west ? 1.5f : size - 1.5f, 0.0f, z));
        node->addComponent(agent);
        scene->addChild(node);
        agent->move(Vec3(west ? size - 1.5f : 1.5f, 0.0f, size - z));
        agents.push_back(agent);
    }

    for (int i = 0; i < kWarmUpSteps; ++i)
        scene->stepPhysicsAndNavigation(kStep);
    const double update = millisecondsPer(kTimedSteps, [scene](int) { scene->stepPhysicsAndNavigation(kStep); });

    size_t points = 0;
    const double path = millisecondsPer(kPaths, [&](int i) {
        std::vector<Vec3> out;
        const float t = 1.0f + (i % 10) * 0.1f;
        mesh->findPath(Vec3(t, 0, t), Vec3(size - t, 0, size - t * 2), out);
        points += out.size();
    });

    // An obstacle of an agent's size stepping 0.1 along the diagonal, over
    // tile corners too (up to four tiles a request); the tile cache catches
    // up between moves, timed apart.
    ObstacleGate* gate = mesh->getObstacleGate();
    float obstaclePos[3] = {1.5f, 0.0f, 1.5f};
    dtObstacleRef obstacle = 0;
    gate->add(obstaclePos, 0.6f, 2.0f, &obstacle);
    gate->update(kStep);
    double moveTotal = 0.0;
    double rebuildTotal = 0.0;
    for (int i = 0; i < kObstacleMoves; ++i)
    {
        obstaclePos[0] = obstaclePos[2] = 1.5f + (i % 350) * 0.1f;
        moveTotal += millisecondsPer(1, [&](int) { gate->move(obstacle, obstaclePos, 0.6f, 2.0f, &obstacle); });
        rebuildTotal += millisecondsPer(1, [&](int) { gate->update(kStep); });
    }

    std::printf("navmesh: %d agents on %dx%d tiles: %.3f ms per update; findPath across %.1f m: %.3f ms "
                "(%.0f points); obstacle move: %.1f us, rebuilding its tiles %.1f us\n",
                kAgents, kTiles, kTiles, update, size, path, static_cast<double>(points) / kPaths,
                moveTotal * 1000.0 / kObstacleMoves, rebuildTotal * 1000.0 / kObstacleMoves);

    endScene(scene);

    double adding = 0.0;
    double removing = 0.0;
    if (!cornerUpdates(dir, &adding, &removing))
    {
        std::fprintf(stderr, "navmesh: cannot make the mesh of small tiles in %s\n", dir.c_str());
        return 1;
    }
    std::printf("navmesh: 25 obstacles over 2 x 2 tiles of 2.4 each: %.3f ms for the update that takes them, "
                "%.3f ms for the one that takes them away\n",
                adding, removing);

    // A default agent on a mesh for it crosses 10 cells each way.
    const int bound = NavMeshAgent::MAX_CROWD_CELLS_ACROSS;
    const int radiusBound = NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS;
    float cell = 0.0f;
    const double sound = tinyCrowdUpdate(dir, 10, 2, &cell);
    const double atBound = tinyCrowdUpdate(dir, bound, 2, &cell);
    const double radiiAtBound = tinyCrowdUpdate(dir, bound, radiusBound, &cell);
    if (sound < 0 || atBound < 0 || radiiAtBound < 0)
    {
        std::fprintf(stderr, "navmesh: cannot make the mesh for tiny agents in %s\n", dir.c_str());
        return 1;
    }
    std::printf("navmesh: %d agents on crowd cells of %g, searches 10 cells across: %.3f ms per update; at the "
                "bound of %d: %.3f ms, with their radii covering %d too: %.3f ms\n",
                kAgents, static_cast<double>(cell), sound, bound, atBound, radiusBound, radiiAtBound);

    const int cells = radiusBound * radiusBound;
    std::printf("navmesh: the crowd's grid cleared and %d default agents filed: %.2f us with room for %d filings, "
                "%.2f us with room for %d\n",
                kAgents, gridFiling(kAgents * 4), kAgents * 4, gridFiling(kAgents * cells), kAgents * cells);

    Director::destroyInstance();
    std::remove(navPath.c_str());
    std::remove(geomPath.c_str());
    rmdir(dir.c_str());
    return 0;
}
