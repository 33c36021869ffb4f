// Stacked layers as a damaged or hostile file may hand them over: one or two
// tiles of one to three layers each, cells walkable or not at bumpy heights,
// connections as Recast makes them or as obstacles leave them (to cells no
// longer walkable), portals at the tile's borders or not, and a few
// connection and portal bits flipped. Whatever the loader takes, agents
// moved across it, obstacles put on it and path queries over it end within
// a deadline, as every update and query must (support/BoundedRun.h runs
// them in a copy of the test process, so one that never returns fails the
// case instead of holding the run).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <DetourTileCacheBuilder.h>

#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/BoundedRun.h"
#include "support/NavMeshFiles.h"
#include "support/NavMeshSceneFixture.h"
#include "support/PropertyCheck.h"

using namespace kiln;
using kiln::testing::BoundedRun;
using kiln::testing::NavMeshFiles;

namespace {

// The files' cells and the floors of up to three layers of one tile, far
// enough apart to be layers of their own.
const float kCell = 0.3f;
const float kCellHeight = 0.2f;
const float kFloors[] = {-1.0f, 0.5f, 2.0f};
// Far more than a case's work takes anywhere, sanitizers and a busy machine
// included; a walk without end takes it all.
const double kDeadlineSeconds = 5.0;

enum class Connections
{
    // To every walkable neighbour within the climb, as Recast gives them.
    AS_BUILT,
    // To every neighbour on the grid, walkable or not, as a layer has them
    // once obstacles have marked some of its cells.
    ROUND_OBSTACLES,
};

// Recast's connection and portal bits, by direction: -x, +z, +x, -z.
const int kDx[4] = {-1, 0, 1, 0};
const int kDz[4] = {0, 1, 0, -1};

NavMeshFiles::Layer generateLayer(int width, int height, int tileX, float floor)
{
    const size_t cells = static_cast<size_t>(width) * height;
    NavMeshFiles::Layer layer{width, height, {}, {}};
    layer.tileX = tileX;
    layer.floor = floor;
    for (int height : *rc::gen::container<std::vector<int>>(cells, rc::gen::inRange(0, 3)))
        layer.heights.push_back(static_cast<unsigned char>(height));
    for (bool walkable : *rc::gen::container<std::vector<bool>>(cells, rc::gen::weightedElement<bool>({{2, true}, {1, false}})))
        layer.areas.push_back(walkable ? DT_TILECACHE_WALKABLE_AREA : DT_TILECACHE_NULL_AREA);

    const auto connections = *rc::gen::element(Connections::AS_BUILT, Connections::ROUND_OBSTACLES);
    // Recast marks every cell at the tile's border as a portal outward.
    const bool bordersArePortals = *rc::gen::weightedElement<bool>({{4, true}, {1, false}});
    layer.connections.assign(cells, 0);
    for (int z = 0; z < height; ++z)
    {
        for (int x = 0; x < width; ++x)
        {
            const size_t cell = static_cast<size_t>(x + z * width);
            for (int dir = 0; dir < 4; ++dir)
            {
                const int nx = x + kDx[dir];
                const int nz = z + kDz[dir];
                const bool inside = nx >= 0 && nz >= 0 && nx < width && nz < height;
                if (!inside)
                {
                    if (bordersArePortals)
                        layer.connections[cell] |= static_cast<unsigned char>(0x10 << dir);
                    continue;
                }
                const size_t next = static_cast<size_t>(nx + nz * width);
                const bool walks = connections == Connections::ROUND_OBSTACLES ||
                                   (layer.areas[cell] != DT_TILECACHE_NULL_AREA &&
                                    layer.areas[next] != DT_TILECACHE_NULL_AREA &&
                                    std::abs(layer.heights[cell] - layer.heights[next]) <= 4);
                if (walks)
                    layer.connections[cell] |= static_cast<unsigned char>(1 << dir);
            }
        }
    }
    const auto flips = *rc::gen::container<std::vector<std::pair<int, int>>>(
        *rc::gen::inRange(0, 4), rc::gen::pair(rc::gen::inRange(0, static_cast<int>(cells)), rc::gen::inRange(0, 8)));
    for (const auto& flip : flips)
        layer.connections[static_cast<size_t>(flip.first)] ^= static_cast<unsigned char>(1 << flip.second);
    return layer;
}

// A point over a cell of one of the layers, at its height there.
Vec3 generatePointOn(const std::vector<NavMeshFiles::Layer>& layers)
{
    const NavMeshFiles::Layer& layer = layers[*rc::gen::inRange<size_t>(0, layers.size())];
    const int x = *rc::gen::inRange(0, layer.width);
    const int z = *rc::gen::inRange(0, layer.height);
    const float height = layer.heights[static_cast<size_t>(x + z * layer.width)] * kCellHeight;
    return Vec3((layer.tileX * layer.width + x + 0.5f) * kCell, layer.floor + height, (z + 0.5f) * kCell);
}

class NavMeshFileCheckProperty : public kiln::testing::NavMeshSceneFixture
{
};

} // namespace

TEST_F(NavMeshFileCheckProperty, everyUpdateAndPathQueryOfAMeshTakenEnds)
{
    kiln::testing::checkProperty(150, [this] {
        const int width = *rc::gen::inRange(3, 8);
        const int height = *rc::gen::inRange(3, 8);
        std::vector<NavMeshFiles::Layer> layers;
        const int tiles = *rc::gen::inRange(1, 3);
        for (int tileX = 0; tileX < tiles; ++tileX)
        {
            const int stacked = *rc::gen::inRange(1, 4);
            for (int i = 0; i < stacked; ++i)
                layers.push_back(generateLayer(width, height, tileX, kFloors[i]));
        }
        std::vector<std::pair<Vec3, Vec3>> moves;
        const int agents = *rc::gen::inRange(1, 5);
        for (int i = 0; i < agents; ++i)
        {
            const Vec3 from = generatePointOn(layers);
            moves.emplace_back(from, generatePointOn(layers));
        }
        std::vector<std::pair<Vec3, float>> obstacles;
        const int obstacleCount = *rc::gen::inRange(0, 3);
        for (int i = 0; i < obstacleCount; ++i)
        {
            const Vec3 at = generatePointOn(layers);
            obstacles.emplace_back(at, *rc::gen::element(0.1f, 0.2f, 0.45f));
        }
        const int frames = *rc::gen::inRange(1, 21);

        const std::vector<unsigned char> bytes = NavMeshFiles::buildLayersBytes(layers);
        RC_ASSERT(!bytes.empty());
        ::testing::internal::CaptureStdout();
        NavMesh* mesh = loadBytes(bytes);
        BoundedRun::Outcome outcome = BoundedRun::Outcome::PASSED;
        if (mesh)
        {
            outcome = BoundedRun::run(
                [&] {
                    startScene(mesh);
                    for (const auto& obstacle : obstacles)
                        addNode(obstacle.first - Vec3(0, 0.1f, 0), NavMeshObstacle::create(obstacle.second, 1.0f));
                    for (const auto& move : moves)
                    {
                        NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
                        addNode(move.first, agent);
                        agent->move(move.second);
                    }
                    step(frames);
                    for (const auto& move : moves)
                    {
                        std::vector<Vec3> points;
                        mesh->findPath(move.first, move.second, points);
                    }
                    return true;
                },
                kDeadlineSeconds);
        }
        const std::string log = ::testing::internal::GetCapturedStdout();
        PoolManager::getInstance()->getCurrentPool()->clear();
        RC_ASSERT(BoundedRun::describe(outcome) == std::string("passed"));
    });
}
