// Milliseconds per 1/60 s navigation update for 128 agents crossing a
// 4 x 4-tile mesh and per long findPath across it; microseconds per move of
// an obstacle through the obstacle gate (a checked removal and a checked
// add) beside the tile cache's rebuilds that the move causes. The mesh is
// built at start with the test fixture builder and written to a scratch
// folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <DetourTileCache.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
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

template <typename Work>
double millisecondsPer(int count, Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        work(i);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count() / count;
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
    Scene* scene = Scene::create();
    if (!mesh || !scene)
    {
        std::fprintf(stderr, "navmesh: cannot load %s\n", navPath.c_str());
        return 1;
    }
    scene->retain();
    scene->setNavMesh(mesh);
    scene->onEnter();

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
    dtTileCache* tileCache = mesh->getTileCache();
    float obstaclePos[3] = {1.5f, 0.0f, 1.5f};
    dtObstacleRef obstacle = 0;
    gate->add(obstaclePos, 0.6f, 2.0f, &obstacle);
    double moveTotal = 0.0;
    double rebuildTotal = 0.0;
    for (int i = 0; i < kObstacleMoves; ++i)
    {
        obstaclePos[0] = obstaclePos[2] = 1.5f + (i % 350) * 0.1f;
        moveTotal += millisecondsPer(1, [&](int) {
            gate->remove(obstacle);
            gate->add(obstaclePos, 0.6f, 2.0f, &obstacle);
        });
        rebuildTotal += millisecondsPer(1, [&](int) {
            for (bool upToDate = false; !upToDate;)
                tileCache->update(kStep, mesh->getNavMesh(), &upToDate);
        });
    }

    std::printf("navmesh: %d agents on %dx%d tiles: %.3f ms per update; findPath across %.1f m: %.3f ms "
                "(%.0f points); obstacle move: %.1f us, rebuilding its tiles %.1f us\n",
                kAgents, kTiles, kTiles, update, size, path, static_cast<double>(points) / kPaths,
                moveTotal * 1000.0 / kObstacleMoves, rebuildTotal * 1000.0 / kObstacleMoves);

    scene->onExit();
    scene->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::destroyInstance();
    std::remove(navPath.c_str());
    std::remove(geomPath.c_str());
    rmdir(dir.c_str());
    return 0;
}
