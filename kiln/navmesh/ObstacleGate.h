#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "navmesh/TileBuildMeter.h"

namespace kiln {

// The one way the engine's obstacles enter and leave a tile cache.
//
// At its update the tile cache rebuilds every tile an obstacle request
// touched, marking on the tile's layer each obstacle that stands then. Its
// region pass writes past its arrays where a region of that layer borders
// more than 16 others, which a few small obstacles in a row do on a flat
// floor, and the build faults where the obstacles leave it more to trace
// than its arena holds. Requests reach the tile cache in the order they are
// made and it takes them all at once, so the obstacles a rebuild marks are
// those standing after some request: each request is checked on the tiles
// it touches, with every obstacle that will stand after it, and refused
// when one of those rebuilds would go wrong.
//
// Detour also looks up every tile slot under an obstacle's box, here and
// again at its update, and an obstacle holding a value that is not a number
// never matches its own copy: an obstacle that is not finite, or whose box
// would cross more than navmeshfile::MAX_SLOTS_ACROSS_A_SEARCH slots each
// way, is refused before the tile cache sees it. So is one touching more
// tiles than the tile cache marks one obstacle on (DT_MAX_TOUCHED_TILES):
// it would drop the rest without a word and leave the obstacle open there.
//
// The tile cache counts an obstacle's bottom and top in cells of height
// above each layer's floor as an int, and marks nothing where that
// overflows. A layer's cells lie at most a byte of cells above its floor,
// so the tile cache is handed the cylinder held to a little beyond the
// layers it touches: it marks the same cells as the one given, whatever its
// height or depth.
class ObstacleGate
{
public:
    enum class Outcome
    {
        ADDED,
        // No free obstacle or no request room before the tile cache's next
        // update.
        BUSY,
        // It would leave a tile the rebuild goes wrong on, is not finite or
        // is too wide for the tile cache's grid; logged.
        REFUSED,
    };

    // arenaBytes: the room of the tile cache's arena.
    ObstacleGate(dtTileCache* tileCache, int64_t arenaBytes);

    ObstacleGate(const ObstacleGate&) = delete;
    ObstacleGate& operator=(const ObstacleGate&) = delete;

    dtTileCache* getTileCache() const { return _tileCache; }

    // A cylinder whose base centre is pos (x, y, z); ref is set only when
    // it is added. The tile cache's copy may stand higher or be shorter
    // than the one given, as it is held to the layers it touches.
    Outcome add(const float* pos, float radius, float height, dtObstacleRef* ref);
    // The obstacle leaves the tile cache now when it can. One whose going
    // would leave a tile the rebuild goes wrong on (logged once), or that
    // finds no request room, is kept in the tile cache and tried again at
    // retryKeptRemovals; the caller is done with it either way.
    void remove(dtObstacleRef ref);
    // Before each update of the tile cache.
    void retryKeptRemovals();

    // What the tile cache's rebuild of the tile would do wrong once these
    // cylinders are marked on its layer as the rebuild marks its obstacles
    // (navmeshfile::buildFault); empty when nothing, or when the layer does
    // not decompress (the rebuild stops there then too).
    std::string tileFault(dtCompressedTileRef tile, const std::vector<const dtObstacleCylinder*>& cylinders);

private:
    // Decompressed layers are cached for this many tiles, the oldest
    // replaced first: a moving obstacle asks for the same few tiles at every
    // move.
    static constexpr size_t CACHED_LAYERS = 8;

    // Verdicts are kept for this many tile checks, the oldest replaced
    // first: each removal of a moving obstacle leaves its tiles with the
    // obstacles the last one left them, and its new place often covers the
    // cells its last one covered.
    static constexpr size_t KEPT_VERDICTS = 16;

    // A tile's layer as it decompresses, nothing marked on it; tiles do not
    // change once loaded.
    struct Layer
    {
        dtCompressedTileRef tile;
        dtTileCacheLayerHeader header;
        std::vector<unsigned char> heights;
        std::vector<unsigned char> areas;
        std::vector<unsigned char> connections;
        // What decompressing it takes of the tile cache's arena.
        int64_t decompressedBytes;
    };

    struct Standing
    {
        dtObstacleRef ref;
        // As it was given, for the log.
        dtObstacleCylinder given;
        // As the tile cache holds it.
        dtObstacleCylinder cylinder;
        // The tiles the tile cache marks it on: those under its bounds, as
        // many as it keeps.
        dtCompressedTileRef touched[DT_MAX_TOUCHED_TILES];
        int touchedCount;

        bool touches(dtCompressedTileRef tile) const;
    };

    // What the check of a tile found, decided by the cells the obstacles
    // left walkable: the rest of the layer is the tile's own.
    struct Verdict
    {
        dtCompressedTileRef tile;
        std::vector<unsigned char> markedAreas;
        std::string fault;
    };

    struct Kept
    {
        dtObstacleRef ref;
        // Its going was last refused, not merely put off.
        bool refused;
        bool logged;
    };

    enum class Removal
    {
        REMOVED,
        BUSY,
        REFUSED,
    };

    // Why the tile cache must not see the cylinder at all, or empty.
    std::string shapeFault(const float* pos, float radius, float height) const;
    // The tiles the tile cache would mark the cylinder on, found as it finds
    // them: every layer whose bounds the cylinder's overlap, up to most.
    int touchedTiles(const dtObstacleCylinder& cylinder, dtCompressedTileRef* tiles, int most) const;
    // The obstacle as the tile cache will hold it, or why it cannot take
    // it: one it would mark on only some of its tiles, or one whose heights
    // the cells of its layers cannot count.
    std::string makeStanding(const float* pos, float radius, float height, Standing* standing) const;
    // Holds the cylinder's bottom and top to the height range of the tiles,
    // or says why its held cylinder would not mark the cells the given one
    // covers.
    std::string holdToLayers(const dtCompressedTileRef* tiles, int count, dtObstacleCylinder* cylinder) const;
    // Null when it does not decompress.
    const Layer* layerOf(dtCompressedTileRef tile);
    // The first tile the obstacle touches whose rebuild would go wrong with
    // the standing obstacles on it, described for the log, or empty.
    std::string findFault(const Standing& changed);
    Removal tryRemove(dtObstacleRef ref, bool logRefusal);

    dtTileCache* _tileCache;
    int64_t _arenaBytes;
    // The obstacles that will stand once the tile cache has taken every
    // request made so far; Detour keeps its pending removals to itself.
    std::vector<Standing> _standing;
    std::vector<Kept> _kept;
    // Since kept removals were last tried: a refused one can only go once
    // another obstacle has come or gone.
    bool _standingChanged;
    std::vector<Layer> _cachedLayers;
    size_t _oldestCachedLayer;
    std::vector<Verdict> _verdicts;
    size_t _oldestVerdict;
    TileBuildMeter _meter;
    // The areas of a cached layer with obstacles marked on them, and the
    // regions the measured build cuts it into.
    std::vector<unsigned char> _markedAreas;
    std::vector<unsigned char> _regions;
};

} // namespace kiln
