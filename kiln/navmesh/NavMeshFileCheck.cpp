#include "navmesh/NavMeshFileCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/Log.h"
#include "navmesh/TileBuildMeter.h"

namespace kiln {
namespace navmeshfile {

namespace {

// Detour's cell neighbours by direction: -x, +y, +x, -y.
const int NEIGHBOUR_DX[4] = {-1, 0, 1, 0};
const int NEIGHBOUR_DY[4] = {0, 1, 0, -1};
// The low four bits of a cell's connection byte say which neighbours it
// walks to; the high four mark portals, which Detour never follows.
const unsigned char CONNECTION_BITS = 0x0f;
// Heights, areas and connections: one byte each per cell.
const int32_t GRIDS_PER_LAYER = 3;
// A cell in no region.
const unsigned char NO_REGION = 0xff;

// Detour divides by these and sizes its grids from them.
bool checkPositive(float value, const char* name, const std::string& path)
{
    if (std::isfinite(value) && value > 0.0f)
        return true;
    log("NavMesh: %s: %s %g is not a positive finite number", path.c_str(), name, static_cast<double>(value));
    return false;
}

bool checkNotNegative(float value, const char* name, const std::string& path)
{
    if (std::isfinite(value) && value >= 0.0f)
        return true;
    log("NavMesh: %s: %s %g is not a finite number of at least 0", path.c_str(), name, static_cast<double>(value));
    return false;
}

bool checkFinite(const float* point, const char* name, const std::string& path)
{
    if (std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]))
        return true;
    log("NavMesh: %s: %s (%g, %g, %g) is not finite", path.c_str(), name, static_cast<double>(point[0]),
        static_cast<double>(point[1]), static_cast<double>(point[2]));
    return false;
}

bool checkRange(int64_t value, int64_t lowest, int64_t highest, const char* name, const std::string& path)
{
    if (value >= lowest && value <= highest)
        return true;
    log("NavMesh: %s: %s %lld is outside %lld to %lld", path.c_str(), name, static_cast<long long>(value),
        static_cast<long long>(lowest), static_cast<long long>(highest));
    return false;
}

// value, under name, is what made the search cross so many slots.
bool checkSlotsAcross(double boxWidth, float slotWidth, const char* search, const char* slots, const char* name,
                      float value, const std::string& path)
{
    const double crossed = slotsAcross(boxWidth, slotWidth);
    if (crossed <= MAX_SLOTS_ACROSS_A_SEARCH)
        return true;
    log("NavMesh: %s: %s %g lets %s %g wide cross %.0f %s of %g, more than %d", path.c_str(), name,
        static_cast<double>(value), search, boxWidth, crossed, slots, static_cast<double>(slotWidth),
        MAX_SLOTS_ACROSS_A_SEARCH);
    return false;
}

// A run along one axis from start over count slots of size, named for the
// log; a lone coordinate has count 0.
struct Reach
{
    const char* startName;
    float start;
    int64_t count;
    const char* slotName;
    float size;
};

// The first run that ends farther than MAX_WORLD_REACH from the origin,
// described for the log, or empty. For finite starts and sizes.
std::string reachFault(std::initializer_list<Reach> runs)
{
    for (const Reach& run : runs)
    {
        const double reach = std::fabs(static_cast<double>(run.start)) + static_cast<double>(run.count) * run.size;
        if (reach <= MAX_WORLD_REACH)
            continue;
        char text[192];
        if (run.count == 0)
            std::snprintf(text, sizeof(text), "%s %g reaches %g from the origin, more than %g", run.startName,
                          static_cast<double>(run.start), reach, MAX_WORLD_REACH);
        else
            std::snprintf(text, sizeof(text), "%s %g and %lld %s of %g reach %g from the origin, more than %g",
                          run.startName, static_cast<double>(run.start), static_cast<long long>(run.count),
                          run.slotName, static_cast<double>(run.size), reach, MAX_WORLD_REACH);
        return text;
    }
    return {};
}

bool checkReach(std::initializer_list<Reach> runs, const std::string& path)
{
    const std::string fault = reachFault(runs);
    if (fault.empty())
        return true;
    log("NavMesh: %s: %s", path.c_str(), fault.c_str());
    return false;
}

// The bits Detour gives an index below count: those of the next power of two.
int indexBits(int32_t count)
{
    int bits = 0;
    while ((int64_t(1) << bits) < count)
        ++bits;
    return bits;
}

// What makes a layer unfit for Detour, or null when its header is sound.
const char* headerFault(const dtTileCacheLayerHeader& header)
{
    if (header.magic != DT_TILECACHE_MAGIC || header.version != DT_TILECACHE_VERSION)
        return "it is not a tile layer";
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!std::isfinite(header.bmin[axis]) || !std::isfinite(header.bmax[axis]))
            return "its bounds are not finite";
        if (header.bmin[axis] > header.bmax[axis])
            return "its bounds are out of order";
    }
    if (header.width == 0 || header.height == 0)
        return "it has no cells";
    if (header.minx > header.maxx || header.maxx >= header.width)
        return "its usable columns are empty or outside the layer";
    if (header.miny > header.maxy || header.maxy >= header.height)
        return "its usable rows are empty or outside the layer";
    if (header.hmin > header.hmax || header.hmax - header.hmin > MAX_LAYER_CELLS)
        return "its heights are out of order or span more than a byte";
    return nullptr;
}

// What is wrong with a layer's connections, or empty. A connection that
// leads off the grid makes Detour read outside it. Where a cell walks to a
// neighbour that does not walk back, the tile cache's trace of a region's
// outline does not come round to where it began: it goes on round the
// region until it gives up, and building polygons from the outline it
// leaves reads past an array of Detour's. Recast connects cells both ways.
std::string connectionFault(const unsigned char* connections, int width, int height)
{
    static const char* const DIRECTION_NAMES[4] = {"-x", "+z", "+x", "-z"};
    char fault[128];
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const unsigned char walks = connections[x + y * width] & CONNECTION_BITS;
            for (int dir = 0; dir < 4; ++dir)
            {
                if (!(walks & (1 << dir)))
                    continue;
                const int nx = x + NEIGHBOUR_DX[dir];
                const int ny = y + NEIGHBOUR_DY[dir];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                {
                    std::snprintf(fault, sizeof(fault), "a cell connects outside its %d x %d layer", width, height);
                    return fault;
                }
                const int back = (dir + 2) % 4;
                if (connections[nx + ny * width] & (1 << back))
                    continue;
                std::snprintf(fault, sizeof(fault),
                              "its cell (%d, %d) connects to the one toward %s, which does not connect back", x, y,
                              DIRECTION_NAMES[dir]);
                return fault;
            }
        }
    }
    return {};
}

// A decompressed layer as the tile cache's region pass sees it: cells join
// by area and by a height step within the climb, whatever their connection
// bits say.
struct LayerCells
{
    const unsigned char* heights;
    const unsigned char* areas;
    int width;
    int height;
    // In cells of height.
    int climb;

    bool joined(int a, int b) const
    {
        return areas[a] == areas[b] && std::abs(int(heights[a]) - int(heights[b])) <= climb;
    }
};

// The regions Detour's region pass cuts a layer into before it merges any,
// one id a cell (NO_REGION where the area is null); false when the layer
// needs more than MAX_LAYER_REGIONS. Row by row, each run of joined cells
// continues the region under it when it is the only run resting on that
// region and rests on nothing else; any other run starts a region.
bool cutIntoRegions(const LayerCells& layer, std::vector<unsigned char>& regions, int& regionCount)
{
    struct Run
    {
        int restingCells;
        int under;
        int region;
    };
    const int w = layer.width;
    regions.assign(static_cast<size_t>(w) * layer.height, NO_REGION);
    std::vector<Run> runs(w);
    std::vector<int> cellsResting(MAX_LAYER_REGIONS);
    regionCount = 0;
    for (int y = 0; y < layer.height; ++y)
    {
        std::fill(cellsResting.begin(), cellsResting.end(), 0);
        int runCount = 0;
        // While the row is read its cells hold run numbers, below w.
        for (int x = 0; x < w; ++x)
        {
            const int cell = x + y * w;
            if (layer.areas[cell] == DT_TILECACHE_NULL_AREA)
                continue;
            int run = 0;
            if (x > 0 && layer.joined(cell, cell - 1))
            {
                run = regions[cell - 1];
            }
            else
            {
                run = runCount++;
                runs[run] = {0, NO_REGION, 0};
            }
            if (y > 0 && layer.joined(cell, cell - w))
            {
                const int under = regions[cell - w];
                if (runs[run].restingCells == 0)
                    runs[run].under = under;
                if (runs[run].under == under)
                {
                    ++runs[run].restingCells;
                    ++cellsResting[under];
                }
                else
                {
                    runs[run].under = NO_REGION;
                }
            }
            regions[cell] = static_cast<unsigned char>(run);
        }
        for (int i = 0; i < runCount; ++i)
        {
            Run& run = runs[i];
            if (run.under != NO_REGION && cellsResting[run.under] == run.restingCells)
                run.region = run.under;
            else if (regionCount == MAX_LAYER_REGIONS)
                return false;
            else
                run.region = regionCount++;
        }
        for (int x = 0; x < w; ++x)
        {
            unsigned char& region = regions[x + y * w];
            if (region != NO_REGION)
                region = static_cast<unsigned char>(runs[region].region);
        }
    }
    return true;
}

// The most neighbours the region pass stores for one region. It stores the
// region across every joined pair of cells one row apart, in scan order,
// skipping one equal to the last it stored; the regions cut above are
// monotone, so every one it stores is a distinct neighbour.
int mostRegionNeighbours(const LayerCells& layer, const std::vector<unsigned char>& regions, int regionCount)
{
    std::vector<int> stored(regionCount, 0);
    std::vector<int> last(regionCount, NO_REGION);
    auto store = [&stored, &last](int region, int neighbour) {
        if (stored[region] > 0 && last[region] == neighbour)
            return;
        last[region] = neighbour;
        ++stored[region];
    };
    const int w = layer.width;
    for (int cell = w; cell < w * layer.height; ++cell)
    {
        const int region = regions[cell];
        const int under = regions[cell - w];
        if (region == NO_REGION || region == under || !layer.joined(cell, cell - w))
            continue;
        store(region, under);
        store(under, region);
    }
    return stored.empty() ? 0 : *std::max_element(stored.begin(), stored.end());
}

// The sides a polygon edge marked as a portal faces, by the direction the
// tile cache gives it (as the layer's cells name theirs).
struct PortalSide
{
    const char* name;
    // The coordinate the edge keeps along its line (x 0, z 2), and which
    // way, along the other one, the edge runs when its polygon's inside lies
    // away from the side it faces.
    int axis;
    int run;
};

const PortalSide PORTAL_SIDES[4] = {{"-x", 0, 1}, {"+z", 2, 1}, {"+x", 0, -1}, {"-z", 2, -1}};

// A polygon edge's neighbour word: a portal is this bit with its direction
// in the low four bits, 0xf there meaning a plain border.
const unsigned short PORTAL_EDGE = 0x8000;
const unsigned short PORTAL_DIRECTION = 0x000f;

} // namespace

std::string polygonFault(const dtTileCachePolyMesh& polygons)
{
    const int nvp = polygons.nvp;
    auto polygon = [&polygons, nvp](int i) { return &polygons.polys[i * nvp * 2]; };
    auto vertexCount = [nvp](const unsigned short* poly) {
        int count = 0;
        while (count < nvp && poly[count] != DT_TILECACHE_NULL_IDX)
            ++count;
        return count;
    };
    auto vertex = [&polygons](const unsigned short* poly, int k) { return &polygons.verts[poly[k] * 3]; };
    // Whether the polygon goes round from a to b along one of its edges
    // (in x and z, as the ray test sees its vertices).
    auto hasEdge = [&](const unsigned short* poly, const unsigned short* a, const unsigned short* b) {
        const int count = vertexCount(poly);
        for (int k = 0; k < count; ++k)
        {
            const unsigned short* from = vertex(poly, k);
            const unsigned short* to = vertex(poly, (k + 1) % count);
            if (from[0] == a[0] && from[2] == a[2] && to[0] == b[0] && to[2] == b[2])
                return true;
        }
        return false;
    };
    char fault[256];
    for (int i = 0; i < polygons.npolys; ++i)
    {
        const unsigned short* poly = polygon(i);
        const int count = vertexCount(poly);
        for (int j = 0; j < count; ++j)
        {
            const unsigned short neighbour = poly[nvp + j];
            const unsigned short* a = vertex(poly, j);
            const unsigned short* b = vertex(poly, (j + 1) % count);
            // Detour never leaves a polygon through an edge of no length.
            if (neighbour == DT_TILECACHE_NULL_IDX || (a[0] == b[0] && a[2] == b[2]))
                continue;
            if (!(neighbour & PORTAL_EDGE))
            {
                // The neighbour lies beyond the edge only where it goes
                // round it the other way.
                if (neighbour < polygons.npolys && hasEdge(polygon(neighbour), b, a))
                    continue;
                std::snprintf(fault, sizeof(fault),
                              "its polygon %d and its neighbour %d do not lie on either side of the edge they share: "
                              "a ray leaving one through it enters the other and goes back and forth without end",
                              i, static_cast<int>(neighbour));
                return fault;
            }
            const unsigned short direction = neighbour & PORTAL_DIRECTION;
            if (direction >= 4)
                continue;
            const PortalSide& side = PORTAL_SIDES[direction];
            const int along = 2 - side.axis;
            const int run = int(b[along]) - int(a[along]);
            // Detour's ray test takes a polygon's inside to lie, of an edge
            // running toward +z, toward +x.
            if (a[side.axis] == b[side.axis] && run * side.run > 0)
                continue;
            std::snprintf(fault, sizeof(fault),
                          "its polygon %d has an edge marked as a portal facing %s that is not its %s side: Detour "
                          "would join it to a polygon on the same side, between which a ray goes back and forth "
                          "without end",
                          i, side.name, side.name);
            return fault;
        }
    }
    return {};
}

bool meshParamsAreSound(const dtNavMeshParams& params, const std::string& path)
{
    return checkFinite(params.orig, "mesh origin", path) && checkPositive(params.tileWidth, "tile width", path) &&
           checkPositive(params.tileHeight, "tile height", path) &&
           checkRange(params.maxTiles, 1, MAX_TILES, "mesh tile count", path) &&
           checkRange(params.maxPolys, 1, int64_t(1) << (MAX_TILE_AND_POLYGON_BITS - indexBits(params.maxTiles)),
                      "polygons per tile", path) &&
           checkReach({{"mesh origin x", params.orig[0], params.maxTiles, "mesh tiles", params.tileWidth},
                       {"mesh origin y", params.orig[1], 0, nullptr, 0.0f},
                       {"mesh origin z", params.orig[2], params.maxTiles, "mesh tiles", params.tileHeight}},
                      path);
}

bool cacheParamsAreSound(const dtTileCacheParams& params, const std::string& path)
{
    if (!checkFinite(params.orig, "tile cache origin", path) || !checkPositive(params.cs, "cell size", path) ||
        !checkPositive(params.ch, "cell height", path) ||
        !checkRange(params.width, 1, MAX_LAYER_CELLS, "tile width in cells", path) ||
        !checkRange(params.height, 1, MAX_LAYER_CELLS, "tile height in cells", path) ||
        !checkPositive(params.walkableHeight, "walkable height", path) ||
        !checkPositive(params.walkableRadius, "walkable radius", path) ||
        !checkNotNegative(params.walkableClimb, "walkable climb", path) ||
        !checkNotNegative(params.maxSimplificationError, "simplification error", path) ||
        !checkRange(params.maxTiles, 1, MAX_TILES, "tile cache tile count", path) ||
        !checkRange(params.maxObstacles, 0, MAX_OBSTACLES, "obstacle count", path))
        return false;
    // Detour turns the climb into whole cells of height; layer heights are bytes.
    if (params.walkableClimb / params.ch > MAX_LAYER_CELLS)
    {
        log("NavMesh: %s: walkable climb %g is more than %d cells of height %g", path.c_str(),
            static_cast<double>(params.walkableClimb), static_cast<int>(MAX_LAYER_CELLS),
            static_cast<double>(params.ch));
        return false;
    }
    const int64_t tilesAcross = int64_t(params.width) * params.maxTiles;
    const int64_t tilesDown = int64_t(params.height) * params.maxTiles;
    return checkReach({{"tile cache origin x", params.orig[0], tilesAcross, "cells", params.cs},
                       {"tile cache origin y", params.orig[1], MAX_LAYER_CELLS, "cell heights", params.ch},
                       {"tile cache origin z", params.orig[2], tilesDown, "cells", params.cs}},
                      path);
}

double slotsAcross(double boxWidth, double slotWidth)
{
    return std::floor(boxWidth / slotWidth) + 2;
}

bool tileSearchesAreBounded(const dtNavMeshParams& mesh, const dtTileCacheParams& cache,
                            const float* pathQueryHalfExtents, const std::string& path)
{
    const double placement = 2.0 * CROWD_PLACEMENT_RADII * cache.walkableRadius;
    const double obstacle = 2.0 * PLAUSIBLE_OBSTACLE_RADIUS;
    const char* query = "a path query";
    const char* crowd = "the crowd's polygon search";
    return checkSlotsAcross(2.0 * pathQueryHalfExtents[0], mesh.tileWidth, query, "mesh tiles", "tile width",
                            mesh.tileWidth, path) &&
           checkSlotsAcross(2.0 * pathQueryHalfExtents[2], mesh.tileHeight, query, "mesh tiles", "tile height",
                            mesh.tileHeight, path) &&
           checkSlotsAcross(placement, mesh.tileWidth, crowd, "mesh tiles", "walkable radius", cache.walkableRadius,
                            path) &&
           checkSlotsAcross(placement, mesh.tileHeight, crowd, "mesh tiles", "walkable radius", cache.walkableRadius,
                            path) &&
           checkSlotsAcross(obstacle, cache.cs * cache.width, "an obstacle", "tile cache tiles", "cell size", cache.cs,
                            path) &&
           checkSlotsAcross(obstacle, cache.cs * cache.height, "an obstacle", "tile cache tiles", "cell size",
                            cache.cs, path);
}

int climbInCells(const dtTileCacheParams& params)
{
    return static_cast<int>(params.walkableClimb / params.ch);
}

std::string regionFault(const dtTileCacheLayer& layer, int climbCells)
{
    const LayerCells cells{layer.heights, layer.areas, layer.header->width, layer.header->height, climbCells};
    std::vector<unsigned char> regions;
    int regionCount = 0;
    char fault[80];
    if (!cutIntoRegions(cells, regions, regionCount))
    {
        std::snprintf(fault, sizeof(fault), "its layer splits into more than %d regions", MAX_LAYER_REGIONS);
        return fault;
    }
    const int neighbours = mostRegionNeighbours(cells, regions, regionCount);
    if (neighbours > MAX_REGION_NEIGHBOURS)
    {
        std::snprintf(fault, sizeof(fault), "a region of its layer borders %d others, more than %d", neighbours,
                      MAX_REGION_NEIGHBOURS);
        return fault;
    }
    return {};
}

std::string buildFault(dtTileCacheLayer& layer, int64_t decompressedBytes, const dtTileCacheParams& params,
                       int64_t arenaBytes, TileBuildMeter& meter)
{
    std::string fault = regionFault(layer, climbInCells(params));
    if (!fault.empty())
        return fault;
    // Only now may Detour's own region pass run on the layer.
    const int64_t bytes = meter.buildBytes(layer, decompressedBytes, params);
    if (bytes > arenaBytes)
    {
        char text[128];
        std::snprintf(text, sizeof(text), "its build needs %lld bytes of the tile cache's arena, which holds %lld",
                      static_cast<long long>(bytes), static_cast<long long>(arenaBytes));
        return text;
    }
    // A build that stops short of its polygons leaves no tile to walk.
    const dtTileCachePolyMesh* polygons = meter.builtPolygons();
    return polygons ? polygonFault(*polygons) : std::string();
}

bool tileLayerIsSound(const unsigned char* data, int32_t size, const dtTileCacheParams& params,
                      dtTileCacheCompressor& compressor, int64_t arenaBytes, const std::string& path,
                      int32_t record)
{
    if (!data || size < TILE_LAYER_HEADER_SIZE)
    {
        log("NavMesh: %s: tile record %d refused: its %d bytes do not hold a layer header", path.c_str(), record,
            size);
        return false;
    }
    dtTileCacheLayerHeader header;
    std::memcpy(&header, data, sizeof(header));
    if (const char* fault = headerFault(header))
    {
        log("NavMesh: %s: tile record %d refused: %s", path.c_str(), record, fault);
        return false;
    }
    // Detour places the layer's vertices from its lower bound, a cell or a
    // cell of height for each step of its grid and heights.
    const std::string tooFar =
        reachFault({{"lower bound x", header.bmin[0], header.width, "cells", params.cs},
                    {"lower bound y", header.bmin[1], MAX_LAYER_CELLS, "cell heights", params.ch},
                    {"lower bound z", header.bmin[2], header.height, "cells", params.cs},
                    {"upper bound x", header.bmax[0], 0, nullptr, 0.0f},
                    {"upper bound y", header.bmax[1], 0, nullptr, 0.0f},
                    {"upper bound z", header.bmax[2], 0, nullptr, 0.0f}});
    if (!tooFar.empty())
    {
        log("NavMesh: %s: tile record %d refused: its %s", path.c_str(), record, tooFar.c_str());
        return false;
    }

    const int32_t cells = static_cast<int32_t>(header.width) * header.height;
    std::vector<unsigned char> grids(static_cast<size_t>(cells) * GRIDS_PER_LAYER);
    int32_t unpacked = -1;
    const dtStatus status = compressor.decompress(data + TILE_LAYER_HEADER_SIZE, size - TILE_LAYER_HEADER_SIZE,
                                                  grids.data(), static_cast<int>(grids.size()), &unpacked);
    // Detour fills its grids from whatever decompresses: a short result
    // would leave them holding the arena's old bytes. Its own decompression
    // is measured for the build.
    TileBuildMeter meter;
    int64_t decompressedBytes = 0;
    if (dtStatusFailed(status) || unpacked != static_cast<int32_t>(grids.size()) ||
        !meter.decompress(compressor, data, size, &decompressedBytes))
    {
        log("NavMesh: %s: tile record %d refused: its grids do not decompress to the %d bytes of %d x %d cells",
            path.c_str(), record, static_cast<int>(grids.size()), header.width, header.height);
        return false;
    }
    const std::string badConnection = connectionFault(grids.data() + 2 * cells, header.width, header.height);
    if (!badConnection.empty())
    {
        log("NavMesh: %s: tile record %d refused: %s", path.c_str(), record, badConnection.c_str());
        return false;
    }

    // The layer as the tile cache decompresses it, with room for the
    // regions its build cuts.
    std::vector<unsigned char> regions(static_cast<size_t>(cells));
    dtTileCacheLayer layer{&header, 0, grids.data(), grids.data() + cells, grids.data() + 2 * cells, regions.data()};
    const std::string fault = buildFault(layer, decompressedBytes, params, arenaBytes, meter);
    if (!fault.empty())
    {
        log("NavMesh: %s: tile record %d refused: %s", path.c_str(), record, fault.c_str());
        return false;
    }
    return true;
}

bool crowdGridHoldsLayer(const unsigned char* data, const dtTileCacheParams& params, int agentReachCells,
                         const std::string& path, int32_t record)
{
    dtTileCacheLayerHeader header;
    std::memcpy(&header, data, sizeof(header));
    // As Detour's crowd sizes it, in float.
    const double cell = params.walkableRadius * CROWD_CELL_RADII;
    // The layer's polygons lie on its cells from its lower bound.
    const struct
    {
        char axis;
        double low;
        double high;
    } spans[] = {
        {'x', header.bmin[0], std::max<double>(header.bmax[0], header.bmin[0] + double(header.width) * params.cs)},
        {'z', header.bmin[2], std::max<double>(header.bmax[2], header.bmin[2] + double(header.height) * params.cs)},
    };
    for (const auto& span : spans)
    {
        const double lowest = std::floor(span.low / cell) - agentReachCells;
        const double highest = std::floor(span.high / cell) + agentReachCells;
        const bool lowFits = lowest >= -MAX_CROWD_GRID_CELL;
        if (lowFits && highest <= MAX_CROWD_GRID_CELL)
            continue;
        log("NavMesh: %s: tile record %d reaches %c %g, where an agent may cover cell %.0f of the crowd's neighbour "
            "grid of cells %g wide, which files agents within %d cells of the origin: the mesh is refused",
            path.c_str(), record, span.axis, lowFits ? span.high : span.low, lowFits ? highest : lowest, cell,
            MAX_CROWD_GRID_CELL);
        return false;
    }
    return true;
}

} // namespace navmeshfile
} // namespace kiln
