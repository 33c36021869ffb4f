#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <DetourAlloc.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "2d/Camera.h"
#include "navmesh/FastLZCompressor.h"
#include "navmesh/GeomData.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshDebugDraw.h"
#include "navmesh/NavMeshFileCheck.h"
#include "navmesh/NavMeshObstacle.h"
#include "support/AgentInvariants.h"
#include "support/BoundedRun.h"
#include "support/NavMeshFiles.h"
#include "support/NavMeshSceneFixture.h"
#include "support/TestHome.h"

using namespace kiln;
using kiln::testing::NavMeshFiles;
using kiln::testing::TestHome;

namespace {

class NavMeshFile : public kiln::testing::NavMeshSceneFixture
{
protected:
    static void putWord(std::vector<unsigned char>& bytes, size_t offset, int32_t value)
    {
        std::memcpy(bytes.data() + offset, &value, 4);
    }

    static void putFloat(std::vector<unsigned char>& bytes, size_t offset, float value)
    {
        putWord(bytes, offset, bitsOf(value));
    }

    static int32_t bitsOf(float value)
    {
        int32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    }

    static std::vector<unsigned char> readFixture(const std::string& name)
    {
        std::ifstream file(std::string(KILN_TEST_SOURCE_DIR) + "/navmesh/fixtures/" + name, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // The file with its first tile's layer header and unpacked grids passed
    // through damage and packed again.
    static std::vector<unsigned char> withFirstLayerDamaged(
        const std::vector<unsigned char>& file,
        const std::function<void(dtTileCacheLayerHeader&, std::vector<unsigned char>&)>& damage)
    {
        const size_t headerSize = (sizeof(dtTileCacheLayerHeader) + 3) & ~size_t(3);
        int32_t size;
        std::memcpy(&size, file.data() + 96, 4);
        const unsigned char* payload = file.data() + 100;
        dtTileCacheLayerHeader header;
        std::memcpy(&header, payload, sizeof(header));
        std::vector<unsigned char> grids(size_t(header.width) * header.height * 3);
        const int unpacked = FastLZCompressor::decompressBlock(payload + headerSize,
                                                               size - static_cast<int>(headerSize), grids.data(),
                                                               static_cast<int>(grids.size()));
        EXPECT_EQ(unpacked, static_cast<int>(grids.size()));
        damage(header, grids);

        std::vector<unsigned char> packed(headerSize + grids.size() * 2 + 64);
        std::memcpy(packed.data(), &header, sizeof(header));
        const int packedSize = FastLZCompressor::compressBlock(grids.data(), static_cast<int>(grids.size()),
                                                               packed.data() + headerSize,
                                                               static_cast<int>(packed.size() - headerSize));
        EXPECT_GT(packedSize, 0);
        packed.resize(headerSize + static_cast<size_t>(packedSize));

        std::vector<unsigned char> out(file.begin(), file.begin() + 96);
        out.resize(100);
        putWord(out, 96, static_cast<int32_t>(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
        out.insert(out.end(), file.begin() + 100 + size, file.end());
        return out;
    }

    static int tileCount(NavMesh* mesh)
    {
        int count = 0;
        const dtNavMesh* nav = mesh->getNavMesh();
        for (int i = 0; i < nav->getMaxTiles(); ++i)
        {
            const dtMeshTile* tile = nav->getTile(i);
            if (tile && tile->header)
                ++count;
        }
        return count;
    }
};

// Watches Detour's allocations while it lives: the largest block asked for
// is kept, and one above the bound is refused instead of served, so a
// header that would take gigabytes fails the test without taking them.
class DetourAllocationWatch
{
public:
    static constexpr size_t BOUND = size_t(256) << 20;

    DetourAllocationWatch()
    {
        _largest = 0;
        dtAllocSetCustom(allocate, std::free);
    }
    ~DetourAllocationWatch() { dtAllocSetCustom(nullptr, nullptr); }
    size_t largest() const { return _largest; }

private:
    static void* allocate(size_t size, dtAllocHint)
    {
        _largest = std::max(_largest, size);
        return size > BOUND ? nullptr : std::malloc(size);
    }
    static size_t _largest;
};

size_t DetourAllocationWatch::_largest = 0;

float horizontalDistance(const Vec3& a, const Vec3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

} // namespace

TEST_F(NavMeshFile, headerFaultsAreRejected)
{
    const std::vector<unsigned char> good = planeFiles().buildNavMeshBytes();
    ASSERT_GT(good.size(), 92u);
    EXPECT_EQ(std::string(good.begin(), good.begin() + 4), "TEST");
    ASSERT_NE(loadBytes(good), nullptr);

    std::vector<unsigned char> reversed = good;
    std::swap(reversed[0], reversed[3]);
    std::swap(reversed[1], reversed[2]);
    EXPECT_EQ(loadBytes(reversed), nullptr);

    std::vector<unsigned char> version2 = good;
    putWord(version2, 4, 2);
    EXPECT_EQ(loadBytes(version2), nullptr);

    EXPECT_EQ(loadBytes(std::vector<unsigned char>(good.begin(), good.begin() + 91)), nullptr);
    EXPECT_EQ(NavMesh::create("/nonexistent/nav.bin", "/nonexistent/geom.obj"), nullptr);
}

TEST_F(NavMeshFile, tileRecordsAreReadOnlyWhileTheyFit)
{
    const std::vector<unsigned char> good = planeFiles().buildNavMeshBytes();
    int32_t firstSize;
    std::memcpy(&firstSize, good.data() + 96, 4);
    const size_t second = 92 + 8 + static_cast<size_t>(firstSize);

    // Tile count 3 with a zero-size second record: one tile.
    std::vector<unsigned char> zeroSize = good;
    putWord(zeroSize, 8, 3);
    putWord(zeroSize, second + 4, 0);
    NavMesh* mesh = loadBytes(zeroSize);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(tileCount(mesh), 1);

    struct Case
    {
        const char* name;
        int32_t size;
        size_t cut;
    };
    const Case cases[] = {
        {"negative size", -5, 0},
        {"size past the end", 1 << 30, 0},
        {"payload cut short", firstSize, second + 8 + 3},
        {"head cut short", firstSize, second + 5},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> bytes = good;
        if (c.cut)
            bytes.resize(c.cut);
        else
            putWord(bytes, second + 4, c.size);
        NavMesh* cutMesh = loadBytes(bytes);
        ASSERT_NE(cutMesh, nullptr) << c.name;
        EXPECT_EQ(tileCount(cutMesh), 1) << c.name;
    }

    // A record shorter than a tile-cache layer header, between two good
    // ones: its eight bytes pass for the start of a layer (magic and
    // version), so the tile cache would read the rest of a header past them
    // and decompress a negative length. Reading stops there.
    int32_t secondSize;
    std::memcpy(&secondSize, good.data() + second + 4, 4);
    std::vector<unsigned char> shortRecord(good.begin(), good.begin() + second);
    const size_t shortAt = shortRecord.size();
    shortRecord.resize(shortAt + 8 + 8);
    putWord(shortRecord, shortAt, 1);
    putWord(shortRecord, shortAt + 4, 8);
    std::memcpy(shortRecord.data() + shortAt + 8, good.data() + 92 + 8, 8);
    shortRecord.insert(shortRecord.end(), good.begin() + second, good.begin() + second + 8 + secondSize);
    putWord(shortRecord, 8, 3);
    NavMesh* shortMesh = loadBytes(shortRecord);
    ASSERT_NE(shortMesh, nullptr);
    EXPECT_EQ(tileCount(shortMesh), 1);
}

// Files whose header or tiles would make Detour allocate gigabytes, assert
// or fault: each is refused with a line saying why, and a mesh that loads
// holds none of the damaged tiles and still steps and answers queries.
TEST_F(NavMeshFile, hostileFilesEndInARefusal)
{
    std::vector<unsigned char> gridsOnly = readFixture("damaged-layer-grids.bin");
    ASSERT_FALSE(gridsOnly.empty());
    // Its tile-cache origin is infinite; made finite, the tiles are reached.
    putFloat(gridsOnly, 48, 0.0f);
    const struct
    {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* logged;
    } cases[] = {
        {"huge-obstacle-count.bin", readFixture("huge-obstacle-count.bin"), "obstacle count 10000000"},
        {"huge-mesh-tile-count.bin", readFixture("huge-mesh-tile-count.bin"), "mesh tile count 67108864"},
        {"zero-walkable-radius.bin", readFixture("zero-walkable-radius.bin"), "walkable radius 0"},
        {"empty-layer-rows.bin", readFixture("empty-layer-rows.bin"), "tile record 1 refused"},
        {"damaged-layer-grids.bin", readFixture("damaged-layer-grids.bin"), "tile cache origin"},
        {"damaged-layer-grids.bin, finite origin", gridsOnly, "tile record 2 refused"},
        {"comb-layer.bin", readFixture("comb-layer.bin"), "tile record 1 refused: a region of its layer borders 121"},
        {"tiny-mesh-tiles.bin", readFixture("tiny-mesh-tiles.bin"), "tile width 0.0001 lets a path query 4 wide"},
        {"tiny-cache-cells.bin", readFixture("tiny-cache-cells.bin"), "cell size 1e-07 lets an obstacle 8 wide"},
        {"huge-cache-cells.bin", readFixture("huge-cache-cells.bin"),
         "tile cache origin x 0 and 32 cells of 1e+19 reach 3.2e+20 from the origin, more than 1e+12"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        DetourAllocationWatch watch;
        ::testing::internal::CaptureStdout();
        NavMesh* mesh = loadBytes(c.bytes);
        if (mesh)
        {
            EXPECT_EQ(tileCount(mesh), 0);
            mesh->update(kFrame);
            std::vector<Vec3> points;
            mesh->findPath(Vec3(1, 0, 1), Vec3(5, 0, 5), points);
            EXPECT_TRUE(points.empty());
        }
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_LE(watch.largest(), DetourAllocationWatch::BOUND);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// One tile of two layers 1.5 apart, found by fuzzing: simplifying the
// lower layer's small outline drew its -z portal stretch across it, so an
// edge on its +z side was marked as a portal facing -z, and Detour joined
// it to the upper layer's +z portal on that side. The crowd's first update
// of an agent there never returned: its path's raycast went from one of the
// two polygons into the other and back without end. The lower layer is
// left out with one line, and the agent's updates end.
TEST_F(NavMeshFile, aLayerWhosePortalFacesBackIntoItIsLeftOut)
{
    const std::vector<unsigned char> bytes = readFixture("backward-portal-layers.bin");
    ASSERT_EQ(bytes.size(), 284u);
    ::testing::internal::CaptureStdout();
    NavMesh* mesh = loadBytes(bytes);
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("tile record 1 refused: its polygon 1 has an edge marked as a portal facing -z that is not "
                       "its -z side"),
              std::string::npos)
        << log;
    EXPECT_EQ(tileCount(mesh), 1);

    startScene(mesh);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    addNode(Vec3(0.05f, -0.33f, 0.05f), agent);
    agent->move(Vec3(0.15f, -0.33f, 0.35f));
    const auto outcome = kiln::testing::BoundedRun::run(
        [this, mesh] {
            step(30);
            std::vector<Vec3> points;
            mesh->findPath(Vec3(0.05f, -0.33f, 0.05f), Vec3(0.25f, 1.17f, 0.35f), points);
            return true;
        },
        10.0);
    EXPECT_EQ(outcome, kiln::testing::BoundedRun::Outcome::PASSED) << kiln::testing::BoundedRun::describe(outcome);
}

// Every size and count Detour allocates or divides by is checked first;
// the bounds are a refusal, never an allocation.
TEST_F(NavMeshFile, headerParametersAreCheckedBeforeDetourSeesThem)
{
    const std::vector<unsigned char> good = planeFiles().buildNavMeshBytes();
    ASSERT_GT(good.size(), 92u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        size_t offset;
        int32_t word;
        const char* logged;
    } cases[] = {
        {8, -1, "tile count -1"},
        {32, 0, "mesh tile count 0"},
        {32, 1 << 17, "mesh tile count 131072"},
        // Detour's own check of the reference bits wraps on this one.
        {36, 0x7fffffff, "polygons per tile 2147483647"},
        {84, 0x7fffffff, "tile cache tile count 2147483647"},
        {84, -1, "tile cache tile count -1"},
        {88, 0x7fffffff, "obstacle count 2147483647"},
        {88, -1, "obstacle count -1"},
        {60, 0, "tile width in cells 0"},
        {24, bitsOf(nan), "tile width"},
        {20, bitsOf(infinity), "mesh origin"},
        {52, bitsOf(0.0f), "cell size"},
        {56, bitsOf(-0.2f), "cell height"},
        {68, bitsOf(infinity), "walkable height"},
        {72, bitsOf(-0.6f), "walkable radius"},
        {72, bitsOf(nan), "walkable radius"},
        {76, bitsOf(-1.0f), "walkable climb"},
        {76, bitsOf(100.0f), "walkable climb 100 is more than 255 cells"},
        {80, bitsOf(nan), "simplification error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logged);
        std::vector<unsigned char> bytes = good;
        putWord(bytes, c.offset, c.word);
        DetourAllocationWatch watch;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(loadBytes(bytes), nullptr);
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_LE(watch.largest(), DetourAllocationWatch::BOUND);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// Detour walks every slot of a grid under a search's box: tiles that let a
// path query (4 wide), the crowd's polygon search (four walkable radii) or
// an obstacle of radius 4 cross more than 64 each way are refused; sizes
// just inside that load. However small the walkable radius, the file loads:
// the crowd's grid of agents is bounded by each agent as it joins.
TEST_F(NavMeshFile, gridsLetASearchCrossAtMost64SlotsEachWay)
{
    const std::vector<unsigned char> good = planeFiles().buildNavMeshBytes();
    const struct
    {
        size_t offset;
        float value;
        const char* logged;
    } cases[] = {
        {24, 0.07f, nullptr},
        {24, 0.06f, "tile width 0.06 lets a path query 4 wide cross 68 mesh tiles of 0.06, more than 64"},
        {28, 0.06f, "tile height 0.06 lets a path query 4 wide cross 68 mesh tiles"},
        // Mesh tiles of 9.6.
        {72, 148.0f, nullptr},
        {72, 155.0f, "walkable radius 155 lets the crowd's polygon search 620 wide cross 66 mesh tiles of 9.6"},
        {72, 0.0002f, nullptr},
        // Tile-cache tiles of 32 cells.
        {52, 0.13f / 32, nullptr},
        {52, 0.12f / 32, "cell size 0.00375 lets an obstacle 8 wide cross 68 tile cache tiles of 0.12"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << ", value " << c.value);
        std::vector<unsigned char> bytes = good;
        putFloat(bytes, c.offset, c.value);
        ::testing::internal::CaptureStdout();
        NavMesh* mesh = loadBytes(bytes);
        const std::string log = ::testing::internal::GetCapturedStdout();
        if (c.logged)
        {
            EXPECT_EQ(mesh, nullptr);
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        else
        {
            EXPECT_NE(mesh, nullptr);
            EXPECT_EQ(log, "");
        }
    }
}

// Detour squares coordinate differences in float, which overflow from
// 1.8e19: a mesh whose grids or origins reach more than 1e12 from the
// origin is refused, and a tile whose layer does is left out, each with one
// line; just inside that, the mesh loads, steps and runs a path query
// among its stretched vertices. A tile reaching as far in x or z is beyond
// the crowd's neighbour grid long before that, and its mesh is refused for
// it. The test files' grids hold 16 tiles of 32 cells.
TEST_F(NavMeshFile, meshesReachingFarFromTheOriginAreRefused)
{
    const std::vector<unsigned char> good = planeFiles().buildNavMeshBytes();
    const struct
    {
        const char* name;
        std::vector<std::pair<size_t, int32_t>> words;
        const char* logged;
    } headers[] = {
        // With mesh tiles as wide as the stretched ones.
        {"cell size", {{52, bitsOf(1.95e9f)}, {24, bitsOf(32 * 1.95e9f)}, {28, bitsOf(32 * 1.95e9f)}},
         "tile record 1 reaches x 6.24e+10, where an agent may cover cell 34666665"},
        {"cell size", {{52, bitsOf(1.96e9f)}}, "tile cache origin x 0 and 512 cells of 1.96e+09 reach 1.00352e+12"},
        {"cells across", {{52, bitsOf(1.95e9f)}, {60, 33}}, "tile cache origin x 0 and 528 cells of 1.95e+09"},
        {"cells down", {{52, bitsOf(1.95e9f)}, {64, 33}}, "tile cache origin z 0 and 528 cells"},
        {"cell height", {{56, bitsOf(3.9e9f)}}, nullptr},
        {"cell height", {{56, bitsOf(3.95e9f)}}, "tile cache origin y -1 and 255 cell heights of 3.95e+09 reach"},
        {"tile cache origin", {{48, bitsOf(0.99e12f)}}, nullptr},
        {"tile cache origin", {{40, bitsOf(1.01e12f)}}, "tile cache origin x 1.01e+12 and 512 cells of 0.3 reach"},
        {"tile cache origin", {{44, bitsOf(-1.01e12f)}}, "tile cache origin y -1.01e+12 and 255 cell heights of 0.2"},
        {"tile width", {{24, bitsOf(6.2e10f)}}, nullptr},
        {"tile width", {{24, bitsOf(6.3e10f)}}, "mesh origin x 0 and 16 mesh tiles of 6.3e+10 reach 1.008e+12"},
        {"mesh tile count", {{24, bitsOf(6.2e10f)}, {32, 32}}, "mesh origin x 0 and 32 mesh tiles of 6.2e+10"},
        {"tile height", {{28, bitsOf(6.3e10f)}}, "mesh origin z 0 and 16 mesh tiles of 6.3e+10"},
        {"mesh origin", {{12, bitsOf(-0.99e12f)}}, nullptr},
        {"mesh origin", {{20, bitsOf(-1.01e12f)}}, "mesh origin z -1.01e+12 and 16 mesh tiles of 9.6 reach"},
        {"mesh origin", {{16, bitsOf(1.01e12f)}}, "mesh origin y 1.01e+12 reaches 1.01e+12 from the origin"},
    };
    for (const auto& c : headers)
    {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << (c.logged ? c.logged : "inside"));
        std::vector<unsigned char> bytes = good;
        for (const auto& word : c.words)
            putWord(bytes, word.first, word.second);
        float cellSize;
        std::memcpy(&cellSize, bytes.data() + 52, 4);
        ::testing::internal::CaptureStdout();
        NavMesh* mesh = loadBytes(bytes);
        if (mesh)
        {
            mesh->update(kFrame);
            std::vector<Vec3> points;
            mesh->findPath(Vec3(5, 0, 5) * cellSize, Vec3(25, 0, 20) * cellSize, points);
        }
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(mesh == nullptr, c.logged != nullptr);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.logged ? 1 : 0) << log;
        if (c.logged)
        {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }

    const int tiles = tileCount(loadBytes(good));
    using Layer = dtTileCacheLayerHeader;
    const struct
    {
        const char* name;
        std::function<void(Layer&)> move;
        const char* logged;
    } layers[] = {
        {"inside in x, beyond the crowd's grid", [](Layer& l) { l.bmin[0] += 0.99e12f, l.bmax[0] += 0.99e12f; },
         "tile record 1 reaches x 9.9e+11, where an agent may cover cell 549999"},
        {"past in x", [](Layer& l) { l.bmin[0] += 1.01e12f, l.bmax[0] += 1.01e12f; },
         "tile record 1 refused: its lower bound x 1.01e+12 and "},
        {"inside in y", [](Layer& l) { l.bmin[1] = -0.99e12f; }, nullptr},
        {"past in y", [](Layer& l) { l.bmin[1] = -1.01e12f; },
         "its lower bound y -1.01e+12 and 255 cell heights of 0.2"},
        {"past in z", [](Layer& l) { l.bmax[2] = 1.01e12f; }, "its upper bound z 1.01e+12 reaches 1.01e+12"},
    };
    for (const auto& c : layers)
    {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        NavMesh* mesh =
            loadBytes(withFirstLayerDamaged(good, [&c](Layer& l, std::vector<unsigned char>&) { c.move(l); }));
        if (mesh)
        {
            mesh->update(kFrame);
            std::vector<Vec3> points;
            mesh->findPath(Vec3(1, 0, 1), Vec3(0.99e12f, 0, 5), points);
        }
        const std::string log = ::testing::internal::GetCapturedStdout();
        // Refused whole, or loaded without the tile the line names.
        EXPECT_EQ(mesh == nullptr, log.find("the mesh is refused") != std::string::npos) << log;
        if (mesh)
        {
            EXPECT_EQ(tileCount(mesh), c.logged ? tiles - 1 : tiles);
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.logged ? 1 : 0) << log;
        if (c.logged)
        {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
}

TEST_F(NavMeshFile, tilesMeetEdgeToEdgeWhereverTheWorldLies)
{
    // A file gives each tile its own corner, which away from the origin
    // lands a float's spacing off the end of the tile before it.
    const struct
    {
        float x;
        float z;
    } origins[] = {{0.0f, 0.0f}, {-123.45f, 77.7f}, {4321.9f, -987.65f}, {-50000.3f, 50000.1f}};
    for (const auto& origin : origins)
    {
        NavMeshFiles files(3, 3, 24);
        files.setOrigin(origin.x, origin.z);
        files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
        NavMesh* mesh = load(files);
        ASSERT_NE(mesh, nullptr);
        // Each tile's least and greatest vertex on x and z, by its place.
        std::map<std::pair<int, int>, std::array<float, 4>> spans;
        const dtNavMesh* nav = mesh->getNavMesh();
        for (int i = 0; i < nav->getMaxTiles(); ++i)
        {
            const dtMeshTile* tile = nav->getTile(i);
            if (!tile || !tile->header)
                continue;
            std::array<float, 4> span{FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
            for (int v = 0; v < tile->header->vertCount; ++v)
            {
                span[0] = std::min(span[0], tile->verts[v * 3]);
                span[1] = std::max(span[1], tile->verts[v * 3]);
                span[2] = std::min(span[2], tile->verts[v * 3 + 2]);
                span[3] = std::max(span[3], tile->verts[v * 3 + 2]);
            }
            spans[{tile->header->x, tile->header->y}] = span;
        }
        ASSERT_EQ(spans.size(), 9u) << origin.x;
        for (const auto& tile : spans)
        {
            const auto east = spans.find({tile.first.first + 1, tile.first.second});
            if (east != spans.end())
            {
                EXPECT_EQ(tile.second[1], east->second[0]) << "tile " << tile.first.first << " " << tile.first.second
                                                           << " at " << origin.x << ", " << origin.z;
            }
            const auto north = spans.find({tile.first.first, tile.first.second + 1});
            if (north != spans.end())
            {
                EXPECT_EQ(tile.second[3], north->second[2]) << "tile " << tile.first.first << " " << tile.first.second
                                                            << " at " << origin.x << ", " << origin.z;
            }
        }
    }
}

// A damaged layer is left out of the mesh with a line naming its record;
// the other tiles load.
TEST_F(NavMeshFile, damagedLayersAreRefusedBeforeDetourBuildsThem)
{
    const std::vector<unsigned char> good = planeFiles().buildNavMeshBytes();
    NavMesh* whole = loadBytes(good);
    ASSERT_NE(whole, nullptr);
    const int tiles = tileCount(whole);
    ASSERT_GT(tiles, 1);

    using Layer = dtTileCacheLayerHeader;
    const struct
    {
        const char* logged;
        std::function<void(Layer&, std::vector<unsigned char>&)> damage;
    } cases[] = {
        {"bounds are not finite", [](Layer& l, std::vector<unsigned char>&) { l.bmax[1] = NAN; }},
        {"bounds are out of order", [](Layer& l, std::vector<unsigned char>&) { l.bmin[2] = l.bmax[2] + 1; }},
        {"usable rows", [](Layer& l, std::vector<unsigned char>&) { l.miny = 1, l.maxy = 0; }},
        {"usable columns", [](Layer& l, std::vector<unsigned char>&) { l.maxx = l.width; }},
        {"heights", [](Layer& l, std::vector<unsigned char>&) { l.hmin = l.hmax + 1; }},
        {"heights", [](Layer& l, std::vector<unsigned char>&) { l.hmax = l.hmin + 256; }},
        {"no cells", [](Layer& l, std::vector<unsigned char>&) { l.width = 0; }},
        {"not a tile layer", [](Layer& l, std::vector<unsigned char>&) { l.version = 2; }},
        {"do not decompress", [](Layer&, std::vector<unsigned char>& grids) { grids.pop_back(); }},
        {"do not decompress", [](Layer&, std::vector<unsigned char>& grids) { grids.push_back(0); }},
        // The first cell walks to -x, off the grid.
        {"connects outside", [](Layer& l, std::vector<unsigned char>& grids) { grids[2 * l.width * l.height] |= 1; }},
        {"connects outside",
         [](Layer& l, std::vector<unsigned char>& grids) { grids[3 * l.width * l.height - 1] |= 4; }},
        // The first cell that walks to +x is not walked back to: tracing
        // the outline there read past an array of Detour's.
        {"connects to the one toward +x, which does not connect back",
         [](Layer& l, std::vector<unsigned char>& grids) {
             unsigned char* cons = grids.data() + 2 * l.width * l.height;
             unsigned char* first =
                 std::find_if(cons, cons + l.width * l.height - 1, [](unsigned char c) { return c & 4; });
             first[1] &= static_cast<unsigned char>(~1);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logged);
        ::testing::internal::CaptureStdout();
        NavMesh* mesh = loadBytes(withFirstLayerDamaged(good, c.damage));
        const std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(tileCount(mesh), tiles - 1);
        EXPECT_NE(log.find("tile record 1 refused"), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// Detour's region pass joins cells by area and by a height step within the
// climb (0.9 / 0.2, 4 cells), keeps 16 neighbours for each region and runs
// out of region ids at 255: a layer past either bound is refused, one just
// inside it or whose cells do not join is built.
TEST_F(NavMeshFile, layerRegionsAreBoundedAsDetourCutsThem)
{
    using Layer = NavMeshFiles::Layer;
    const unsigned char walkable = DT_TILECACHE_WALKABLE_AREA;
    // A strip two cells deep under teeth of 2 x 2 cells, a cell apart and a
    // step higher: big enough for Detour to make polygons of.
    auto comb = [walkable](int teeth, int step, unsigned char toothArea) {
        Layer layer{3 * teeth - 1, 4, {}, {}};
        for (int y = 0; y < layer.height; ++y)
        {
            for (int x = 0; x < layer.width; ++x)
            {
                const bool strip = y < 2;
                layer.heights.push_back(static_cast<unsigned char>(strip ? 0 : step));
                layer.areas.push_back(strip ? walkable : x % 3 == 2 ? DT_TILECACHE_NULL_AREA : toothArea);
            }
        }
        return layer;
    };
    // Every other cell of every other row: 16 x 16 regions of one cell.
    Layer scattered{32, 32, std::vector<unsigned char>(32 * 32, 0), std::vector<unsigned char>(32 * 32, 0)};
    for (int y = 0; y < 32; y += 2)
        for (int x = 0; x < 32; x += 2)
            scattered.areas[x + y * 32] = walkable;

    const int most = navmeshfile::MAX_REGION_NEIGHBOURS;
    const struct
    {
        const char* name;
        Layer layer;
        const char* logged;
    } cases[] = {
        {"as many teeth as a region keeps neighbours", comb(most, 0, walkable), nullptr},
        {"one tooth more", comb(most + 1, 0, walkable), "a region of its layer borders 17 others, more than 16"},
        {"one tooth more, a climb higher", comb(most + 1, 4, walkable), "borders 17 others"},
        {"one tooth more, beyond the climb", comb(most + 1, 5, walkable), nullptr},
        {"one tooth more, of another area", comb(most + 1, 0, 1), nullptr},
        {"256 separate cells", scattered, "its layer splits into more than 255 regions"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = NavMeshFiles::buildLayerBytes(c.layer);
        ASSERT_FALSE(bytes.empty());
        ::testing::internal::CaptureStdout();
        NavMesh* mesh = loadBytes(bytes);
        const std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_NE(mesh, nullptr);
        if (c.logged)
        {
            EXPECT_EQ(tileCount(mesh), 0);
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        else
        {
            EXPECT_EQ(tileCount(mesh), 1);
            EXPECT_EQ(log, "");
        }
    }
}

// Detour builds a tile in the tile cache's arena of 32000 bytes and, where
// the arena runs out partway through, faults or leaves the tile as it was.
// A flat layer of 7920 cells barely decompresses in it and leaves too
// little for the passes after (40 x 198, 45 x 176); one of 7896 (42 x 188)
// was left out silently at load and faulted at the first obstacle on it;
// one of 6552 (42 x 156) is built, but an obstacle splitting its floor
// would have left it uncut. Such a tile is left out at load, and such an
// obstacle refused, with one line; with 6300 cells (42 x 150) the obstacle
// stands.
TEST_F(NavMeshFile, tileBuildsThatWouldRunTheArenaOutAreRefused)
{
    const struct
    {
        int width;
        int height;
        const char* loggedAtLoad;
        const char* loggedForObstacle;
    } cases[] = {
        {40, 198, "tile record 1 refused: its build needs 38046 bytes of the tile cache's arena, which holds 32000",
         nullptr},
        {45, 176, "tile record 1 refused: its build needs 37658 bytes", nullptr},
        {42, 188, "tile record 1 refused: its build needs 37766 bytes", nullptr},
        {42, 156, nullptr,
         "refused: with it tile (0, 0, layer 0): its build needs 32616 bytes of the tile cache's arena, which holds "
         "32000"},
        {42, 150, nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const size_t cells = static_cast<size_t>(c.width) * c.height;
        const NavMeshFiles::Layer flat{c.width, c.height, std::vector<unsigned char>(cells, 0),
                                       std::vector<unsigned char>(cells, DT_TILECACHE_WALKABLE_AREA)};
        ::testing::internal::CaptureStdout();
        NavMesh* mesh = loadBytes(NavMeshFiles::buildLayerBytes(flat));
        std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_NE(mesh, nullptr);
        const int tiles = c.loggedAtLoad ? 0 : 1;
        EXPECT_EQ(tileCount(mesh), tiles);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.loggedAtLoad ? 1 : 0) << log;
        if (c.loggedAtLoad)
        {
            EXPECT_NE(log.find(c.loggedAtLoad), std::string::npos) << log;
        }

        // In the middle of the floor.
        startScene(mesh);
        NavMeshObstacle* obstacle = NavMeshObstacle::create(0.6f, 2.0f);
        ::testing::internal::CaptureStdout();
        addNode(Vec3(c.width * 0.15f, -1.0f, c.height * 0.15f), obstacle);
        step(10);
        log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(obstacle->getObstacleId() == NavMeshObstacle::INVALID_ID, c.loggedForObstacle != nullptr);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.loggedForObstacle ? 1 : 0) << log;
        if (c.loggedForObstacle)
        {
            EXPECT_NE(log.find(c.loggedForObstacle), std::string::npos) << log;
        }
        EXPECT_EQ(tileCount(mesh), tiles);
        endScene();
    }
}

TEST_F(NavMeshFile, geometryLinesAreParsedWhateverTheirEnds)
{
    const std::string dir = TestHome::makeTempDir("geom");
    const std::string clean = "c 1 0 2  3 0 4 0.5 1 0 1\nv 1 2 3\n# c comment\n";
    const std::string messy = "\r\n   \tc 1 0 2  3 0 4 0.5 1 0 1\r\n\r\n\nv 1 2 3\r\n# c comment";
    std::string many;
    for (int i = 0; i < 257; ++i)
        many += "c " + std::to_string(i) + " 0 0  1 0 1 0.5 0 0 1\n";
    NavMeshFiles::writeFile(dir + "/nav.bin", planeFiles().buildNavMeshBytes());

    for (const std::string& text : {clean, messy})
    {
        NavMeshFiles::writeFile(dir + "/geom.obj", std::vector<unsigned char>(text.begin(), text.end()));
        NavMesh* mesh = NavMesh::create(dir + "/nav.bin", dir + "/geom.obj");
        ASSERT_NE(mesh, nullptr);
        const GeomData* geom = mesh->getGeomData();
        ASSERT_EQ(geom->offMeshConCount, 1);
        const float expected[6] = {1, 0, 2, 3, 0, 4};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(geom->offMeshConVerts[i], expected[i]);
        EXPECT_FLOAT_EQ(geom->offMeshConRads[0], 0.5f);
        EXPECT_EQ(geom->offMeshConDirs[0], 1);
        EXPECT_EQ(geom->offMeshConFlags[0], 1);
    }
    NavMeshFiles::writeFile(dir + "/geom.obj", std::vector<unsigned char>(many.begin(), many.end()));
    NavMesh* mesh = NavMesh::create(dir + "/nav.bin", dir + "/geom.obj");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getGeomData()->offMeshConCount, 256);
    EXPECT_EQ(mesh->getGeomData()->offMeshConVerts[255 * 6], 255.0f);

    NavMeshFiles::writeFile(dir + "/empty.obj", {});
    EXPECT_EQ(NavMesh::create(dir + "/nav.bin", dir + "/empty.obj"), nullptr);
}

class NavMeshPath : public kiln::testing::NavMeshSceneFixture
{
};

TEST_F(NavMeshPath, pathOnAPlaneIsEvenlySampledAndEndsAtTheTarget)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    std::vector<Vec3> points = {Vec3(99, 99, 99)};
    mesh->findPath(Vec3(2, 0, 2), Vec3(16, 0, 15), points);
    ASSERT_GT(points.size(), 20u);
    EXPECT_EQ(points[0], Vec3(99, 99, 99));
    for (size_t i = 2; i < points.size(); ++i)
        EXPECT_LE(horizontalDistance(points[i - 1], points[i]), 0.5f + 1e-4f) << i;
    EXPECT_NEAR(points.back().x, 16.0f, 1e-3f);
    EXPECT_NEAR(points.back().z, 15.0f, 1e-3f);

    // Same polygon, 0.3 apart: the start and the target.
    std::vector<Vec3> shortPath;
    mesh->findPath(Vec3(5, 0, 5), Vec3(5.3f, 0, 5), shortPath);
    ASSERT_EQ(shortPath.size(), 2u);
    EXPECT_NEAR(shortPath[1].x, 5.3f, 1e-4f);

    std::vector<Vec3> offMesh;
    mesh->findPath(Vec3(-50, 0, -50), Vec3(5, 0, 5), offMesh);
    EXPECT_TRUE(offMesh.empty());
}

TEST_F(NavMeshPath, pathRoutesAroundAnObstacleAfterUpdate)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(2.0f, 2.0f);
    addNode(Vec3(9.6f, 0, 9.6f), obstacle);
    ASSERT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    step(3);

    std::vector<Vec3> points;
    mesh->findPath(Vec3(9.6f, 0, 3), Vec3(9.6f, 0, 16), points);
    ASSERT_FALSE(points.empty());
    float closest = 1e9f;
    for (const Vec3& p : points)
        closest = std::min(closest, horizontalDistance(p, Vec3(9.6f, 0, 9.6f)));
    EXPECT_GT(closest, 2.0f);
    EXPECT_NEAR(points.back().z, 16.0f, 1e-3f);
}

TEST_F(NavMeshPath, pathThroughAnOffMeshLinkKeepsItsStartEvenAndContinuesFromItsEnd)
{
    NavMeshFiles files(2, 2);
    files.addRect({0, 0, files.getWorldWidth(), 8});
    files.addRect({0, 11, files.getWorldWidth(), files.getWorldDepth()});
    files.addConnection({{5, 0, 7}, {5, 0, 12}, 0.6f, 1});
    NavMesh* mesh = load(files);
    ASSERT_NE(mesh, nullptr);
    std::vector<Vec3> points;
    mesh->findPath(Vec3(5, 0, 2), Vec3(5, 0, 17), points);
    ASSERT_FALSE(points.empty());
    size_t linkStart = 0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (horizontalDistance(points[i], Vec3(5, 0, 7)) < 1e-3f)
            linkStart = i;
    }
    ASSERT_GT(linkStart, 0u);
    EXPECT_EQ((linkStart + 1) % 2, 0u);
    EXPECT_LT(horizontalDistance(points[linkStart + 1], Vec3(5, 0, 12)), 1e-3f);
    EXPECT_NEAR(points.back().z, 17.0f, 1e-3f);
    EXPECT_LE(points.size(), static_cast<size_t>(NavMesh::MAX_PATH_POINTS));
}

// From a ledge with no way down to a floor below, Detour finds only the
// ledge's part of a corridor: the path walks the ledge and stops on it at
// the point nearest the end, every point on the mesh at its height, however
// high the end is given. Its last step used to drop off the ledge to a
// height of 0 taken where Detour had none at the ledge's very edge.
TEST_F(NavMeshPath, pathThatCannotReachItsEndStopsOnTheLedgeNearestIt)
{
    NavMeshFiles files(2, 2);
    files.addRect({0, 0, files.getWorldWidth(), files.getWorldDepth()});
    NavMeshFiles::Rect ledge{4, 4, 10, 10};
    ledge.y = 4.0f;
    files.addRect(ledge);
    NavMesh* mesh = load(files);
    ASSERT_NE(mesh, nullptr);
    dtNavMeshQuery* query = mesh->getNavMeshQuery();
    const dtQueryFilter filter;
    for (const Vec3& end : {Vec3(16, 0, 16), Vec3(16, 0.7f, 16), Vec3(16, 0, 7), Vec3(7, 0, 16)})
    {
        SCOPED_TRACE(end.x + end.y * 1000 + end.z * 100);
        std::vector<Vec3> points;
        mesh->findPath(Vec3(7, 4, 7), end, points);
        ASSERT_GE(points.size(), 2u);
        for (size_t i = 0; i < points.size(); ++i)
        {
            SCOPED_TRACE(i);
            const Vec3& p = points[i];
            const float at[3] = {p.x, p.y, p.z};
            const float near[3] = {0.01f, 0.3f, 0.01f};
            dtPolyRef poly = 0;
            float onMesh[3] = {0, 0, 0};
            query->findNearestPoly(at, near, &filter, &poly, onMesh);
            EXPECT_NE(poly, 0u) << p.x << ", " << p.y << ", " << p.z;
            EXPECT_NEAR(onMesh[1], p.y, 0.25f);
            EXPECT_NEAR(p.y, 4.0f, 0.5f);
            if (i > 0)
            {
                EXPECT_LE(horizontalDistance(points[i - 1], p), 0.5f + 1e-4f);
            }
        }
        // On the ledge, at its walkable edge toward the end (the agent's
        // radius in from the rect).
        const Vec3& last = points.back();
        EXPECT_TRUE(last.x > 4 && last.x < 10 && last.z > 4 && last.z < 10) << last.x << ", " << last.z;
        EXPECT_GT(end.x > 10 ? last.x : last.z, 8.9f);
    }
}

class NavMeshSlots : public kiln::testing::NavMeshSceneFixture
{
};

TEST_F(NavMeshSlots, agentSlotsAreFixedAndReused)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < 129; ++i)
    {
        NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
        addNode(Vec3(1.0f + (i % 16), 0, 1.0f + (i / 16)), agent);
        agents.push_back(agent);
    }
    EXPECT_EQ(agents[127]->getId(), 127);
    EXPECT_EQ(agents[128]->getId(), -1);
    mesh->removeNavMeshAgent(agents[3]);
    EXPECT_EQ(mesh->getAgents()[3], nullptr);
    mesh->addNavMeshAgent(agents[128]);
    EXPECT_EQ(mesh->getAgents()[3], agents[128]);
}

// An agent or obstacle joining a mesh with every slot taken joined none
// without a word, the obstacle leaving its ground open. It still joins none,
// and the mesh says so once as it tries; once a slot is free, its node
// entering again joins.
TEST_F(NavMeshSlots, aComponentPastEverySlotJoinsNoneAndSaysSoOnce)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    std::vector<Node*> nodes;
    const std::vector<NavMeshObstacle*> obstacles = addObstacleGrid(mesh->getObstacles().size(), nodes);
    for (int i = 0; i < NavMesh::MAX_AGENTS; ++i)
        addNode(Vec3(1.0f + (i % 16), 0, 1.0f + (i / 16)), NavMeshAgent::create(NavMeshAgentParam()));
    step(2);

    NavMeshObstacle* obstacle = NavMeshObstacle::create(0.3f, 1.0f);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    ::testing::internal::CaptureStdout();
    Node* obstacleNode = addNode(Vec3(8, 0, 12), obstacle);
    addNode(Vec3(8, 0, 13), agent);
    step(30);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "NavMesh: obstacle at (8, 0, 12), radius 0.3, height 1 not taken: the mesh holds 128 obstacles, as "
                   "many as it has room for\n"
                   "NavMesh: an agent is not taken: the mesh holds 128 agents, as many as it has room for\n");
    EXPECT_EQ(obstacle->getNavMesh(), nullptr);
    EXPECT_EQ(agent->getNavMesh(), nullptr);

    nodes[5]->removeFromParent();
    obstacleNode->removeFromParent();
    scene->addChild(obstacleNode);
    step(1);
    EXPECT_EQ(obstacle->getNavMesh(), mesh);
    EXPECT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_EQ(obstacles[5]->getNavMesh(), nullptr);
}

TEST_F(NavMeshSlots, replacingTheMeshReleasesItsAgentsAndObstaclesFirst)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    Node* walker = addNode(Vec3(2, 0, 2), agent);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    addNode(Vec3(8, 0, 8), obstacle);
    agent->move(Vec3(10, 0, 10));
    step(10);
    ASSERT_NE(agent->getId(), -1);

    scene->setNavMesh(load());
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(agent->getId(), -1);
    EXPECT_EQ(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_EQ(agent->getVelocity(), Vec3::ZERO);
    step(10);
    walker->removeFromParent();
    step(1);
}

// A mesh the scene lets go while the game still holds it keeps the
// components that joined it until they leave it, and a component leaves the
// mesh it joined: one whose node left and entered again belongs to the
// scene's new mesh, and the old one, released later, clears only the one
// still in it. It used to clear every component in its slots, including
// those that had since joined the new mesh: the agent never moved again,
// and the new crowd and tile cache kept both after their nodes left.
TEST_F(NavMeshSlots, aMeshThatGoesTouchesOnlyTheComponentsThatJoinedIt)
{
    NavMesh* first = load();
    ASSERT_NE(first, nullptr);
    first->retain();
    startScene(first);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    Node* walker = addNode(Vec3(2, 0, 2), agent);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    Node* blocker = addNode(Vec3(8, 0, 14), obstacle);
    NavMeshAgent* stayer = NavMeshAgent::create(NavMeshAgentParam());
    addNode(Vec3(15, 0, 3), stayer);
    step(5);

    NavMesh* second = load();
    ASSERT_NE(second, nullptr);
    scene->setNavMesh(second);
    for (Node* node : {walker, blocker})
    {
        node->retain();
        node->removeFromParent();
        scene->addChild(node);
        node->release();
    }
    auto holds = [](const auto& slots, const auto* component) {
        return std::count(slots.begin(), slots.end(), component);
    };
    EXPECT_EQ(holds(first->getAgents(), agent), 0);
    EXPECT_EQ(holds(first->getObstacles(), obstacle), 0);
    EXPECT_EQ(holds(first->getAgents(), stayer), 1);
    EXPECT_EQ(holds(second->getAgents(), agent), 1);
    EXPECT_EQ(holds(second->getObstacles(), obstacle), 1);

    first->release();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(kiln::testing::componentsNotOwnedByTheirMesh(*second), "");
    EXPECT_EQ(stayer->getId(), -1);
    ASSERT_NE(agent->getId(), -1);
    ASSERT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
    EXPECT_NE(second->getTileCache()->getObstacleByRef(obstacle->getObstacleId()), nullptr);
    agent->move(Vec3(8, 0, 2));
    step(120);
    EXPECT_GT(walker->getPosition3D().x, 6.0f);

    // Leaving takes them out of the second mesh's crowd and tile cache.
    walker->removeFromParent();
    blocker->removeFromParent();
    step(30);
    int active = 0;
    for (int i = 0; i < second->getCrowd()->getAgentCount(); ++i)
        active += second->getCrowd()->getAgent(i)->active;
    EXPECT_EQ(active, 0);
    const dtTileCache* tileCache = second->getTileCache();
    int standing = 0;
    for (int i = 0; i < tileCache->getObstacleCount(); ++i)
        standing += tileCache->getObstacle(i)->state != DT_OBSTACLE_EMPTY;
    EXPECT_EQ(standing, 0);
    EXPECT_EQ(holds(second->getAgents(), agent), 0);
    EXPECT_EQ(holds(second->getObstacles(), obstacle), 0);
    EXPECT_EQ(kiln::testing::componentsNotOwnedByTheirMesh(*second), "");
    EXPECT_EQ(kiln::testing::standingObstaclesNoComponentHolds(*second), 0);
}

// A component given to a mesh again takes no second slot, and one given to
// another mesh leaves the first: the crowd or tile cache it left keeps
// nothing of it.
TEST_F(NavMeshSlots, aComponentGivenAgainBelongsToTheLastMeshOnly)
{
    NavMesh* first = load();
    NavMesh* second = load();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    startScene(first);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    addNode(Vec3(2, 0, 2), agent);
    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    addNode(Vec3(8, 0, 14), obstacle);
    first->addNavMeshAgent(agent);
    first->addNavMeshObstacle(obstacle);
    first->update(kFrame);
    auto holds = [](const auto& slots, const auto* component) {
        return std::count(slots.begin(), slots.end(), component);
    };
    EXPECT_EQ(holds(first->getAgents(), agent), 1);
    EXPECT_EQ(holds(first->getObstacles(), obstacle), 1);
    EXPECT_EQ(first->getCrowd()->getAgent(1)->active, false);

    second->addNavMeshAgent(agent);
    second->addNavMeshObstacle(obstacle);
    for (int i = 0; i < 10; ++i)
    {
        first->update(kFrame);
        second->update(kFrame);
    }
    EXPECT_EQ(holds(first->getAgents(), agent), 0);
    EXPECT_EQ(holds(first->getObstacles(), obstacle), 0);
    EXPECT_EQ(holds(second->getAgents(), agent), 1);
    EXPECT_EQ(holds(second->getObstacles(), obstacle), 1);
    EXPECT_EQ(first->getCrowd()->getAgent(0)->active, false);
    int standing = 0;
    for (int i = 0; i < first->getTileCache()->getObstacleCount(); ++i)
        standing += first->getTileCache()->getObstacle(i)->state != DT_OBSTACLE_EMPTY;
    EXPECT_EQ(standing, 0);
    EXPECT_NE(second->getTileCache()->getObstacleByRef(obstacle->getObstacleId()), nullptr);
    EXPECT_EQ(kiln::testing::componentsNotOwnedByTheirMesh(*first), "");
    EXPECT_EQ(kiln::testing::componentsNotOwnedByTheirMesh(*second), "");
}

TEST_F(NavMeshSlots, debugDrawQueuesOnlyWhenEnabledAndNeedsNoGL)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    mesh->debugDraw(nullptr);
    EXPECT_TRUE(mesh->getDebugDraw().getVertices().empty());
}

TEST_F(NavMeshSlots, sceneRetainsItsMeshAndDebugCameraAndStepsTheMesh)
{
    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    EXPECT_EQ(scene->getNavMesh(), mesh);
    const unsigned int held = mesh->getReferenceCount();
    scene->setNavMesh(mesh);
    EXPECT_EQ(mesh->getReferenceCount(), held);

    kiln::Camera* camera = kiln::Camera::create();
    const unsigned int cameraRefs = camera->getReferenceCount();
    scene->setNavMeshDebugCamera(camera);
    EXPECT_EQ(camera->getReferenceCount(), cameraRefs + 1);
    EXPECT_EQ(scene->getNavMeshDebugCamera(), camera);
    scene->setNavMeshDebugCamera(nullptr);
    EXPECT_EQ(camera->getReferenceCount(), cameraRefs);

    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    Node* node = addNode(Vec3(3, 0, 3), agent);
    agent->move(Vec3(6, 0, 3));
    step(60);
    EXPECT_GT(node->getPosition3D().x, 4.0f);

    scene->setNavMesh(nullptr);
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(agent->getId(), -1);
}

class NavMeshUpdate : public kiln::testing::NavMeshSceneFixture
{
protected:
    static float distance2D(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

// A move callback may change whatever its update walks: the agents and
// obstacles after it and before it, and the mesh itself, swapped or
// released by the scene that was its only holder (also when the game steps
// the mesh itself). The mesh used to go on through its freed slots, crowd
// and tile cache once the callback let it go.
TEST_F(NavMeshUpdate, aCallbackMayChangeTheWorldItsUpdateWalks)
{
    enum Change
    {
        SWAP_THE_MESH,
        RELEASE_THE_MESH,
        RELEASE_THE_MESH_STEPPED_BY_THE_GAME,
        CHANGE_EVERYTHING,
    };
    for (Change change : {SWAP_THE_MESH, RELEASE_THE_MESH, RELEASE_THE_MESH_STEPPED_BY_THE_GAME, CHANGE_EVERYTHING})
    {
        SCOPED_TRACE(change);
        NavMesh* first = load();
        NavMesh* second = load();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        second->retain();
        startScene(first);
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();

        std::vector<Node*> obstacleNodes;
        addObstacleGrid(3, obstacleNodes);
        std::vector<NavMeshAgent*> agents;
        std::vector<Node*> walkers;
        std::vector<int> calls(5, 0);
        for (int i = 0; i < 4; ++i)
        {
            agents.push_back(NavMeshAgent::create(NavMeshAgentParam()));
            walkers.push_back(addNode(Vec3(3.0f + 2 * i, 0, 4), agents.back()));
        }
        NavMeshAgent* added = NavMeshAgent::create(NavMeshAgentParam());
        added->retain();
        bool changed = false;
        auto count = [&calls](int i) { return [&calls, i](NavMeshAgent*, float) { ++calls[i]; }; };
        for (int i = 1; i < 4; ++i)
            agents[i]->move(Vec3(3.0f + 2 * i, 0, 12), count(i));
        agents[0]->move(Vec3(3, 0, 12), [&](NavMeshAgent*, float) {
            ++calls[0];
            if (changed || calls[0] < 5)
                return;
            changed = true;
            if (change == CHANGE_EVERYTHING)
            {
                walkers[2]->removeFromParent();
                walkers[1]->removeComponent(agents[1]);
                agents[3]->pause();
                walkers[3]->setPosition3D(Vec3(14, 0, 14));
                agents[3]->resume();
                agents[3]->move(Vec3(4, 0, 14), count(3));
                addNode(Vec3(10, 0, 6), added);
                added->move(Vec3(10, 0, 12), count(4));
                obstacleNodes[0]->removeFromParent();
                addNode(Vec3(6, 0, 9), NavMeshObstacle::create(0.5f, 1.0f));
            }
            scene->setNavMesh(change == SWAP_THE_MESH || change == CHANGE_EVERYTHING ? second : nullptr);
        });
        // The callbacks are called from the update after the one that
        // takes their moves: the fifth call comes at the sixth.
        step(5);
        const std::vector<int> before = calls;
        if (change == RELEASE_THE_MESH_STEPPED_BY_THE_GAME)
            first->update(kFrame);
        else
            step(1);
        ASSERT_TRUE(changed);
        // Each agent the update began with and still held had its one call;
        // the one that joined in it had at most one.
        EXPECT_EQ(calls[0], before[0] + 1);
        EXPECT_EQ(calls[3], before[3] + 1);
        EXPECT_LE(calls[4], 1);
        // The mesh let go is gone, and every agent it held is out of it.
        for (NavMeshAgent* agent : {agents[0], agents[3], added})
        {
            EXPECT_EQ(agent->getNavMesh(), nullptr);
            EXPECT_EQ(agent->getId(), -1);
        }
        step(10);
        added->release();
        second->release();
        endScene();
    }
}

// A component a callback removes and adds again in the same pass waits, as
// one it adds, for the next pass, whatever slot it takes back: into the
// slot it had, or into another after a new agent took that one. It used to
// be stepped in the pass that had lost it when it came back to a slot the
// pass had not reached.
TEST_F(NavMeshUpdate, aComponentRemovedAndAddedAgainInAPassWaitsForTheNextOne)
{
    for (bool anotherSlot : {false, true})
    {
        SCOPED_TRACE(anotherSlot);
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshAgent* first = NavMeshAgent::create(NavMeshAgentParam());
        NavMeshAgent* again = NavMeshAgent::create(NavMeshAgentParam());
        NavMeshAgent* newcomer = NavMeshAgent::create(NavMeshAgentParam());
        newcomer->retain();
        addNode(Vec3(3, 0, 4), first);
        Node* againNode = addNode(Vec3(6, 0, 4), again);
        addNode(Vec3(9, 0, 4), NavMeshAgent::create(NavMeshAgentParam()));
        ASSERT_EQ(mesh->getAgents()[1], again);

        int frame = 0;
        std::vector<int> againCalls(12, 0);
        std::vector<int> newcomerCalls(12, 0);
        first->move(Vec3(3, 0, 14), [&](NavMeshAgent*, float) {
            if (frame != 5)
                return;
            againNode->retain();
            againNode->removeFromParent();
            if (anotherSlot)
            {
                addNode(Vec3(12, 0, 4), newcomer);
                newcomer->move(Vec3(12, 0, 14), [&](NavMeshAgent*, float) { ++newcomerCalls[frame]; });
            }
            scene->addChild(againNode);
            againNode->release();
        });
        again->move(Vec3(6, 0, 14), [&](NavMeshAgent*, float) { ++againCalls[frame]; });
        for (frame = 0; frame < 12; ++frame)
            step(1);

        EXPECT_EQ(mesh->getAgents()[anotherSlot ? 3 : 1], again);
        for (int f = 0; f < 12; ++f)
        {
            SCOPED_TRACE(f);
            // A move's callback is called from the update after the one
            // that takes it.
            EXPECT_EQ(againCalls[f], f == 0 || f == 5 ? 0 : 1);
            EXPECT_EQ(newcomerCalls[f], anotherSlot && f > 6 ? 1 : 0);
        }
        newcomer->release();
        endScene();
    }
}

// Two agents walking head-on beside rows of idle agents steer round each
// other however many idle ones the crowd's search of them crosses. Past 31
// of them it used to find the first 32 agents filed, row by row from the
// lowest z, and the two walked through each other.
TEST_F(NavMeshUpdate, agentsInAThickCrowdStillSteerRoundEachOther)
{
    for (int idle : {0, 22, 33, 44, 100})
    {
        SCOPED_TRACE(idle);
        NavMeshFiles files(1, 1, 48);
        files.addRect({0.0f, 0.0f, files.getWorldWidth(), files.getWorldDepth()});
        NavMesh* mesh = load(files);
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        for (int i = 0; i < idle; ++i)
            addNode(Vec3(1.0f + (i % 11) * 1.25f, 0, 10.6f - (i / 11) * 1.25f),
                    NavMeshAgent::create(NavMeshAgentParam()));
        NavMeshAgent* east = NavMeshAgent::create(NavMeshAgentParam());
        NavMeshAgent* west = NavMeshAgent::create(NavMeshAgentParam());
        Node* eastward = addNode(Vec3(1.5f, 0, 12.6f), east);
        Node* westward = addNode(Vec3(12.9f, 0, 12.6f), west);
        east->move(Vec3(12.9f, 0, 12.6f));
        west->move(Vec3(1.5f, 0, 12.6f));
        float closest = std::numeric_limits<float>::infinity();
        for (int frame = 0; frame < 400; ++frame)
        {
            step(1);
            closest = std::min(closest, distance2D(eastward->getPosition3D(), westward->getPosition3D()));
        }
        EXPECT_GT(closest, 1.0f);
        EXPECT_GT(eastward->getPosition3D().x, westward->getPosition3D().x + 5.0f);
        endScene();
    }
}

// Every finite step of 0 or more is taken, from none to ten seconds at once
// and on past them (of which the crowd walks ten): the agent walks by it,
// stays on the mesh, arrives and stays there, and its callback counts it.
// Steps of a second or more used to leave it circling its goal, and then
// steps past 28 s, which went to the crowd in steps longer than 0.25 s. A
// step that is not finite, or below 0, is refused with one line and changes
// nothing; one used to turn every position into NaN, or walk agents back.
TEST_F(NavMeshUpdate, everyFiniteStepOfZeroOrMoreIsTakenAndNoOtherIs)
{
    for (float dt : {0.0f, 1e-6f, 1.0f / 60.0f, 0.25f, 1.0f, 10.0f, 40.0f, 1e6f})
    {
        SCOPED_TRACE(dt);
        NavMesh* mesh = load();
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
        Node* node = addNode(Vec3(2, 0, 2), agent);
        float seen = 0.0f;
        const Vec3 target(16, 0, 14);
        agent->move(target, [&seen](NavMeshAgent*, float time) { seen = time; });
        const int steps = dt >= 1.0f / 60.0f ? static_cast<int>(30.0f / dt) + 2 : 300;
        for (int i = 0; i < steps; ++i)
        {
            mesh->update(dt);
            const Vec3 p = node->getPosition3D();
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "step " << i;
            ASSERT_TRUE(p.x >= 0 && p.x <= 19.2f && p.z >= 0 && p.z <= 19.2f) << "step " << i << " at " << p.x
                                                                              << ", " << p.z;
        }
        EXPECT_NEAR(seen, dt * (steps - 1), 1e-3f + dt * steps * 1e-4f);
        const float left = distance2D(node->getPosition3D(), target);
        if (dt == 0.0f)
        {
            EXPECT_FLOAT_EQ(distance2D(node->getPosition3D(), Vec3(2, 0, 2)), 0.0f);
        }
        else if (dt >= 1.0f / 60.0f)
        {
            EXPECT_LT(left, 0.5f);
        }
        endScene();
    }

    NavMesh* mesh = load();
    ASSERT_NE(mesh, nullptr);
    startScene(mesh);
    NavMeshAgent* agent = NavMeshAgent::create(NavMeshAgentParam());
    Node* node = addNode(Vec3(2, 0, 2), agent);
    int calls = 0;
    agent->move(Vec3(16, 0, 14), [&calls](NavMeshAgent*, float) { ++calls; });
    step(30);
    const Vec3 was = node->getPosition3D();
    const int callsWere = calls;
    for (float dt : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(), -1.0f / 60.0f})
    {
        SCOPED_TRACE(dt);
        ::testing::internal::CaptureStdout();
        scene->stepPhysicsAndNavigation(dt);
        const std::string log = ::testing::internal::GetCapturedStdout();
        char expected[128];
        std::snprintf(expected, sizeof(expected),
                      "NavMesh: a time step of %g s refused: a step must be finite and at least 0\n",
                      static_cast<double>(dt));
        EXPECT_EQ(log, expected);
        EXPECT_EQ(node->getPosition3D(), was);
        EXPECT_EQ(calls, callsWere);
    }
    step(1);
    EXPECT_NE(node->getPosition3D(), was);
}
