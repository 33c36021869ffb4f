/*
 * Checks the byte count that TileBuildMeter gives for building one navigation mesh tile against
 * what the tile cache's own build leaves on its arena. For each case the test loads a mesh, starts
 * a scene and adds obstacles one at a time, rebuilding every tile in each round. The expected
 * figure comes by another path: measure() unpacks the same tile with the meter, copies its layer,
 * marks the obstacles on the copy and asks the meter for the total. The arena's top has to be read
 * straight after a tile's build, before the next build starts the arena over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <DetourNavMesh.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "navmesh/LinearAllocator.h"
#include "navmesh/NavMesh.h"
#include "navmesh/NavMeshObstacle.h"
#include "navmesh/TileBuildMeter.h"
#include "support/NavMeshFiles.h"
#include "support/NavMeshSceneFixture.h"

using namespace kiln;
using kiln::testing::NavMeshFiles;

namespace {

class TileBuildMeterScene : public kiln::testing::NavMeshSceneFixture
{
protected:
    // The meter's figure for the tile with the obstacles the tile cache
    // marks on it now.
    static int64_t measure(NavMesh* mesh, dtCompressedTileRef ref)
    {
        dtTileCache* tileCache = mesh->getTileCache();
        const dtCompressedTile* tile = tileCache->getTileByRef(ref);
        TileBuildMeter meter;
        int64_t decompressedBytes = 0;
        const dtTileCacheLayer* unpacked =
            meter.decompress(*tileCache->getCompressor(), tile->data, tile->dataSize, &decompressedBytes);
        // The result of -1 is no byte count, so a tile that does not unpack fails the comparison
        // in the test.
        if (!unpacked)
            return -1;
        dtTileCacheLayerHeader header = *unpacked->header;
        const size_t cells = static_cast<size_t>(header.width) * header.height;
        // Marking obstacles writes to the areas while the unpacked layer is const, hence the
        // copies. For the flat 42 x 150 layer each holds 6300 cells.
        std::vector<unsigned char> heights(unpacked->heights, unpacked->heights + cells);
        std::vector<unsigned char> areas(unpacked->areas, unpacked->areas + cells);
        std::vector<unsigned char> connections(unpacked->cons, unpacked->cons + cells);
        std::vector<unsigned char> regions(cells);
        // The layer holds bare pointers, so the header and the four vectors must live until
        // buildBytes() returns. The 0 is its region count.
        dtTileCacheLayer layer{&header, 0, heights.data(), areas.data(), connections.data(), regions.data()};
        const dtTileCacheParams& params = *tileCache->getParams();
        for (int i = 0; i < tileCache->getObstacleCount(); ++i)
        {
            const dtTileCacheObstacle* ob = tileCache->getObstacle(i);
            // Detour's own build passes over empty slots and obstacles being removed; counting any
            // of those here would make the two figures differ.
            const bool marked = ob->state == DT_OBSTACLE_PROCESSING || ob->state == DT_OBSTACLE_PROCESSED;
            if (marked && std::count(ob->touched, ob->touched + ob->ntouched, ref) > 0)
                dtMarkCylinderArea(layer, header.bmin, params.cs, params.ch, ob->cylinder.pos, ob->cylinder.radius,
                                   ob->cylinder.height, DT_TILECACHE_NULL_AREA);
        }
        return meter.buildBytes(layer, decompressedBytes, params);
    }

    static NavMeshFiles::Layer flat(int width, int height)
    {
        // Both grids run row by row, so a caller changes the cell at column x and row y through
        // index x + y * width.
        const size_t cells = static_cast<size_t>(width) * height;
        return {width, height, std::vector<unsigned char>(cells, 0),
                std::vector<unsigned char>(cells, DT_TILECACHE_WALKABLE_AREA)};
    }

    // Bands of 8 columns, each 2 cells higher than the last (within the
    // climb), with a hole of 4 x 4 cells in every band.
    static NavMeshFiles::Layer terraces()
    {
        NavMeshFiles::Layer layer = flat(40, 40);
        for (int y = 0; y < layer.height; ++y)
        {
            for (int x = 0; x < layer.width; ++x)
            {
                const size_t cell = static_cast<size_t>(x + y * layer.width);
                // The integer division comes first: columns 0 to 7 get height 0, columns 8 to 15
                // get 2, and columns 32 to 39 get 8.
                layer.heights[cell] = static_cast<unsigned char>(x / 8 * 2);
                // Each band's hole lies 4 rows further on than the last. Band 1 loses columns 10
                // to 13 in rows 14 to 17, band 4 columns 34 to 37 in rows 26 to 29.
                if (x % 8 >= 2 && x % 8 < 6 && y >= 10 + x / 8 * 4 && y < 14 + x / 8 * 4)
                    layer.areas[cell] = DT_TILECACHE_NULL_AREA;
            }
        }
        return layer;
    }
};

} // namespace

// The tile cache's arena never gives a block back, so after a build its top
// (which its next reset makes its high) is what the build took: the meter
// says that, to the byte, for tiles Recast made and for layers given cell by
// cell, one of them at the arena's limit, bare and under obstacles.
TEST_F(TileBuildMeterScene, measuresWhatTheTileCachesBuildTakesOfItsArena)
{
    struct Obstacle
    {
        Vec3 place;
        float radius;
    };
    const struct
    {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<Obstacle> obstacles;
    } cases[] = {
        {"2 x 2 tiles of Recast's", planeFiles().buildNavMeshBytes(),
         {{Vec3(9.6f, 0, 9.6f), 0.6f}, {Vec3(3, 0, 4), 1.5f}, {Vec3(15, 0, 2), 0.3f}}},
        {"flat 42 x 42", NavMeshFiles::buildLayerBytes(flat(42, 42)),
         {{Vec3(6.3f, -1, 6.3f), 0.6f}, {Vec3(2, -1, 10), 1.0f}, {Vec3(0.2f, -1, 0.2f), 0.5f}}},
        {"flat 42 x 150", NavMeshFiles::buildLayerBytes(flat(42, 150)), {{Vec3(6.3f, -1, 22.5f), 0.6f}}},
        {"terraces", NavMeshFiles::buildLayerBytes(terraces()),
         {{Vec3(7.5f, -1, 3), 0.6f}, {Vec3(9, -0.6f, 9), 0.9f}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        NavMesh* mesh = loadBytes(c.bytes);
        ASSERT_NE(mesh, nullptr);
        startScene(mesh);
        dtTileCache* tileCache = mesh->getTileCache();
        // static_cast checks nothing, so this holds only while NavMesh gives its tile cache a
        // LinearAllocator.
        const LinearAllocator* arena = static_cast<const LinearAllocator*>(tileCache->getAlloc());
        // Bare first, then with one obstacle more each round.
        for (size_t standing = 0; standing <= c.obstacles.size(); ++standing)
        {
            SCOPED_TRACE(standing);
            // Round k adds entry k - 1 and keeps the earlier ones, so three obstacles make four
            // rounds.
            if (standing > 0)
            {
                NavMeshObstacle* obstacle = NavMeshObstacle::create(c.obstacles[standing - 1].radius, 2.0f);
                addNode(c.obstacles[standing - 1].place, obstacle);
                step(10);
                // Without this check, an obstacle the mesh did not take would leave the round
                // measuring the same tiles as the one before.
                ASSERT_NE(obstacle->getObstacleId(), NavMeshObstacle::INVALID_ID);
            }
            int built = 0;
            for (int i = 0; i < tileCache->getTileCount(); ++i)
            {
                const dtCompressedTile* tile = tileCache->getTile(i);
                // Detour's tile count is the number of slots, and a slot without a header holds no
                // tile.
                if (!tile->header)
                    continue;
                const dtCompressedTileRef ref = tileCache->getTileRef(tile);
                ASSERT_TRUE(dtStatusSucceed(tileCache->buildNavMeshTile(ref, mesh->getNavMesh())));
                EXPECT_EQ(arena->getTop(), measure(mesh, ref)) << "tile " << i;
                ++built;
            }
            // A mesh without tiles would otherwise pass with nothing compared.
            EXPECT_GT(built, 0);
        }
        endScene();
    }
}
