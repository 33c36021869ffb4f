#pragma once

#include <cstdint>
#include <string>

#include <DetourNavMesh.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

// Checks of what a navigation-mesh file hands to Detour. Detour trusts its
// parameters and tile layers: it allocates for the capacities before it
// reads a tile, asserts on a zero agent radius, indexes its grids by the
// layer's own sizes and connection bits, fills fixed lists with a layer's
// regions, and builds a tile in an arena it does not survive running out
// of. Each check logs one line naming the file and the value when it
// refuses.

namespace kiln {

class TileBuildMeter;

namespace navmeshfile {

// The most tiles the mesh or the tile cache may be sized for.
constexpr int32_t MAX_TILES = 1 << 16;
// Detour's obstacle references keep the obstacle's index in 16 bits.
constexpr int32_t MAX_OBSTACLES = 1 << 16;
// A polygon reference holds the salt, tile and polygon bits in 32 bits, and
// Detour wants at least 10 bits of salt.
constexpr int MAX_TILE_AND_POLYGON_BITS = 22;
// A tile record's payload starts with a layer header, padded to 4 bytes.
constexpr int32_t TILE_LAYER_HEADER_SIZE = (sizeof(dtTileCacheLayerHeader) + 3) & ~3;
// Layer sides and heights are bytes.
constexpr int32_t MAX_LAYER_CELLS = 255;
// Detour's region pass keeps this many neighbours for each region and
// appends past them without a bound: the next one lands on the region's own
// count, later ones on the regions after it and past their array.
constexpr int MAX_REGION_NEIGHBOURS = 16;
// Region ids are bytes and 0xff means none; the pass gives up, without a
// word, where a layer needs more regions than this.
constexpr int MAX_LAYER_REGIONS = 255;

// Detour looks up every slot of a grid under a search's box, a tile or an
// agent there or not, at a few nanoseconds a slot. A search may cross this
// many slots each way: 64 x 64 take well under a millisecond, and a sound
// mesh, whose tiles are many agents wide, is nowhere near it.
constexpr int MAX_SLOTS_ACROSS_A_SEARCH = 64;
// The widest obstacle the tile cache must serve within that: several
// agents across (an agent's radius is 0.6 by default). A wider one costs in
// proportion to its size, as its owner chose, up to the bound; the obstacle
// gate refuses one past it.
constexpr float PLAUSIBLE_OBSTACLE_RADIUS = 4.0f;
// How far from the origin, in world units along each axis, anything of a
// mesh may lie: its origins and its grids of tiles and cells, and every
// tile's layer. Detour sums the squares of the three components of a
// difference between two points, and interpolating a height multiplies a
// cross product by a height difference: a float squares to infinity from
// 1.8e19, and points within this bound are at most 2e12 apart, so such a
// sum stays near 1.2e25 and such a product below 8e36, far under the float
// limit of 3.4e38. A sound mesh is nowhere near it: floats keep a fraction
// of a cell only within a few million units of the origin.
constexpr double MAX_WORLD_REACH = 1e12;
// The crowd looks for an agent's polygon within this many times its
// largest agent radius in x and z (the walkable radius of the tile cache).
constexpr float CROWD_PLACEMENT_RADII = 2.0f;
// The crowd's neighbour grid has cells this many times its largest agent
// radius wide.
constexpr float CROWD_CELL_RADII = 3.0f;
// The grid keeps each filing's cell as a 16-bit number counted from the
// world's origin and finds a filing only at the cell it keeps: it files
// agents within this many cells of the origin each way, one cell kept spare
// for the rounding of its float arithmetic.
constexpr int32_t MAX_CROWD_GRID_CELL = 32766;

// Both keep their grids, as many tiles as they hold from their origins,
// within MAX_WORLD_REACH; the tile cache's layers rise at most a byte of
// cells of height.
bool meshParamsAreSound(const dtNavMeshParams& params, const std::string& path);
bool cacheParamsAreSound(const dtTileCacheParams& params, const std::string& path);

// The most slots of a grid whose slots are slotWidth wide that a box
// boxWidth wide crosses, wherever it lies; not a number when either is not.
double slotsAcross(double boxWidth, double slotWidth);

// The tiles a search walks stay within MAX_SLOTS_ACROSS_A_SEARCH each way:
// the mesh's under a path query (pathQueryHalfExtents, x y z) and under the
// crowd's polygon search, the tile cache's under an obstacle of
// PLAUSIBLE_OBSTACLE_RADIUS. For parameters that passed the checks above.
bool tileSearchesAreBounded(const dtNavMeshParams& mesh, const dtTileCacheParams& cache,
                            const float* pathQueryHalfExtents, const std::string& path);

// The climb the tile cache's region pass joins cells across: the walkable
// climb truncated to whole cells of height, in float as the tile cache does.
// cacheParamsAreSound keeps it within a byte.
int climbInCells(const dtTileCacheParams& params);

// What the tile cache's region pass would do wrong with this decompressed
// layer, cut with a climb of climbCells: write past the neighbours it keeps
// for a region, or give up for want of region ids. Empty when neither.
std::string regionFault(const dtTileCacheLayer& layer, int climbCells);

// What about these polygons, as the tile cache hands them to Detour's mesh,
// would send Detour's walks along a ray round without end, or empty.
//
// Detour's raycast (which the crowd runs for every moving agent to cut
// corners off its path) goes from polygon to polygon through the edge where
// the ray leaves each one, and stops only once the ray ends inside one,
// misses the next or meets a wall: nothing bounds its steps. It ends because
// the ray only goes forward: the part of a polygon the ray test takes for
// its inside lies on the inner side of each of its edges, and every edge the
// walk leaves through leads to a polygon whose inside lies beyond it. That
// holds for a neighbour in the tile that goes round the shared edge the
// other way; and for a polygon joined through a portal, of the tile beyond
// or of another layer of the same tile, whose own portal edge faces back
// along the same line, as long as every portal edge runs along one line of
// the grid with its polygon's inside away from the side it faces.
//
// Simplifying a small region's outline breaks both. It can fold the outline
// over itself, so that two polygons of one region share an edge going round
// it the same way, one lying over the other; and it can draw a portal
// stretch of the outline across the region, where the tile cache marks as a
// portal every open edge on that stretch's line, so that an edge on the far
// side faces back into its own polygon and Detour joins it to another
// layer's polygon on the same side. Either way a ray leaving one of the two
// through that edge enters the other and leaves that back into the first,
// for ever.
std::string polygonFault(const dtTileCachePolyMesh& polygons);

// What the tile cache's build of this decompressed layer, with the
// obstacles marked on it, would do wrong: regionFault's faults, needing
// more than arenaBytes of the tile cache's arena, as meter measures it for
// a layer that took decompressedBytes to decompress, or polygonFault's
// faults in the polygons it makes. Empty when none.
// The layer's regions are written (its regs hold one byte a cell).
std::string buildFault(dtTileCacheLayer& layer, int64_t decompressedBytes, const dtTileCacheParams& params,
                       int64_t arenaBytes, TileBuildMeter& meter);

// One tile record's payload: a layer header with finite, ordered bounds
// whose cells, of the size params gives them, stay within MAX_WORLD_REACH
// and a usable region inside its grid, followed by grids that decompress to
// exactly the layer's size, whose connections stay inside it and are
// returned by the cells they lead to, and on which buildFault finds
// nothing, with the climb and simplification of params and an arena of
// arenaBytes. `record` is the record's number in the file, for the log.
bool tileLayerIsSound(const unsigned char* data, int32_t size, const dtTileCacheParams& params,
                      dtTileCacheCompressor& compressor, int64_t arenaBytes, const std::string& path,
                      int32_t record);

// Whether the crowd's neighbour grid files an agent anywhere on the tile
// whose record's payload starts with this layer header (for a payload
// tileLayerIsSound passed): every cell an agent's box covers there, the box
// reaching agentReachCells of the grid's cells beyond the agent, lies within
// MAX_CROWD_GRID_CELL of the origin. Logs one line when not, saying the mesh
// is refused.
bool crowdGridHoldsLayer(const unsigned char* data, const dtTileCacheParams& params, int agentReachCells,
                         const std::string& path, int32_t record);

} // namespace navmeshfile
} // namespace kiln
