/*
 * Turns flat rectangles, or layers given cell by cell, into the bytes of a navigation-mesh file,
 * and connections into geometry text. Rectangles go through one Recast pass per tile, whose layers
 * are packed into compressed records; hand-given layers skip Recast and are packed directly. Both
 * ways end in the same layout: a header, then the records back to back. Packed data belongs to
 * Detour's allocator until it is copied into the output and freed. The scale and origin settings
 * affect the rectangle path, while hand-given layers are built unscaled at the origin.
 */
#include "support/NavMeshFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <DetourNavMesh.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>
#include <Recast.h>

#include "navmesh/FastLZCompressor.h"

namespace kiln {
namespace testing {

namespace {

const float CELL_SIZE = 0.3f;
const float CELL_HEIGHT = 0.2f;
const float AGENT_HEIGHT = 2.0f;
const float AGENT_RADIUS = 0.6f;
const float AGENT_CLIMB = 0.9f;
const int MAX_LAYERS = 4;
const int MAX_OBSTACLES = 128;

// Appends the value's four bytes in the host's own order, so the file suits a reader on a machine
// of the same byte order.
void putInt(std::vector<unsigned char>& out, int32_t v)
{
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

void putFloat(std::vector<unsigned char>& out, float v)
{
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Smallest power of two not below v: 24 gives 32, 16 stays 16, and 0 or less gives 1. v must not
// exceed 1 << 30, the largest power of two an int holds.
int nextPow2(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// The file's header for recordCount tiles of cellsX x cellsZ cells, with
// room for maxTiles of them and maxObstacles obstacles, every length times
// scale, and walkableRadius where it is not 0; the world's corner at origin.
void putFileHeader(std::vector<unsigned char>& out, int recordCount, int cellsX, int cellsZ, int maxTiles,
                   int maxObstacles, float scale, float walkableRadius, const float* origin)
{
    // The magic bytes "TEST".
    putInt(out, 0x54534554);
    putInt(out, 1);
    putInt(out, recordCount);
    // Navigation mesh parameters.
    putFloat(out, origin[0]);
    // One unit (times scale) below the world's corner, matching the bottom of the heightfields in
    // buildNavMeshBytes and the default floor of a Layer, so a floor at height 0 lies above it.
    putFloat(out, origin[1] - scale);
    putFloat(out, origin[2]);
    putFloat(out, cellsX * CELL_SIZE * scale);
    putFloat(out, cellsZ * CELL_SIZE * scale);
    putInt(out, maxTiles);
    // Detour keeps tile and polygon index in one reference; 1 << 10 polygons take ten bits beside
    // those maxTiles needs.
    putInt(out, 1 << 10);
    // Tile-cache parameters.
    putFloat(out, origin[0]);
    putFloat(out, origin[1] - scale);
    putFloat(out, origin[2]);
    putFloat(out, CELL_SIZE * scale);
    putFloat(out, CELL_HEIGHT * scale);
    putInt(out, cellsX);
    putInt(out, cellsZ);
    putFloat(out, AGENT_HEIGHT * scale);
    // A given radius is written as it is; only the built-in one is scaled.
    putFloat(out, walkableRadius != 0.0f ? walkableRadius : AGENT_RADIUS * scale);
    putFloat(out, AGENT_CLIMB * scale);
    // In cells.
    putFloat(out, 1.3f);
    putInt(out, maxTiles);
    putInt(out, maxObstacles);
}

void putTileRecord(std::vector<unsigned char>& out, uint32_t ref, const unsigned char* data, int size)
{
    putInt(out, static_cast<int32_t>(ref));
    putInt(out, size);
    out.insert(out.end(), data, data + size);
}

// Each cell's connection bits (directions -x, +y, +x, -y): to every
// walkable neighbour within the climb.
std::vector<unsigned char> connectionsOf(const NavMeshFiles::Layer& layer)
{
    const int dx[4] = {-1, 0, 1, 0};
    const int dy[4] = {0, 1, 0, -1};
    // 0.9 / 0.2 rounded down is 4 cells: heights 0 and 4 connect, 0 and 5 do not.
    const int climb = static_cast<int>(std::floor(AGENT_CLIMB / CELL_HEIGHT));
    std::vector<unsigned char> cons(layer.areas.size(), 0);
    for (int y = 0; y < layer.height; ++y)
    {
        for (int x = 0; x < layer.width; ++x)
        {
            const int cell = x + y * layer.width;
            for (int dir = 0; dir < 4; ++dir)
            {
                const int nx = x + dx[dir];
                const int ny = y + dy[dir];
                // A side on the layer's edge gets no bit, and the high four portal bits stay 0; a
                // layer that should join the next tile needs its own connections.
                if (nx < 0 || ny < 0 || nx >= layer.width || ny >= layer.height)
                    continue;
                const int next = nx + ny * layer.width;
                if (layer.areas[cell] != DT_TILECACHE_NULL_AREA && layer.areas[next] != DT_TILECACHE_NULL_AREA &&
                    std::abs(layer.heights[cell] - layer.heights[next]) <= climb)
                    cons[cell] |= static_cast<unsigned char>(1 << dir);
            }
        }
    }
    return cons;
}

} // namespace

NavMeshFiles::NavMeshFiles(int tilesX, int tilesZ, int tileCells)
    : _tilesX(tilesX)
    , _tilesZ(tilesZ)
    , _tileCells(tileCells)
{
}

float NavMeshFiles::getWorldWidth() const
{
    return _tilesX * _tileCells * CELL_SIZE * _scale;
}

float NavMeshFiles::getWorldDepth() const
{
    return _tilesZ * _tileCells * CELL_SIZE * _scale;
}

// Builds the tiles one by one with Recast, then writes the header and the records. The header
// needs the record count, known only once the tiles are done, since a tile can yield several
// layers or none. A Recast failure in one tile gives up the whole file.
std::vector<unsigned char> NavMeshFiles::buildNavMeshBytes() const
{
    std::vector<float> verts;
    std::vector<int> tris;
    float top = 0.0f;
    // The tiles are built at the origin and moved there after, so a world
    // far out is cell for cell the one built at the origin.
    for (const Rect& r : _rects)
    {
        // Each rectangle adds four vertices, so the second one's indices start at 4.
        const int base = static_cast<int>(verts.size() / 3);
        const float y = r.y;
        // Corners run from minZ to maxZ first, so both triangles' normals point up; facing down,
        // rcMarkWalkableTriangles would not mark them.
        const float quad[] = {r.minX, y, r.minZ, r.minX, y, r.maxZ, r.maxX, y, r.maxZ, r.maxX, y, r.minZ};
        top = std::max(top, r.y);
        verts.insert(verts.end(), quad, quad + 12);
        const int t[] = {base, base + 1, base + 2, base, base + 2, base + 3};
        tris.insert(tris.end(), t, t + 6);
    }
    const int nverts = static_cast<int>(verts.size() / 3);
    const int ntris = static_cast<int>(tris.size() / 3);

    const float cellSize = CELL_SIZE * _scale;
    const float tileWidth = _tileCells * cellSize;
    // The agent in cells, the same at any scale.
    const int walkableHeight = static_cast<int>(std::ceil(AGENT_HEIGHT / CELL_HEIGHT));
    const int walkableClimb = static_cast<int>(std::floor(AGENT_CLIMB / CELL_HEIGHT));
    const int walkableRadius = static_cast<int>(std::ceil(AGENT_RADIUS / CELL_SIZE));
    // 0.6 / 0.3 gives a radius of 2 cells, so the border is 5. It lets each tile see its
    // neighbours' floor, so that erosion eats into the world's edges and not into the seams
    // between tiles.
    const int borderSize = walkableRadius + 3;

    kiln::FastLZCompressor compressor;
    rcContext context(false);
    struct TileRecord
    {
        unsigned char* data;
        int size;
    };
    std::vector<TileRecord> records;

    for (int ty = 0; ty < _tilesZ; ++ty)
    {
        for (int tx = 0; tx < _tilesX; ++tx)
        {
            rcConfig cfg;
            std::memset(&cfg, 0, sizeof(cfg));
            cfg.cs = cellSize;
            cfg.ch = CELL_HEIGHT * _scale;
            cfg.walkableSlopeAngle = 45.0f;
            cfg.walkableHeight = walkableHeight;
            cfg.walkableClimb = walkableClimb;
            cfg.walkableRadius = walkableRadius;
            cfg.maxEdgeLen = 40;
            cfg.maxSimplificationError = 1.3f;
            cfg.minRegionArea = 8 * 8;
            cfg.mergeRegionArea = 20 * 20;
            cfg.maxVertsPerPoly = 6;
            cfg.tileSize = _tileCells;
            cfg.borderSize = borderSize;
            // 32 cells with a border of 5 on each side make a field 42 wide;
            // rcBuildHeightfieldLayers cuts the border off again.
            cfg.width = _tileCells + borderSize * 2;
            cfg.height = _tileCells + borderSize * 2;
            cfg.bmin[0] = tx * tileWidth - borderSize * cellSize;
            cfg.bmin[1] = -_scale;
            cfg.bmin[2] = ty * tileWidth - borderSize * cellSize;
            cfg.bmax[0] = (tx + 1) * tileWidth + borderSize * cellSize;
            cfg.bmax[1] = top + _scale;
            cfg.bmax[2] = (ty + 1) * tileWidth + borderSize * cellSize;

            rcHeightfield* solid = rcAllocHeightfield();
            rcCompactHeightfield* chf = rcAllocCompactHeightfield();
            rcHeightfieldLayerSet* lset = rcAllocHeightfieldLayerSet();
            std::vector<unsigned char> areas(ntris, 0);
            bool ok = solid && chf && lset &&
                      rcCreateHeightfield(&context, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
            if (ok)
            {
                rcMarkWalkableTriangles(&context, cfg.walkableSlopeAngle, verts.data(), nverts, tris.data(), ntris,
                                        areas.data());
                ok = rcRasterizeTriangles(&context, verts.data(), nverts, tris.data(), areas.data(), ntris, *solid,
                                          cfg.walkableClimb);
            }
            if (ok)
            {
                // This filter only makes spans walkable and the next two only take that away, so
                // it runs first and they have the last word.
                rcFilterLowHangingWalkableObstacles(&context, cfg.walkableClimb, *solid);
                rcFilterLedgeSpans(&context, cfg.walkableHeight, cfg.walkableClimb, *solid);
                rcFilterWalkableLowHeightSpans(&context, cfg.walkableHeight, *solid);
                ok = rcBuildCompactHeightfield(&context, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) &&
                     rcErodeWalkableArea(&context, cfg.walkableRadius, *chf) &&
                     rcBuildHeightfieldLayers(&context, *chf, cfg.borderSize, cfg.walkableHeight, *lset);
            }
            if (ok)
            {
                // The header reserves MAX_LAYERS slots per tile, so a tile may not put more
                // records than that into the file.
                for (int i = 0; i < lset->nlayers && i < MAX_LAYERS; ++i)
                {
                    const rcHeightfieldLayer& layer = lset->layers[i];
                    dtTileCacheLayerHeader header;
                    // Cleared whole, so no unset byte of the header reaches the file.
                    std::memset(&header, 0, sizeof(header));
                    header.magic = DT_TILECACHE_MAGIC;
                    header.version = DT_TILECACHE_VERSION;
                    header.tx = tx;
                    header.ty = ty;
                    header.tlayer = i;
                    std::memcpy(header.bmin, layer.bmin, sizeof(header.bmin));
                    std::memcpy(header.bmax, layer.bmax, sizeof(header.bmax));
                    // Tile coordinates count from the origin, which moves
                    // with the tiles.
                    for (int axis = 0; axis < 3; ++axis)
                    {
                        header.bmin[axis] += _origin[axis];
                        header.bmax[axis] += _origin[axis];
                    }
                    // The header keeps cell counts in bytes, so a tile side must stay within 255
                    // cells.
                    header.width = static_cast<unsigned char>(layer.width);
                    header.height = static_cast<unsigned char>(layer.height);
                    header.minx = static_cast<unsigned char>(layer.minx);
                    header.maxx = static_cast<unsigned char>(layer.maxx);
                    header.miny = static_cast<unsigned char>(layer.miny);
                    header.maxy = static_cast<unsigned char>(layer.maxy);
                    header.hmin = static_cast<unsigned short>(layer.hmin);
                    header.hmax = static_cast<unsigned short>(layer.hmax);
                    TileRecord record{nullptr, 0};
                    // The builder allocates record.data; it stays owned by records until freed
                    // below, on failure or after copying.
                    if (dtStatusSucceed(dtBuildTileCacheLayer(&compressor, &header, layer.heights, layer.areas,
                                                              layer.cons, &record.data, &record.size)))
                        records.push_back(record);
                }
            }
            rcFreeHeightField(solid);
            rcFreeCompactHeightfield(chf);
            rcFreeHeightfieldLayerSet(lset);
            if (!ok)
            {
                for (TileRecord& r : records)
                    dtFree(r.data);
                return {};
            }
        }
    }

    std::vector<unsigned char> out;
    // A 3 x 2 world reserves 3 * 2 * 4 = 24 slots, rounded up to 32.
    putFileHeader(out, static_cast<int>(records.size()), _tileCells, _tileCells,
                  nextPow2(_tilesX * _tilesZ * MAX_LAYERS), _maxObstacles, _scale, _headerWalkableRadius, _origin);
    // References count from 1, as 0 is Detour's null reference.
    uint32_t ref = 1;
    for (TileRecord& r : records)
    {
        putTileRecord(out, ref++, r.data, r.size);
        dtFree(r.data);
    }
    return out;
}

std::vector<unsigned char> NavMeshFiles::buildLayerBytes(const Layer& layer)
{
    return buildLayersBytes({layer});
}

// Packs the layers without Recast, all or nothing: an empty list, a size differing from the first
// layer's, or a failed packing gives no bytes.
std::vector<unsigned char> NavMeshFiles::buildLayersBytes(const std::vector<Layer>& layers)
{
    if (layers.empty())
        return {};
    const int width = layers.front().width;
    const int height = layers.front().height;
    const size_t cells = static_cast<size_t>(width) * height;
    kiln::FastLZCompressor compressor;
    std::vector<unsigned char> records;
    for (size_t i = 0; i < layers.size(); ++i)
    {
        const Layer& layer = layers[i];
        // Checked before heights is read: an empty layer would leave max_element nothing to point
        // at, and the builder reads width * height entries of each array.
        if (cells == 0 || layer.width != width || layer.height != height || layer.heights.size() != cells ||
            layer.areas.size() != cells || (!layer.connections.empty() && layer.connections.size() != cells))
            return {};
        // Counts earlier layers on the same tile to get this one's index in the stack: tiles A, B,
        // A give 0, 0, 1.
        int below = 0;
        for (size_t j = 0; j < i; ++j)
            below += layers[j].tileX == layer.tileX && layers[j].tileZ == layer.tileZ;
        const unsigned char top = *std::max_element(layer.heights.begin(), layer.heights.end());
        dtTileCacheLayerHeader header;
        std::memset(&header, 0, sizeof(header));
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = layer.tileX;
        header.ty = layer.tileZ;
        header.tlayer = below;
        header.bmin[0] = layer.tileX * width * CELL_SIZE;
        header.bmin[1] = layer.floor;
        header.bmin[2] = layer.tileZ * height * CELL_SIZE;
        header.bmax[0] = header.bmin[0] + width * CELL_SIZE;
        // With the default floor of -1, a top of 5 cells puts the highest surface at -1 + 5 * 0.2
        // = 0.
        header.bmax[1] = layer.floor + top * CELL_HEIGHT;
        header.bmax[2] = header.bmin[2] + height * CELL_SIZE;
        // hmin, minx and miny stay 0 from the memset, as heights count from the floor and the
        // layer fills its tile.
        header.hmax = top;
        header.width = static_cast<unsigned char>(width);
        header.height = static_cast<unsigned char>(height);
        header.maxx = static_cast<unsigned char>(width - 1);
        header.maxy = static_cast<unsigned char>(height - 1);
        const std::vector<unsigned char> cons = layer.connections.empty() ? connectionsOf(layer) : layer.connections;
        unsigned char* data = nullptr;
        int size = 0;
        if (dtStatusFailed(dtBuildTileCacheLayer(&compressor, &header, layer.heights.data(), layer.areas.data(),
                                                 cons.data(), &data, &size)))
            return {};
        putTileRecord(records, static_cast<uint32_t>(i + 1), data, size);
        dtFree(data);
    }
    std::vector<unsigned char> out;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // Scale 1 and radius 0 keep the built-in agent sizes in the header.
    putFileHeader(out, static_cast<int>(layers.size()), width, height, nextPow2(static_cast<int>(layers.size())),
                  MAX_OBSTACLES, 1.0f, 0.0f, origin);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

std::string NavMeshFiles::buildGeomText() const
{
    std::string text = "# test geometry\n";
    char line[256];
    for (const Connection& c : _connections)
    {
        std::snprintf(line, sizeof(line), "c %f %f %f  %f %f %f %f %d %d %d\n", _origin[0] + c.start[0],
                      _origin[1] + c.start[1], _origin[2] + c.start[2], _origin[0] + c.end[0], _origin[1] + c.end[1],
                      _origin[2] + c.end[2], c.radius, c.bidirectional, 0, 1);
        text += line;
    }
    return text;
}

bool NavMeshFiles::writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // Empty input skips fwrite, whose pointer could be null, and still leaves an empty file.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so the file is closed even after a short write; its own result counts
    // because buffered bytes may fail only then.
    return std::fclose(file) == 0 && ok;
}

// Leaves both paths untouched when the mesh cannot be built. dir must exist, as fopen creates no
// directories, and a failed first file means the second is not tried.
bool NavMeshFiles::write(const std::string& dir, std::string* navPath, std::string* geomPath) const
{
    const std::vector<unsigned char> nav = buildNavMeshBytes();
    if (nav.empty())
        return false;
    const std::string geom = buildGeomText();
    *navPath = dir + "/nav.bin";
    *geomPath = dir + "/geom.obj";
    return writeFile(*navPath, nav) && writeFile(*geomPath, std::vector<unsigned char>(geom.begin(), geom.end()));
}

} // namespace testing
} // namespace kiln
