#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "navmesh/TileBuildMeter.h"

class dtNavMesh;

namespace kiln {

// The one way the engine's obstacles enter and leave a tile cache. It keeps
// one promise, whatever is added, moved or removed in one update:
//
//   Once the gate's update returns, every obstacle it has taken stands
//   whole on every tile under the cylinder it was given (each layer whose
//   cells, from the lowest to the highest, the cylinder's box overlaps),
//   and one removed leaves nothing: the tile cache holds exactly the
//   obstacles taken and each of their tiles is built with them. A removal
//   the gate keeps, as its going would leave a tile the rebuild goes wrong
//   on, is said once and stands until it can go.
//
// The tile cache takes every request made since its last update together,
// holds at most 64 of them, lists at most 64 tiles to rebuild for them
// (those past that are never rebuilt, yet their obstacles count as done),
// and rebuilds one listed tile an update. So the gate feeds it in passes:
// a request that would take the pass past either bound first has the tile
// cache take and rebuild what the pass holds, and the gate's update runs the
// tile cache until it is up to date. A move puts its removal and its add in
// one pass, so no rebuild sees the place left before the new one is taken;
// an obstacle whose add is still in the pass not yet applied is moved
// within its request, so no rebuild ever sees a place it left before the
// tile cache took it (a pass applied early for room would build it there,
// and the crowd, stepping before the gate's update, would walk round an
// obstacle the game had already moved away).
// Nothing is said of a request that waits for its pass. An obstacle
// touching none of the tile cache's tiles marks nothing: the gate takes it
// under a ref of its own and the tile cache never sees it, as it would keep
// one it removes until it next rebuilds a tile.
//
// At its update the tile cache rebuilds every tile an obstacle request
// touched, marking on the tile's layer each obstacle that stands then. Its
// region pass writes past its arrays where a region of that layer borders
// more than 16 others, which a few small obstacles in a row do on a flat
// floor, and the build faults where the obstacles leave it more to trace
// than its arena holds. Each pass is rebuilt with the obstacles standing
// after its last request, so each request is checked on the tiles it
// touches, with every obstacle that will stand after it, and refused when
// one of those rebuilds would go wrong; a move is checked as one request.
// A rebuild also goes wrong where the obstacles hole a small layer so that
// the tile cache marks a portal edge facing back into its own polygon,
// which Detour joins to a polygon of another layer on the same side, or
// folds a region's outline so that two polygons share an edge going round
// it the same way: the crowd's raycast then goes between the two without
// end (navmeshfile::polygonFault).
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
        // Every obstacle of the tile cache stands; nothing is said.
        BUSY,
        // It would leave a tile the rebuild goes wrong on, is not finite or
        // is too wide for the tile cache's grid.
        REFUSED,
    };

    // navMesh: the mesh the tile cache builds its tiles into; arenaBytes: the
    // room of the tile cache's arena.
    ObstacleGate(dtTileCache* tileCache, dtNavMesh* navMesh, int64_t arenaBytes);

    ObstacleGate(const ObstacleGate&) = delete;
    ObstacleGate& operator=(const ObstacleGate&) = delete;

    dtTileCache* getTileCache() const { return _tileCache; }

    // A cylinder whose base centre is pos (x, y, z); ref is set only when
    // it is added. An obstacle touching none of the tile cache's tiles gets
    // a ref the tile cache holds no obstacle for. The tile cache's copy may
    // stand higher or be shorter than the one given, as it is held to the
    // layers it touches. A refusal is logged when logRefusal is set.
    Outcome add(const float* pos, float radius, float height, dtObstacleRef* ref, bool logRefusal = true);
    // Puts the obstacle ref at the cylinder given in its place. ADDED: it
    // stands there as *moved. REFUSED (logged when logRefusal is set): it
    // stays, whole, where it stood, and *moved is ref. BUSY: every obstacle
    // of the tile cache stands; *moved is ref when it stays where it stood
    // and waits, 0 when it had to leave and its own did not come free. A ref
    // the gate does not hold is added.
    Outcome move(dtObstacleRef ref, const float* pos, float radius, float height, dtObstacleRef* moved,
                 bool logRefusal = true);
    // The obstacle leaves at the gate's next update at the latest. One whose
    // going would leave a tile the rebuild goes wrong on (logged once) is
    // kept in the tile cache and tried again at each update once another
    // obstacle has come or gone; the caller is done with it either way.
    void remove(dtObstacleRef ref);
    // The tile cache takes every request made so far and rebuilds their
    // tiles, removals kept tried first. dt in seconds.
    void update(float dt);
    // How many passes so far rebuilt tiles: floor may have come or gone
    // wherever this changed.
    uint64_t getPassesBuilt() const { return _passesBuilt; }

    // What the tile cache's rebuild of the tile would do wrong once these
    // cylinders are marked on its layer as the rebuild marks its obstacles
    // (navmeshfile::buildFault); empty when nothing, or when the layer does
    // not decompress (the rebuild stops there then too).
    std::string tileFault(dtCompressedTileRef tile, const std::vector<const dtObstacleCylinder*>& cylinders);

private:
    // What the tile cache takes together at one of its updates: its own
    // bounds, which it keeps to itself.
    static constexpr int PASS_REQUESTS = 64;
    static constexpr int PASS_TILES = 64;
    uint64_t _passesBuilt = 0;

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
        // Added in the pass not yet applied: the tile cache has its request
        // and has built nothing of it.
        bool inPass = false;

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

    // A removal the tile cache has not been given, as its going would leave
    // a tile the rebuild goes wrong on.
    struct Kept
    {
        dtObstacleRef ref;
        bool logged;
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
    // The first tile the obstacle touches, or the other does, whose rebuild
    // would go wrong with the standing obstacles on it, described for the
    // log, or empty.
    std::string findFault(const Standing& changed, const Standing* alsoChanged = nullptr);
    // Whether the obstacle goes, logging when asked why it may not.
    bool tryRemove(dtObstacleRef ref, bool logRefusal);
    void retryKeptRemovals();
    // Whether the pass has room for the requests these obstacles make, and
    // the tiles they touch.
    bool passHasRoom(const Standing& changed, const Standing* alsoChanged = nullptr) const;
    void joinPass(const Standing& changed);
    // The tile cache takes the pass's requests and rebuilds their tiles.
    void applyPass(float dt);
    // Adds the held cylinder to the tile cache; a removal's obstacle comes
    // free once its pass is applied.
    bool addToTileCache(const dtObstacleCylinder& held, dtObstacleRef* added);
    // A ref no obstacle standing has, of those the tile cache never gives:
    // its own carry a salt of at least 1 above their 16 bits of index. 0
    // when every one is taken.
    dtObstacleRef refOfOwn();
    // Gives the standing obstacle its ref: from the tile cache, in the
    // pass, or one of the gate's own for one touching none of its tiles,
    // which marks nothing and so never costs the tile cache an obstacle
    // (it frees one it removes only once it rebuilds a tile). False when no
    // obstacle of the tile cache is free.
    bool enter(Standing& standing);
    // Moves an obstacle whose add the pass not yet applied holds to next,
    // within that add; false (nothing changed) when it cannot.
    bool moveWithinPass(const Standing& old, Standing& next);
    // The obstacle leaves the tile cache in the pass, if it is in it.
    void leave(const Standing& standing);

    dtTileCache* _tileCache;
    dtNavMesh* _navMesh;
    int64_t _arenaBytes;
    // The requests made since the tile cache last took them all, and the
    // tiles they touch.
    int _passRequests;
    std::vector<dtCompressedTileRef> _passTiles;
    // The last of the gate's own refs given.
    dtObstacleRef _lastOwnRef;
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
