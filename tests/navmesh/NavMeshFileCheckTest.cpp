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

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <ostream>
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

void showValue(Connections connections, std::ostream& os)
{
    os << (connections == Connections::AS_BUILT ? "as built" : "round obstacles");
}

// A layer of the cells given (walkable or not, heights in cells), its
// connections made as said, portals outward at the tile's borders if asked,
// then each (cell, bit) of flips flipped in its connection byte.
NavMeshFiles::Layer makeLayer(int width, int height, int tileX, float floor, const std::vector<int>& heights,
                              const std::vector<bool>& walkable, Connections connections, bool bordersArePortals,
                              const std::vector<std::pair<int, int>>& flips)
{
    const size_t cells = static_cast<size_t>(width) * height;
    NavMeshFiles::Layer layer{width, height, {}, {}};
    layer.tileX = tileX;
    layer.floor = floor;
    for (int cellHeight : heights)
        layer.heights.push_back(static_cast<unsigned char>(cellHeight));
    for (bool cellWalkable : walkable)
        layer.areas.push_back(cellWalkable ? DT_TILECACHE_WALKABLE_AREA : DT_TILECACHE_NULL_AREA);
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
                if (nx < 0 || nz < 0 || nx >= width || nz >= height)
                {
                    if (bordersArePortals)
                        layer.connections[cell] |= static_cast<unsigned char>(0x10 << dir);
                    continue;
                }
                const size_t next = static_cast<size_t>(nx + nz * width);
                const bool walks = connections == Connections::ROUND_OBSTACLES ||
                                   (walkable[cell] && walkable[next] && std::abs(heights[cell] - heights[next]) <= 4);
                if (walks)
                    layer.connections[cell] |= static_cast<unsigned char>(1 << dir);
            }
        }
    }
    for (const auto& flip : flips)
        layer.connections[static_cast<size_t>(flip.first)] ^= static_cast<unsigned char>(1 << flip.second);
    return layer;
}

NavMeshFiles::Layer generateLayer(int width, int height, int tileX, float floor)
{
    const size_t cells = static_cast<size_t>(width) * height;
    const auto heights = *rc::gen::container<std::vector<int>>(cells, rc::gen::inRange(0, 3));
    const auto walkable =
        *rc::gen::container<std::vector<bool>>(cells, rc::gen::weightedElement<bool>({{2, true}, {1, false}}));
    const auto connections = *rc::gen::element(Connections::AS_BUILT, Connections::ROUND_OBSTACLES);
    // Recast marks every cell at the tile's border as a portal outward.
    const bool bordersArePortals = *rc::gen::weightedElement<bool>({{4, true}, {1, false}});
    const auto flips = *rc::gen::container<std::vector<std::pair<int, int>>>(
        *rc::gen::inRange(0, 4), rc::gen::pair(rc::gen::inRange(0, static_cast<int>(cells)), rc::gen::inRange(0, 8)));
    return makeLayer(width, height, tileX, floor, heights, walkable, connections, bordersArePortals, flips);
}

// A case: the layers, agents moved from and to the points given, and
// obstacles of the radii given standing on the points given, for frames.
struct Case
{
    std::vector<NavMeshFiles::Layer> layers;
    std::vector<std::pair<Vec3, Vec3>> moves;
    std::vector<std::pair<Vec3, float>> obstacles;
    int frames;
};

class NavMeshFileCheckScene : public kiln::testing::NavMeshSceneFixture
{
protected:
    // Loads the case's file and, when the mesh is taken, puts its obstacles
    // and agents on it, steps it and asks for each agent's path, all within
    // the deadline. log: all that was said.
    BoundedRun::Outcome run(const Case& c, bool* taken, std::string* log)
    {
        const std::vector<unsigned char> bytes = NavMeshFiles::buildLayersBytes(c.layers);
        if (bytes.empty())
            return BoundedRun::Outcome::FAILED;
        ::testing::internal::CaptureStdout();
        NavMesh* mesh = loadBytes(bytes);
        *taken = mesh != nullptr;
        BoundedRun::Outcome outcome = BoundedRun::Outcome::PASSED;
        if (mesh)
        {
            outcome = BoundedRun::run(
                [this, mesh, &c] {
                    startScene(mesh);
                    for (const auto& obstacle : c.obstacles)
                        addNode(obstacle.first - Vec3(0, 0.1f, 0), NavMeshObstacle::create(obstacle.second, 1.0f));
                    for (const auto& move : c.moves)
                    {
                        NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
                        addNode(move.first, agent);
                        agent->move(move.second);
                    }
                    step(c.frames);
                    for (const auto& move : c.moves)
                    {
                        std::vector<Vec3> points;
                        mesh->findPath(move.first, move.second, points);
                    }
                    return true;
                },
                kDeadlineSeconds);
        }
        *log = ::testing::internal::GetCapturedStdout();
        PoolManager::getInstance()->getCurrentPool()->clear();
        return outcome;
    }
};

// The centre of a layer's cell, at its height there.
Vec3 cellOf(const NavMeshFiles::Layer& layer, int x, int z)
{
    const float height = layer.heights[static_cast<size_t>(x + z * layer.width)] * kCellHeight;
    return Vec3((layer.tileX * layer.width + x + 0.5f) * kCell, layer.floor + height, (z + 0.5f) * kCell);
}

class NavMeshFileCheckProperty : public NavMeshFileCheckScene
{
};

} // namespace

// Shrunk from a failure of the property below: a 6 x 3-cell tile of three
// holed layers. The crowd's first update of three agents there never
// returned; the layers whose polygons face a portal back into themselves
// are left out, each with one line, and the update ends.
TEST_F(NavMeshFileCheckScene, threeHoledLayersOfOneTileEndTheirUpdate)
{
    const bool T = true;
    const bool F = false;
    const std::vector<int> flat(18, 0);
    Case c;
    c.layers = {
        makeLayer(6, 3, 0, kFloors[0], flat, {T, F, T, T, T, F, T, T, T, T, T, F, T, F, T, T, T, F},
                  Connections::AS_BUILT, true, {}),
        makeLayer(6, 3, 0, kFloors[1], flat, {F, F, T, T, T, T, T, T, T, T, T, T, T, T, F, T, T, T},
                  Connections::AS_BUILT, true, {}),
        makeLayer(6, 3, 0, kFloors[2], flat, {F, F, T, T, F, T, F, T, T, T, F, T, F, T, T, T, F, T},
                  Connections::AS_BUILT, true, {}),
    };
    c.moves = {{cellOf(c.layers[1], 3, 0), cellOf(c.layers[0], 0, 0)},
               {cellOf(c.layers[1], 2, 0), cellOf(c.layers[1], 1, 2)},
               {cellOf(c.layers[0], 0, 0), cellOf(c.layers[0], 0, 0)}};
    c.frames = 1;
    bool taken = false;
    std::string log;
    const BoundedRun::Outcome outcome = run(c, &taken, &log);
    EXPECT_TRUE(taken);
    EXPECT_EQ(outcome, BoundedRun::Outcome::PASSED) << BoundedRun::describe(outcome);
    const std::string refusal = "tile record 1 refused: its polygon 1 has an edge marked as a portal facing -z";
    EXPECT_NE(log.find(refusal), std::string::npos) << log;
    // Nothing else of the mesh's is said: scenes without a GL context say
    // their shaders do not compile.
    EXPECT_EQ(log.find("NavMesh:"), log.rfind("NavMesh:")) << log;
}

// Shrunk from a failure of the property below, once the portals were
// checked: one 5 x 3-cell layer whose walkable cells ring a hole. The tile
// cache folds its outline so that two of its polygons share an edge going
// round it the same way, one over the other, and agents' updates there never
// returned. The layer is left out with one line.
TEST_F(NavMeshFileCheckScene, aLayerFoldedOverItselfEndsItsUpdate)
{
    const bool T = true;
    const bool F = false;
    Case c;
    c.layers = {makeLayer(5, 3, 0, kFloors[0], std::vector<int>(15, 0), {T, T, T, T, F, T, F, F, T, T, T, T, T, T, T},
                          Connections::AS_BUILT, false, {})};
    const Vec3 corner = cellOf(c.layers[0], 0, 0);
    c.moves = {{corner, corner}, {corner, corner}, {corner, cellOf(c.layers[0], 0, 1)}};
    c.frames = 2;
    bool taken = false;
    std::string log;
    const BoundedRun::Outcome outcome = run(c, &taken, &log);
    EXPECT_TRUE(taken);
    EXPECT_EQ(outcome, BoundedRun::Outcome::PASSED) << BoundedRun::describe(outcome);
    const std::string refusal = "tile record 1 refused: its polygon 1 and its neighbour 2 do not lie on either side "
                                "of the edge they share";
    EXPECT_NE(log.find(refusal), std::string::npos) << log;
    EXPECT_EQ(log.find("NavMesh:"), log.rfind("NavMesh:")) << log;
}

TEST_F(NavMeshFileCheckProperty, everyUpdateAndPathQueryOfAMeshTakenEnds)
{
    kiln::testing::checkProperty(100, [this] {
        const int width = *rc::gen::inRange(3, 8);
        const int height = *rc::gen::inRange(3, 8);
        Case c;
        const int tiles = *rc::gen::inRange(1, 3);
        for (int tileX = 0; tileX < tiles; ++tileX)
        {
            const int stacked = *rc::gen::inRange(1, 4);
            for (int i = 0; i < stacked; ++i)
                c.layers.push_back(generateLayer(width, height, tileX, kFloors[i]));
        }
        auto pointOnALayer = [&c] {
            const NavMeshFiles::Layer& layer = c.layers[*rc::gen::inRange<size_t>(0, c.layers.size())];
            const int x = *rc::gen::inRange(0, layer.width);
            return cellOf(layer, x, *rc::gen::inRange(0, layer.height));
        };
        const int agents = *rc::gen::inRange(1, 5);
        for (int i = 0; i < agents; ++i)
        {
            const Vec3 from = pointOnALayer();
            c.moves.emplace_back(from, pointOnALayer());
        }
        const int obstacles = *rc::gen::inRange(0, 3);
        for (int i = 0; i < obstacles; ++i)
        {
            const Vec3 at = pointOnALayer();
            c.obstacles.emplace_back(at, *rc::gen::element(0.1f, 0.2f, 0.45f));
        }
        c.frames = *rc::gen::inRange(1, 21);

        bool taken = false;
        std::string log;
        const BoundedRun::Outcome outcome = run(c, &taken, &log);
        RC_ASSERT(BoundedRun::describe(outcome) == std::string("passed"));
    });
}
