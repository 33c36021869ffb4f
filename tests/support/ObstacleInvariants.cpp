#include "support/ObstacleInvariants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "navmesh/GeomData.h"
#include "navmesh/MeshProcess.h"
#include "navmesh/NavMesh.h"

namespace kiln {
namespace testing {

namespace {

// A decompressed layer of the tile cache, freed with it.
struct UnpackedLayer
{
    dtTileCacheAlloc* alloc;
    dtTileCacheLayer* layer = nullptr;

    ~UnpackedLayer() { dtFreeTileCacheLayer(alloc, layer); }
};

// The contours and polygons of one build, freed with it.
struct BuildParts
{
    dtTileCacheAlloc* alloc;
    dtTileCacheContourSet* contours = nullptr;
    dtTileCachePolyMesh* polygons = nullptr;

    ~BuildParts()
    {
        if (polygons)
            dtFreeTileCachePolyMesh(alloc, polygons);
        if (contours)
            dtFreeTileCacheContourSet(alloc, contours);
    }
};

// The ground part of a navigation-mesh tile, which the navigation mesh keeps
// as built: its off-mesh connections' ends are moved onto the mesh as they
// are linked, and its links change with its neighbours.
struct GroundTile
{
    struct Polygon
    {
        unsigned short verts[DT_VERTS_PER_POLYGON];
        unsigned short neis[DT_VERTS_PER_POLYGON];
        unsigned short flags;
        unsigned char vertCount;
        unsigned char areaAndType;

        bool operator==(const Polygon& other) const
        {
            return std::memcmp(verts, other.verts, sizeof(verts)) == 0 &&
                   std::memcmp(neis, other.neis, sizeof(neis)) == 0 && flags == other.flags &&
                   vertCount == other.vertCount && areaAndType == other.areaAndType;
        }
    };

    bool exists = false;
    std::vector<float> verts;
    std::vector<Polygon> polygons;

    bool operator==(const GroundTile& other) const
    {
        return exists == other.exists && verts == other.verts && polygons == other.polygons;
    }
};

GroundTile groundOf(const dtMeshTile* tile)
{
    GroundTile ground;
    if (!tile || !tile->header)
        return ground;
    ground.exists = true;
    const int groundVerts = tile->header->vertCount - 2 * tile->header->offMeshConCount;
    ground.verts.assign(tile->verts, tile->verts + 3 * groundVerts);
    for (int i = 0; i < tile->header->offMeshBase; ++i)
    {
        const dtPoly& poly = tile->polys[i];
        GroundTile::Polygon polygon;
        std::memcpy(polygon.verts, poly.verts, sizeof(polygon.verts));
        std::memcpy(polygon.neis, poly.neis, sizeof(polygon.neis));
        polygon.flags = poly.flags;
        polygon.vertCount = poly.vertCount;
        polygon.areaAndType = poly.areaAndtype;
        ground.polygons.push_back(polygon);
    }
    return ground;
}

std::string describe(const ObstacleCylinder& c)
{
    char text[160];
    std::snprintf(text, sizeof(text), "obstacle at (%g, %g, %g), radius %g, height %g", c.base.x, c.base.y, c.base.z,
                  c.radius, c.height);
    return text;
}

std::string describe(const dtTileCacheLayerHeader& header)
{
    char text[64];
    std::snprintf(text, sizeof(text), "tile (%d, %d, layer %d)", header.tx, header.ty, header.tlayer);
    return text;
}

// A cylinder and the tiles under it: those the tile cache finds under its
// box, as it finds the tiles it marks an obstacle on.
struct Obstacle
{
    ObstacleCylinder cylinder;
    std::vector<dtCompressedTileRef> tiles;

    Obstacle(dtTileCache* tileCache, const ObstacleCylinder& c)
        : cylinder(c)
    {
        const float boxMin[3] = {c.base.x - c.radius, c.base.y, c.base.z - c.radius};
        const float boxMax[3] = {c.base.x + c.radius, c.base.y + c.height, c.base.z + c.radius};
        // More than the tile cache marks one obstacle on, so that none it
        // would drop is missed here.
        dtCompressedTileRef found[4 * DT_MAX_TOUCHED_TILES];
        int count = 0;
        tileCache->queryTiles(boxMin, boxMax, found, &count, 4 * DT_MAX_TOUCHED_TILES);
        tiles.assign(found, found + count);
    }

    bool isOver(dtCompressedTileRef tile) const { return std::find(tiles.begin(), tiles.end(), tile) != tiles.end(); }
};

std::string describe(const Obstacle& obstacle)
{
    return describe(obstacle.cylinder);
}

// One tile of the tile cache, decompressed, and what is built from it.
class TileCheck
{
public:
    TileCheck(NavMesh* mesh, const dtCompressedTile& tile, const dtTileCacheLayer& layer, MeshProcess& process)
        : _mesh(mesh)
        , _ref(mesh->getTileCache()->getTileRef(&tile))
        , _layer(layer)
        , _params(*mesh->getTileCache()->getParams())
        , _cells(static_cast<size_t>(layer.header->width) * layer.header->height)
        , _process(process)
    {
    }

    const dtTileCacheLayerHeader& header() const { return *_layer.header; }
    std::vector<unsigned char> areas() const { return std::vector<unsigned char>(_layer.areas, _layer.areas + _cells); }

    // Leaves out the cells the obstacle covers on this tile; returns how
    // many of the layer's walkable cells it covers.
    int cover(const Obstacle& obstacle, std::vector<unsigned char>& areas) const
    {
        if (!obstacle.isOver(_ref))
            return 0;
        const ObstacleCylinder& c = obstacle.cylinder;
        // The cells under its circle, as the tile cache picks them: those it
        // marks on a flat copy of the layer that a cylinder of no height on
        // the floor covers whole.
        std::vector<unsigned char> flatHeights(_cells, 0);
        std::vector<unsigned char> footprint(_cells, 1);
        dtTileCacheLayer flat{_layer.header, 0, flatHeights.data(), footprint.data(), _layer.cons, nullptr};
        const float floorY = header().bmin[1];
        const float pos[3] = {c.base.x, floorY, c.base.z};
        dtMarkCylinderArea(flat, header().bmin, _params.cs, _params.ch, pos, c.radius, 0.0f, 0);
        // Its bottom and top in cells of height above the floor, as the tile
        // cache counts them, kept as floats however far they reach.
        const float perCell = 1.0f / _params.ch;
        const float bottom = std::floor((c.base.y - floorY) * perCell);
        const float top = std::floor((c.base.y + c.height - floorY) * perCell);
        int covered = 0;
        for (size_t cell = 0; cell < _cells; ++cell)
        {
            const float height = _layer.heights[cell];
            if (footprint[cell] != 0 || height < bottom || height > top || _layer.areas[cell] == 0)
                continue;
            covered += areas[cell] != 0;
            areas[cell] = 0;
        }
        return covered;
    }

    // The cells the tile cache leaves out when it rebuilds this tile: those
    // of every obstacle it holds, but one it is removing, whose touched
    // tiles include this one.
    std::vector<unsigned char> tileCacheMarks() const
    {
        std::vector<unsigned char> marked = areas();
        std::vector<unsigned char> regions(_cells);
        dtTileCacheLayer work{_layer.header, 0, _layer.heights, marked.data(), _layer.cons, regions.data()};
        dtTileCache* tileCache = _mesh->getTileCache();
        for (int i = 0; i < tileCache->getObstacleCount(); ++i)
        {
            const dtTileCacheObstacle* ob = tileCache->getObstacle(i);
            if (ob->state != DT_OBSTACLE_PROCESSING && ob->state != DT_OBSTACLE_PROCESSED)
                continue;
            if (std::find(ob->touched, ob->touched + ob->ntouched, _ref) == ob->touched + ob->ntouched)
                continue;
            dtMarkCylinderArea(work, header().bmin, _params.cs, _params.ch, ob->cylinder.pos, ob->cylinder.radius,
                               ob->cylinder.height, 0);
        }
        return marked;
    }

    // The tile built as the tile cache builds it, from the layer with these
    // areas; false when the build fails.
    bool build(const std::vector<unsigned char>& areas, GroundTile* built) const
    {
        dtTileCacheAlloc alloc;
        std::vector<unsigned char> workAreas = areas;
        std::vector<unsigned char> regions(_cells);
        dtTileCacheLayer work{_layer.header, 0, _layer.heights, workAreas.data(), _layer.cons, regions.data()};
        const int climb = static_cast<int>(_params.walkableClimb / _params.ch);
        if (dtStatusFailed(dtBuildTileCacheRegions(&alloc, work, climb)))
            return false;
        BuildParts parts{&alloc};
        parts.contours = dtAllocTileCacheContourSet(&alloc);
        if (!parts.contours || dtStatusFailed(dtBuildTileCacheContours(&alloc, work, climb,
                                                                       _params.maxSimplificationError, *parts.contours)))
            return false;
        parts.polygons = dtAllocTileCachePolyMesh(&alloc);
        if (!parts.polygons || dtStatusFailed(dtBuildTileCachePolyMesh(&alloc, *parts.contours, *parts.polygons)))
            return false;
        const dtTileCachePolyMesh* polygons = parts.polygons;
        *built = GroundTile();
        // The tile cache leaves no tile where the build has no polygon.
        if (polygons->npolys == 0)
            return true;

        dtNavMeshCreateParams params;
        std::memset(&params, 0, sizeof(params));
        params.verts = polygons->verts;
        params.vertCount = polygons->nverts;
        params.polys = polygons->polys;
        params.polyAreas = parts.polygons->areas;
        params.polyFlags = parts.polygons->flags;
        params.polyCount = polygons->npolys;
        params.nvp = DT_VERTS_PER_POLYGON;
        params.walkableHeight = _params.walkableHeight;
        params.walkableRadius = _params.walkableRadius;
        params.walkableClimb = _params.walkableClimb;
        params.tileX = header().tx;
        params.tileY = header().ty;
        params.tileLayer = header().tlayer;
        params.cs = _params.cs;
        params.ch = _params.ch;
        params.buildBvTree = false;
        std::memcpy(params.bmin, header().bmin, sizeof(params.bmin));
        std::memcpy(params.bmax, header().bmax, sizeof(params.bmax));
        _process.process(&params, parts.polygons->areas, parts.polygons->flags);
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size))
            return false;
        // A mesh of this one tile holds it as the navigation mesh would.
        std::unique_ptr<dtNavMesh, void (*)(dtNavMesh*)> scratch(dtAllocNavMesh(), dtFreeNavMesh);
        if (!scratch || dtStatusFailed(scratch->init(data, size, DT_TILE_FREE_DATA)))
        {
            if (!scratch)
                dtFree(data);
            return false;
        }
        *built = groundOf(const_cast<const dtNavMesh&>(*scratch).getTile(0));
        return true;
    }

    GroundTile live() const
    {
        return groundOf(_mesh->getNavMesh()->getTileAt(header().tx, header().ty, header().tlayer));
    }

private:
    NavMesh* _mesh;
    dtCompressedTileRef _ref;
    const dtTileCacheLayer& _layer;
    const dtTileCacheParams& _params;
    size_t _cells;
    MeshProcess& _process;
};

// How many of the cells the obstacle alone covers on the tile pass the test.
template <typename Test>
int coveredCells(const TileCheck& tile, const Obstacle& obstacle, Test&& test)
{
    const std::vector<unsigned char> original = tile.areas();
    std::vector<unsigned char> alone = original;
    if (tile.cover(obstacle, alone) == 0)
        return 0;
    int count = 0;
    for (size_t cell = 0; cell < alone.size(); ++cell)
        count += alone[cell] != original[cell] && test(cell);
    return count;
}

// The faults of the tile cache's marks on one tile: the cells a taken
// obstacle covers that it leaves walkable, or that it leaves out though no
// taken obstacle covers them.
void findMarkFaults(const TileCheck& tile, const std::vector<Obstacle>& taken, const std::vector<Obstacle>& removed,
                    const std::vector<unsigned char>& expected, std::vector<std::string>& faults)
{
    const std::vector<unsigned char> marked = tile.tileCacheMarks();
    if (marked == expected)
        return;
    const std::string where = describe(tile.header());
    char text[96];
    size_t explained = 0;
    for (const Obstacle& c : taken)
    {
        const int open = coveredCells(tile, c, [&](size_t cell) { return marked[cell] != 0; });
        if (open == 0)
            continue;
        std::snprintf(text, sizeof(text), " leaves %d cells of %s open in the tile cache's marks", open,
                      where.c_str());
        faults.push_back(describe(c) + text);
        ++explained;
    }
    for (const Obstacle& c : removed)
    {
        const int left =
            coveredCells(tile, c, [&](size_t cell) { return marked[cell] == 0 && expected[cell] != 0; });
        if (left == 0)
            continue;
        std::snprintf(text, sizeof(text), " still marks %d cells of %s in the tile cache", left, where.c_str());
        faults.push_back("the removed " + describe(c) + text);
        ++explained;
    }
    if (explained == 0)
        faults.push_back(where + ": the tile cache marks other cells than its obstacles cover");
}

// The faults of the tile as the navigation mesh holds it: not the tile
// built with the cells the taken obstacles cover left out.
void findBuildFaults(const TileCheck& tile, const std::vector<Obstacle>& taken,
                     const std::vector<Obstacle>& removed, const std::vector<unsigned char>& expected,
                     std::vector<std::string>& faults)
{
    const std::string where = describe(tile.header());
    GroundTile built;
    if (!tile.build(expected, &built))
    {
        faults.push_back(where + ": the tile cache cannot build it with its obstacles");
        return;
    }
    const GroundTile live = tile.live();
    if (live == built)
        return;
    // The one obstacle whose cells the tile was built without, or the one
    // removed whose cells it was built with.
    std::vector<const Obstacle*> touching;
    for (const Obstacle& c : taken)
    {
        std::vector<unsigned char> alone = tile.areas();
        if (tile.cover(c, alone) > 0)
            touching.push_back(&c);
    }
    for (const Obstacle* missing : touching)
    {
        std::vector<unsigned char> without = tile.areas();
        for (const Obstacle* c : touching)
        {
            if (c != missing)
                tile.cover(*c, without);
        }
        GroundTile open;
        if (tile.build(without, &open) && open == live)
        {
            faults.push_back(describe(*missing) + " stands open on " + where + " as built");
            return;
        }
    }
    for (const Obstacle& c : removed)
    {
        std::vector<unsigned char> with = expected;
        if (tile.cover(c, with) == 0)
            continue;
        GroundTile kept;
        if (tile.build(with, &kept) && kept == live)
        {
            faults.push_back("the removed " + describe(c) + " still stands on " + where + " as built");
            return;
        }
    }
    char text[128];
    std::snprintf(text, sizeof(text), ": as built it is not the tile its %zu obstacles leave", touching.size());
    faults.push_back(where + text);
}

} // namespace

std::vector<std::string> obstacleFaults(NavMesh* mesh, const std::vector<ObstacleCylinder>& taken,
                                        const std::vector<ObstacleCylinder>& removed)
{
    std::vector<std::string> faults;
    dtTileCache* tileCache = mesh ? mesh->getTileCache() : nullptr;
    if (!tileCache || !mesh->getNavMesh())
    {
        faults.push_back("the mesh has no tile cache");
        return faults;
    }
    // The tile cache's own process, with a copy of the connections it adds.
    GeomData geom = mesh->getGeomData() ? *mesh->getGeomData() : GeomData();
    MeshProcess process(&geom);
    std::vector<Obstacle> takenObstacles;
    for (const ObstacleCylinder& c : taken)
        takenObstacles.emplace_back(tileCache, c);
    std::vector<Obstacle> removedObstacles;
    for (const ObstacleCylinder& c : removed)
        removedObstacles.emplace_back(tileCache, c);
    dtTileCacheAlloc alloc;
    for (int i = 0; i < tileCache->getTileCount(); ++i)
    {
        const dtCompressedTile* tile = tileCache->getTile(i);
        if (!tile->header)
            continue;
        UnpackedLayer unpacked{&alloc};
        if (dtStatusFailed(dtDecompressTileCacheLayer(&alloc, tileCache->getCompressor(), tile->data, tile->dataSize,
                                                      &unpacked.layer)))
        {
            faults.push_back(describe(*tile->header) + ": its layer does not decompress");
            continue;
        }
        const TileCheck check(mesh, *tile, *unpacked.layer, process);
        std::vector<unsigned char> expected = check.areas();
        for (const Obstacle& c : takenObstacles)
            check.cover(c, expected);
        findMarkFaults(check, takenObstacles, removedObstacles, expected, faults);
        findBuildFaults(check, takenObstacles, removedObstacles, expected, faults);
    }
    return faults;
}

} // namespace testing
} // namespace kiln
