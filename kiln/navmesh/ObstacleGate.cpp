/*
 * Lets a cylinder into a tile cache, moves it or takes it out only after a trial build of the
 * tiles it touches. add, move and tryRemove first change _standing, the list of obstacles as they
 * would then be; findFault tests the tiles against that list, and a fault puts the list back. An
 * accepted change is requested from the tile cache and counted in the current pass, which
 * applyPass carries out, early when the pass is full or an obstacle slot is needed, otherwise in
 * update.
 */
#include "navmesh/ObstacleGate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include <DetourTileCacheBuilder.h>

#include "base/Log.h"
#include "navmesh/NavMeshFileCheck.h"

namespace kiln {

namespace {

// "tile (tx, ty, layer n)", for the log.
std::string describeTile(const dtTileCacheLayerHeader& header)
{
    char text[64];
    std::snprintf(text, sizeof(text), "tile (%d, %d, layer %d)", header.tx, header.ty, header.tlayer);
    return text;
}

// How far past its layers' floors and highest cells the held cylinder
// reaches, in cells of height: so far that rounding still leaves it
// marking every cell the given one marks.
constexpr float HOLD_MARGIN_CELLS = 2.0f;

// The cells of height above a layer's floor that the tile cache counts for
// a height y, worked out in float as it does before it takes them as an
// int.
float cellsOfHeight(float y, float floorY, float cellHeight)
{
    // The reciprocal is multiplied in, as the tile cache does; dividing directly could round to a
    // neighbouring cell.
    const float perCell = 1.0f / cellHeight;
    return std::floor((y - floorY) * perCell);
}

bool fitsAnInt(float cells)
{
    // 2147483648 is a float exactly while the largest int is not, hence the strict upper bound. A
    // value that is not a number fails both comparisons.
    return cells >= -2147483648.0f && cells < 2147483648.0f;
}

// The heights of a layer's cells, a byte above its floor, that a cylinder
// counted from bottomCells to topCells marks; none when lowest > highest.
struct MarkedHeights
{
    float lowest;
    float highest;

    bool operator==(const MarkedHeights& other) const
    {
        // Two empty ranges are equal whatever their numbers, as neither marks a cell.
        const bool none = lowest > highest;
        return none == (other.lowest > other.highest) &&
               (none || (lowest == other.lowest && highest == other.highest));
    }
};

MarkedHeights markedHeights(float bottomCells, float topCells)
{
    // From -3 to 10 cells gives 0 to 10; from -8 to -2 gives 0 to -2, which is empty.
    return {std::max(bottomCells, 0.0f), std::min(topCells, static_cast<float>(navmeshfile::MAX_LAYER_CELLS))};
}

MarkedHeights markedHeights(const dtObstacleCylinder& cylinder, float floorY, float cellHeight)
{
    return markedHeights(cellsOfHeight(cylinder.pos[1], floorY, cellHeight),
                         cellsOfHeight(cylinder.pos[1] + cylinder.height, floorY, cellHeight));
}

void logAddRefusal(const float* pos, float radius, float height, const std::string& fault)
{
    log("NavMesh: obstacle at (%g, %g, %g), radius %g, height %g refused: %s", pos[0], pos[1], pos[2], radius, height,
        fault.c_str());
}

void logMoveRefusal(const float* pos, float radius, float height, const std::string& fault,
                    const dtObstacleCylinder& stays)
{
    log("NavMesh: obstacle at (%g, %g, %g), radius %g, height %g refused: %s; it stays at (%g, %g, %g), radius %g, "
        "height %g",
        pos[0], pos[1], pos[2], radius, height, fault.c_str(), stays.pos[0], stays.pos[1], stays.pos[2], stays.radius,
        stays.height);
}

// Puts the entry among the last `most` kept, over the oldest once there are
// that many; returns where it went.
template <typename Entry>
Entry& keepRecent(std::vector<Entry>& kept, size_t& oldest, size_t most, Entry&& entry)
{
    // The reference returned holds only until the next call on the same vector, which may move or
    // overwrite the entry. With most at 3, the fourth entry replaces index 0 and oldest becomes 1.
    if (kept.size() < most)
    {
        kept.push_back(std::move(entry));
        return kept.back();
    }
    Entry& replaced = kept[oldest];
    oldest = (oldest + 1) % most;
    replaced = std::move(entry);
    return replaced;
}

} // namespace

bool ObstacleGate::Standing::touches(dtCompressedTileRef tile) const
{
    return std::find(touched, touched + touchedCount, tile) != touched + touchedCount;
}

ObstacleGate::ObstacleGate(dtTileCache* tileCache, dtNavMesh* navMesh, int64_t arenaBytes)
    : _tileCache(tileCache)
    , _navMesh(navMesh)
    , _arenaBytes(arenaBytes)
    , _passRequests(0)
    , _lastOwnRef(0)
    , _standingChanged(false)
    , _oldestCachedLayer(0)
    , _oldestVerdict(0)
{
}

// Gives the unpacked layer of a tile from the recent copies, unpacking it on a miss; null when the
// tile is gone or does not unpack. The pointer is good only until the next call, which may replace
// that copy.
const ObstacleGate::Layer* ObstacleGate::layerOf(dtCompressedTileRef ref)
{
    for (const Layer& layer : _cachedLayers)
    {
        if (layer.tile == ref)
            return &layer;
    }
    const dtCompressedTile* tile = _tileCache->getTileByRef(ref);
    if (!tile || !tile->header)
        return nullptr;
    int64_t decompressedBytes = 0;
    const dtTileCacheLayer* unpacked =
        _meter.decompress(*_tileCache->getCompressor(), tile->data, tile->dataSize, &decompressedBytes);
    if (!unpacked)
        return nullptr;
    // Heights, areas and connections hold one byte for each cell, so a layer of 48 by 48 copies
    // 2304 bytes of each.
    const size_t cells = static_cast<size_t>(unpacked->header->width) * unpacked->header->height;
    Layer layer{ref,
                *unpacked->header,
                std::vector<unsigned char>(unpacked->heights, unpacked->heights + cells),
                std::vector<unsigned char>(unpacked->areas, unpacked->areas + cells),
                std::vector<unsigned char>(unpacked->cons, unpacked->cons + cells),
                decompressedBytes};
    return &keepRecent(_cachedLayers, _oldestCachedLayer, CACHED_LAYERS, std::move(layer));
}

// Marks the cylinders on a copy of the tile's layer and tries to build it, giving the reason when
// it cannot be built and an empty string otherwise. A tile without a layer to unpack has no fault
// to report.
std::string ObstacleGate::tileFault(dtCompressedTileRef tile, const std::vector<const dtObstacleCylinder*>& cylinders)
{
    const Layer* layer = layerOf(tile);
    if (!layer)
        return {};
    // Marking overwrites areas, so it works on a copy; the cached layer has to stay unmarked for
    // the next trial, which may have other cylinders.
    _markedAreas = layer->areas;
    _regions.resize(_markedAreas.size());
    // Marking writes only the areas, the build only the regions.
    dtTileCacheLayer marked{const_cast<dtTileCacheLayerHeader*>(&layer->header), 0,
                            const_cast<unsigned char*>(layer->heights.data()), _markedAreas.data(),
                            const_cast<unsigned char*>(layer->connections.data()), _regions.data()};
    const dtTileCacheParams& params = *_tileCache->getParams();
    for (const dtObstacleCylinder* cylinder : cylinders)
        dtMarkCylinderArea(marked, layer->header.bmin, params.cs, params.ch, cylinder->pos, cylinder->radius,
                           cylinder->height, DT_TILECACHE_NULL_AREA);
    // For one tile the marked areas are all that differs between trials, so they stand for the
    // cylinders: two sets that mark the same cells share a verdict and skip the build.
    for (const Verdict& verdict : _verdicts)
    {
        if (verdict.tile == tile && verdict.markedAreas == _markedAreas)
            return verdict.fault;
    }
    std::string fault = navmeshfile::buildFault(marked, layer->decompressedBytes, params, _arenaBytes, _meter);
    keepRecent(_verdicts, _oldestVerdict, KEPT_VERDICTS, Verdict{tile, _markedAreas, fault});
    return fault;
}

// Checks what can be judged without looking at a tile, before the numbers are used for a tile
// search. An empty string means no fault.
std::string ObstacleGate::shapeFault(const float* pos, float radius, float height) const
{
    if (!std::isfinite(pos[0]) || !std::isfinite(pos[1]) || !std::isfinite(pos[2]) || !std::isfinite(radius) ||
        !std::isfinite(height))
        return "its position, radius and height must be finite";
    // The tile cache's tiles, as wide as it makes them.
    const dtTileCacheParams& params = *_tileCache->getParams();
    // With cells of 0.3 and 48 cells across, a tile is 14.4 wide.
    const float tileWidth = params.cs * params.width;
    const float tileDepth = params.cs * params.height;
    // Worked out in double, so that doubling a very large finite radius does not overflow.
    const double box = 2.0 * radius;
    const double crossed =
        std::max(navmeshfile::slotsAcross(box, tileWidth), navmeshfile::slotsAcross(box, tileDepth));
    if (crossed <= navmeshfile::MAX_SLOTS_ACROSS_A_SEARCH)
        return {};
    char text[128];
    std::snprintf(text, sizeof(text), "its box %g wide crosses up to %.0f tile cache tiles of %g, more than %d", box,
                  crossed, static_cast<double>(std::min(tileWidth, tileDepth)), navmeshfile::MAX_SLOTS_ACROSS_A_SEARCH);
    return text;
}

int ObstacleGate::touchedTiles(const dtObstacleCylinder& cylinder, dtCompressedTileRef* tiles, int most) const
{
    // The bounds come from the tile cache itself, from an obstacle like the
    // one it will hold, so that the tiles found are the ones it will touch.
    dtTileCacheObstacle obstacle;
    std::memset(&obstacle, 0, sizeof(obstacle));
    obstacle.type = DT_OBSTACLE_CYLINDER;
    obstacle.cylinder = cylinder;
    float bmin[3];
    float bmax[3];
    _tileCache->getObstacleBounds(&obstacle, bmin, bmax);
    int count = 0;
    _tileCache->queryTiles(bmin, bmax, tiles, &count, most);
    return count;
}

// Trims the cylinder in height to the layers it touches, so that its bottom and top can be counted
// in cells as an int, and checks that it still marks the same cells. The caller's cylinder changes
// only on success.
std::string ObstacleGate::holdToLayers(const dtCompressedTileRef* tiles, int count,
                                       dtObstacleCylinder* cylinder) const
{
    if (count == 0)
        return {};
    const float cellHeight = _tileCache->getParams()->ch;
    float lowestFloor = std::numeric_limits<float>::infinity();
    float highestFloor = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i)
    {
        const float floorY = _tileCache->getTileByRef(tiles[i])->header->bmin[1];
        lowestFloor = std::min(lowestFloor, floorY);
        highestFloor = std::max(highestFloor, floorY);
    }
    // With floors at 0 and 10 and cells 0.2 high, lowest is -0.4, so a cylinder starting at -1000
    // is held from -0.4.
    const float lowest = lowestFloor - HOLD_MARGIN_CELLS * cellHeight;
    const float highest = highestFloor + (navmeshfile::MAX_LAYER_CELLS + HOLD_MARGIN_CELLS) * cellHeight;
    const float bottom = cylinder->pos[1];
    const float top = bottom + cylinder->height;
    dtObstacleCylinder held = *cylinder;
    // A cylinder already within the span stays exactly as given, since taking its height back from
    // top minus bottom could round differently.
    if (bottom < lowest || top > highest)
    {
        held.pos[1] = std::max(bottom, lowest);
        // The outer max keeps the height from going negative when the cylinder lies wholly outside
        // the span: from 50 to 60 with highest at 30, it stays at 50 with height 0.
        held.height = std::max(held.pos[1], std::min(top, highest)) - held.pos[1];
    }

    char text[192];
    // Trimmed only beyond every tile it touches, it touches the same ones.
    if (held.pos[1] != cylinder->pos[1] || held.height != cylinder->height)
    {
        dtCompressedTileRef heldTiles[DT_MAX_TOUCHED_TILES + 1];
        const int heldCount = touchedTiles(held, heldTiles, DT_MAX_TOUCHED_TILES + 1);
        if (heldCount != count || !std::equal(tiles, tiles + count, heldTiles))
        {
            std::snprintf(text, sizeof(text),
                          "held to the heights of its tiles, from %g to %g, it would touch other tiles",
                          static_cast<double>(held.pos[1]), static_cast<double>(held.pos[1] + held.height));
            return text;
        }
    }
    // Trimming alone is not enough: where cells are tiny against the distance between floors, a
    // count can still leave the range of an int, and converting such a float is undefined.
    for (int i = 0; i < count; ++i)
    {
        const dtTileCacheLayerHeader& header = *_tileCache->getTileByRef(tiles[i])->header;
        const float floorY = header.bmin[1];
        const float heldBottomCells = cellsOfHeight(held.pos[1], floorY, cellHeight);
        const float heldTopCells = cellsOfHeight(held.pos[1] + held.height, floorY, cellHeight);
        if (fitsAnInt(heldBottomCells) && fitsAnInt(heldTopCells) &&
            markedHeights(heldBottomCells, heldTopCells) == markedHeights(*cylinder, floorY, cellHeight))
            continue;
        std::snprintf(text, sizeof(text), "%s cannot count its bottom and top in cells of height %g above its floor",
                      describeTile(header).c_str(), static_cast<double>(cellHeight));
        return text;
    }
    *cylinder = held;
    return {};
}

// Fills in both forms of the cylinder: given, as the caller put it, which the log shows, and
// cylinder, trimmed, which the tile cache gets. ref stays 0 until enter sets it. Touching no tile
// is no fault.
std::string ObstacleGate::makeStanding(const float* pos, float radius, float height, Standing* standing) const
{
    standing->ref = 0;
    std::copy(pos, pos + 3, standing->given.pos);
    standing->given.radius = radius;
    standing->given.height = height;
    standing->cylinder = standing->given;
    // One more than the tile cache keeps, to see when it would drop some.
    dtCompressedTileRef touched[DT_MAX_TOUCHED_TILES + 1];
    const int count = touchedTiles(standing->cylinder, touched, DT_MAX_TOUCHED_TILES + 1);
    if (count > DT_MAX_TOUCHED_TILES)
    {
        char text[128];
        std::snprintf(text, sizeof(text), "it touches more than %d tile cache tiles, the most it is marked on",
                      DT_MAX_TOUCHED_TILES);
        return text;
    }
    const std::string fault = holdToLayers(touched, count, &standing->cylinder);
    if (!fault.empty())
        return fault;
    std::copy(touched, touched + count, standing->touched);
    standing->touchedCount = count;
    return {};
}

// Tests the tiles of changed, and of alsoChanged, with the obstacles now in _standing. The caller
// must therefore alter _standing first; the arguments only say which tiles to look at, so an
// obstacle already taken out is passed to test its tiles without it.
std::string ObstacleGate::findFault(const Standing& changed, const Standing* alsoChanged)
{
    std::vector<const dtObstacleCylinder*> cylinders;
    auto faultOn = [&](dtCompressedTileRef tile) {
        cylinders.clear();
        for (const Standing& standing : _standing)
        {
            if (standing.touches(tile))
                cylinders.push_back(&standing.cylinder);
        }
        const std::string fault = tileFault(tile, cylinders);
        return fault.empty() ? fault : describeTile(*_tileCache->getTileByRef(tile)->header) + ": " + fault;
    };
    for (int i = 0; i < changed.touchedCount; ++i)
    {
        const std::string fault = faultOn(changed.touched[i]);
        if (!fault.empty())
            return fault;
    }
    for (int i = 0; alsoChanged && i < alsoChanged->touchedCount; ++i)
    {
        // A tile both touch was tested in the loop above.
        if (changed.touches(alsoChanged->touched[i]))
            continue;
        const std::string fault = faultOn(alsoChanged->touched[i]);
        if (!fault.empty())
            return fault;
    }
    return {};
}

// Counts what the pass would hold with the changes added. With 3 requests and tiles A B, a change
// touching B C makes 4 and 3; a second touching C D makes 5 and 4, C being counted once.
bool ObstacleGate::passHasRoom(const Standing& changed, const Standing* alsoChanged) const
{
    int requests = _passRequests;
    size_t tiles = _passTiles.size();
    auto count = [&](const Standing& standing, const Standing* counted) {
        // An obstacle that touches no tile never reaches the tile cache and makes no request.
        requests += standing.touchedCount > 0;
        for (int i = 0; i < standing.touchedCount; ++i)
        {
            const dtCompressedTileRef tile = standing.touched[i];
            const bool listed = std::find(_passTiles.begin(), _passTiles.end(), tile) != _passTiles.end();
            tiles += !listed && !(counted && counted->touches(tile));
        }
    };
    count(changed, nullptr);
    if (alsoChanged)
        count(*alsoChanged, &changed);
    return requests <= PASS_REQUESTS && tiles <= static_cast<size_t>(PASS_TILES);
}

// Records a request already made. Callers come here only with an obstacle that touches a tile.
void ObstacleGate::joinPass(const Standing& changed)
{
    ++_passRequests;
    for (int i = 0; i < changed.touchedCount; ++i)
    {
        if (std::find(_passTiles.begin(), _passTiles.end(), changed.touched[i]) == _passTiles.end())
            _passTiles.push_back(changed.touched[i]);
    }
}

void ObstacleGate::applyPass(float dt)
{
    // The first update takes the requests and lists their tiles, each one
    // rebuilds one tile; a few more than the tiles listed is a bound that
    // never binds.
    bool upToDate = false;
    for (int i = 0; i < PASS_TILES + 2 && !upToDate; ++i)
        _tileCache->update(dt, _navMesh, &upToDate);
    _passesBuilt += !_passTiles.empty();
    _passRequests = 0;
    _passTiles.clear();
    // The tile cache has now taken these adds, so moveWithinPass may no longer rewrite them.
    for (Standing& standing : _standing)
        standing.inPass = false;
}

// May apply the current pass on the way, which empties the pass's counts and clears inPass on all
// of _standing, even when it then returns false.
bool ObstacleGate::addToTileCache(const dtObstacleCylinder& held, dtObstacleRef* added)
{
    *added = 0;
    if (dtStatusSucceed(_tileCache->addObstacle(held.pos, held.radius, held.height, added)) && *added != 0)
        return true;
    // Every obstacle is in use: those of the pass's removals come free once
    // it is applied.
    if (_passRequests == 0)
        return false;
    applyPass(0.0f);
    *added = 0;
    return dtStatusSucceed(_tileCache->addObstacle(held.pos, held.radius, held.height, added)) && *added != 0;
}

// Gives an id to an obstacle that touches no tile. The tile cache's own refs carry a salt other
// than 0 above their low 16 bits, so 1 to 0xffff cannot clash with them. Returns 0 when all of
// these are taken.
dtObstacleRef ObstacleGate::refOfOwn()
{
    for (int tried = 0; tried < 0xffff; ++tried)
    {
        // Goes on from the last id given, so one just freed is not reused at once: 5 leads to 6,
        // and 0xffff wraps to 1.
        _lastOwnRef = _lastOwnRef % 0xffff + 1;
        const dtObstacleRef ref = _lastOwnRef;
        if (std::none_of(_standing.begin(), _standing.end(), [ref](const Standing& s) { return s.ref == ref; }))
            return ref;
    }
    return 0;
}

// Expects standing to be the entry inside _standing, so that the ref and inPass set here are kept.
// On false the caller must take the entry out or put the old one back.
bool ObstacleGate::enter(Standing& standing)
{
    if (standing.touchedCount == 0)
    {
        standing.ref = refOfOwn();
        return standing.ref != 0;
    }
    if (!addToTileCache(standing.cylinder, &standing.ref))
        return false;
    // Comes after the add, which may apply the pass: joined earlier, this request and its inPass
    // mark would be wiped before the tile cache had carried them out.
    joinPass(standing);
    standing.inPass = true;
    return true;
}

// Moves an obstacle whose add is still queued by rewriting its cylinder, which needs no further
// request or obstacle slot and keeps its ref. False means nothing was changed and the move has to
// go by add and remove.
bool ObstacleGate::moveWithinPass(const Standing& old, Standing& next)
{
    if (!old.inPass || old.touchedCount == 0 || next.touchedCount == 0 || !passHasRoom(next))
        return false;
    // The tile cache finds the tiles an add touches, from the cylinder it
    // holds, only as it takes the request.
    const dtTileCacheObstacle* held = _tileCache->getObstacleByRef(old.ref);
    if (!held || held->state != DT_OBSTACLE_PROCESSING || held->type != DT_OBSTACLE_CYLINDER)
        return false;
    dtTileCacheObstacle* taken = const_cast<dtTileCacheObstacle*>(held);
    taken->cylinder = next.cylinder;
    next.ref = old.ref;
    // Its request counts once; the tiles it no longer touches are rebuilt
    // without it all the same.
    joinPass(next);
    // joinPass has counted a request, but the queued add was counted when it entered.
    --_passRequests;
    next.inPass = true;
    return true;
}

// Leaves _standing alone: callers have already taken the entry out or replaced it.
void ObstacleGate::leave(const Standing& standing)
{
    if (standing.touchedCount == 0)
        return;
    _tileCache->removeObstacle(standing.ref);
    joinPass(standing);
}

ObstacleGate::Outcome ObstacleGate::add(const float* pos, float radius, float height, dtObstacleRef* ref,
                                        bool logRefusal)
{
    const std::string unfit = shapeFault(pos, radius, height);
    if (!unfit.empty())
    {
        if (logRefusal)
            logAddRefusal(pos, radius, height, unfit);
        return Outcome::REFUSED;
    }
    Standing standing;
    const std::string unplaced = makeStanding(pos, radius, height, &standing);
    if (!unplaced.empty())
    {
        if (logRefusal)
            logAddRefusal(pos, radius, height, unplaced);
        return Outcome::REFUSED;
    }
    // Goes into the list before the test, because findFault reads only _standing.
    _standing.push_back(standing);
    const std::string fault = findFault(_standing.back());
    if (!fault.empty())
    {
        _standing.pop_back();
        if (logRefusal)
            logAddRefusal(pos, radius, height, "with it " + fault);
        return Outcome::REFUSED;
    }
    // The tile cache keeps its requests and the tiles to rebuild in lists of fixed length, so a
    // full pass is carried out before more is asked. It runs with no time passed, as the frame's
    // own step belongs to update.
    if (!passHasRoom(standing))
        applyPass(0.0f);
    if (!enter(_standing.back()))
    {
        _standing.pop_back();
        return Outcome::BUSY;
    }
    // Gives removals kept back another try at the next update.
    _standingChanged = true;
    *ref = _standing.back().ref;
    return Outcome::ADDED;
}

// moved is the ref that stands afterwards: the old one after a refusal, possibly a new one after
// ADDED, and 0 when the old obstacle had to go and the new one found no room. Callers must take it
// over whatever the outcome.
ObstacleGate::Outcome ObstacleGate::move(dtObstacleRef ref, const float* pos, float radius, float height,
                                         dtObstacleRef* moved, bool logRefusal)
{
    const auto found =
        std::find_if(_standing.begin(), _standing.end(), [ref](const Standing& s) { return s.ref == ref; });
    // A ref this gate does not know has nothing to leave, so the move is a plain add.
    if (found == _standing.end())
        return add(pos, radius, height, moved, logRefusal);
    const size_t at = static_cast<size_t>(found - _standing.begin());
    const Standing old = *found;
    *moved = ref;
    auto refuse = [&](const std::string& fault) {
        if (logRefusal)
            logMoveRefusal(pos, radius, height, fault, old.given);
        return Outcome::REFUSED;
    };

    std::string fault = shapeFault(pos, radius, height);
    if (!fault.empty())
        return refuse(fault);
    Standing next;
    fault = makeStanding(pos, radius, height, &next);
    if (!fault.empty())
        return refuse(fault);
    // Replacing the entry tests the new tiles with the obstacle and, through old, the tiles it
    // quits without it.
    _standing[at] = next;
    fault = findFault(next, &old);
    if (!fault.empty())
    {
        _standing[at] = old;
        return refuse("moved there, " + fault);
    }

    if (moveWithinPass(old, _standing[at]))
    {
        _standingChanged = true;
        *moved = ref;
        return Outcome::ADDED;
    }
    // The add and the removal are counted together, so that both fit in one pass.
    if (!passHasRoom(old, &next))
        applyPass(0.0f);
    // Adds before it removes: if the add fails, the old obstacle is still there, and if it
    // succeeds both requests share a pass, so the mesh is not rebuilt with the obstacle in neither
    // place.
    if (enter(_standing[at]))
    {
        leave(old);
        _standingChanged = true;
        *moved = _standing[at].ref;
        return Outcome::ADDED;
    }
    // Every obstacle of the tile cache stands, this one's own too unless it
    // holds none: it must leave before its new place is taken, and its
    // tiles are rebuilt in between.
    if (old.touchedCount == 0)
    {
        // Leaving would free no slot, so the old entry returns and the move waits, with its ref
        // unchanged.
        _standing[at] = old;
        return Outcome::BUSY;
    }
    // The order of _standing carries no meaning, so the last entry fills the gap.
    _standing[at] = _standing.back();
    _standing.pop_back();
    // The tiles will be rebuilt once without the obstacle, so that state has to build as well.
    fault = findFault(old);
    if (!fault.empty())
    {
        _standing.push_back(old);
        return refuse("with every obstacle in use it must leave first, and without it " + fault);
    }
    leave(old);
    _standingChanged = true;
    // The slot comes free only when the removal has been carried out, so the pass cannot wait for
    // update.
    applyPass(0.0f);
    _standing.push_back(next);
    if (!enter(_standing.back()))
    {
        _standing.pop_back();
        *moved = 0;
        return Outcome::BUSY;
    }
    *moved = _standing.back().ref;
    return Outcome::ADDED;
}

// Takes the obstacle out if its tiles still build without it; true also for a ref that is not
// standing. A removal can fail because cells the obstacle blocked become walkable again, which
// changes what the layer has to build.
bool ObstacleGate::tryRemove(dtObstacleRef ref, bool logRefusal)
{
    const auto found =
        std::find_if(_standing.begin(), _standing.end(), [ref](const Standing& s) { return s.ref == ref; });
    // Not one of this gate's: nothing of it stands in the tile cache.
    if (found == _standing.end())
        return true;
    const Standing leaving = *found;
    *found = _standing.back();
    _standing.pop_back();
    const std::string fault = findFault(leaving);
    if (!fault.empty())
    {
        _standing.push_back(leaving);
        if (logRefusal)
        {
            const float* pos = leaving.given.pos;
            log("NavMesh: obstacle at (%g, %g, %g), radius %g, height %g kept until it can go: without it %s",
                pos[0], pos[1], pos[2], leaving.given.radius, leaving.given.height, fault.c_str());
        }
        return false;
    }
    if (!passHasRoom(leaving))
        applyPass(0.0f);
    leave(leaving);
    _standingChanged = true;
    return true;
}

// An obstacle that cannot go yet stays in _standing and in the tile cache, so later tests still
// count it, and its ref waits in _kept.
void ObstacleGate::remove(dtObstacleRef ref)
{
    if (!tryRemove(ref, true))
        _kept.push_back({ref, true});
}

void ObstacleGate::retryKeptRemovals()
{
    // A removal kept can only go once another obstacle has come or gone.
    if (!_standingChanged)
        return;
    // Cleared before the loop, since a removal that succeeds in it sets the flag again. With refs
    // 1 and 2 kept, 1 may fail and 2 go; 1 is then tried again at the next update.
    _standingChanged = false;
    for (size_t i = 0; i < _kept.size();)
    {
        if (tryRemove(_kept[i].ref, !_kept[i].logged))
        {
            // The next entry moves into place i, so i does not advance.
            _kept.erase(_kept.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        _kept[i].logged = true;
        ++i;
    }
}

void ObstacleGate::update(float dt)
{
    // Retried first, so that removals that can now go are part of the pass applied right after.
    retryKeptRemovals();
    applyPass(dt);
}

} // namespace kiln
