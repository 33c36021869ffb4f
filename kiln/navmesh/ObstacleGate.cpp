#include "navmesh/ObstacleGate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <DetourTileCacheBuilder.h>

#include "base/Log.h"
#include "navmesh/NavMeshFileCheck.h"

namespace kiln {

namespace {

// "tile (tx, ty, layer n)" of the tile cache, for the log.
std::string describeTile(const dtTileCache& tileCache, dtCompressedTileRef ref)
{
    const dtCompressedTile* tile = tileCache.getTileByRef(ref);
    char text[64];
    if (tile && tile->header)
        std::snprintf(text, sizeof(text), "tile (%d, %d, layer %d)", tile->header->tx, tile->header->ty,
                      tile->header->tlayer);
    else
        std::snprintf(text, sizeof(text), "tile %u", ref);
    return text;
}

} // namespace

bool ObstacleGate::Standing::touches(dtCompressedTileRef tile) const
{
    return std::find(touched, touched + touchedCount, tile) != touched + touchedCount;
}

ObstacleGate::ObstacleGate(dtTileCache* tileCache)
    : _tileCache(tileCache)
    , _standingChanged(false)
{
}

std::string ObstacleGate::tileFault(dtTileCache& tileCache, dtCompressedTileRef ref,
                                    const std::vector<const dtObstacleCylinder*>& cylinders)
{
    const dtCompressedTile* tile = tileCache.getTileByRef(ref);
    if (!tile || !tile->header)
        return {};
    // The arena is the one the rebuild decompresses into, recycled as the
    // rebuild recycles it: a layer that does not fit here does not fit there.
    dtTileCacheAlloc* alloc = tileCache.getAlloc();
    alloc->reset();
    dtTileCacheLayer* layer = nullptr;
    if (dtStatusFailed(
            dtDecompressTileCacheLayer(alloc, tileCache.getCompressor(), tile->data, tile->dataSize, &layer)))
        return {};
    const dtTileCacheParams& params = *tileCache.getParams();
    for (const dtObstacleCylinder* cylinder : cylinders)
        dtMarkCylinderArea(*layer, tile->header->bmin, params.cs, params.ch, cylinder->pos, cylinder->radius,
                           cylinder->height, DT_TILECACHE_NULL_AREA);
    std::string fault = navmeshfile::regionFault(*layer, navmeshfile::climbInCells(params));
    dtFreeTileCacheLayer(alloc, layer);
    return fault;
}

ObstacleGate::Standing ObstacleGate::makeStanding(const float* pos, float radius, float height) const
{
    // The bounds come from the tile cache itself, from an obstacle like the
    // one it will hold, so that the tiles found are the ones it will touch.
    dtTileCacheObstacle obstacle;
    std::memset(&obstacle, 0, sizeof(obstacle));
    obstacle.type = DT_OBSTACLE_CYLINDER;
    std::copy(pos, pos + 3, obstacle.cylinder.pos);
    obstacle.cylinder.radius = radius;
    obstacle.cylinder.height = height;
    float bmin[3];
    float bmax[3];
    _tileCache->getObstacleBounds(&obstacle, bmin, bmax);

    Standing standing;
    standing.ref = 0;
    standing.cylinder = obstacle.cylinder;
    standing.touchedCount = 0;
    _tileCache->queryTiles(bmin, bmax, standing.touched, &standing.touchedCount, DT_MAX_TOUCHED_TILES);
    return standing;
}

std::string ObstacleGate::findFault(const Standing& changed) const
{
    std::vector<const dtObstacleCylinder*> cylinders;
    for (int i = 0; i < changed.touchedCount; ++i)
    {
        const dtCompressedTileRef tile = changed.touched[i];
        cylinders.clear();
        for (const Standing& standing : _standing)
        {
            if (standing.touches(tile))
                cylinders.push_back(&standing.cylinder);
        }
        const std::string fault = tileFault(*_tileCache, tile, cylinders);
        if (!fault.empty())
            return describeTile(*_tileCache, tile) + ": " + fault;
    }
    return {};
}

ObstacleGate::Outcome ObstacleGate::add(const float* pos, float radius, float height, dtObstacleRef* ref)
{
    _standing.push_back(makeStanding(pos, radius, height));
    const std::string fault = findFault(_standing.back());
    if (!fault.empty())
    {
        _standing.pop_back();
        log("NavMesh: obstacle at (%g, %g, %g), radius %g, height %g refused: with it %s", pos[0], pos[1], pos[2],
            radius, height, fault.c_str());
        return Outcome::REFUSED;
    }
    dtObstacleRef added = 0;
    if (dtStatusFailed(_tileCache->addObstacle(pos, radius, height, &added)) || added == 0)
    {
        _standing.pop_back();
        return Outcome::BUSY;
    }
    _standing.back().ref = added;
    _standingChanged = true;
    *ref = added;
    return Outcome::ADDED;
}

ObstacleGate::Removal ObstacleGate::tryRemove(dtObstacleRef ref, bool logRefusal)
{
    const auto found =
        std::find_if(_standing.begin(), _standing.end(), [ref](const Standing& s) { return s.ref == ref; });
    // Not one of this gate's: nothing of it stands in the tile cache.
    if (found == _standing.end())
        return Removal::REMOVED;
    const Standing leaving = *found;
    *found = _standing.back();
    _standing.pop_back();
    const std::string fault = findFault(leaving);
    if (!fault.empty())
    {
        _standing.push_back(leaving);
        if (logRefusal)
        {
            const float* pos = leaving.cylinder.pos;
            log("NavMesh: obstacle at (%g, %g, %g), radius %g, height %g kept until it can go: without it %s",
                pos[0], pos[1], pos[2], leaving.cylinder.radius, leaving.cylinder.height, fault.c_str());
        }
        return Removal::REFUSED;
    }
    if (dtStatusFailed(_tileCache->removeObstacle(ref)))
    {
        _standing.push_back(leaving);
        return Removal::BUSY;
    }
    _standingChanged = true;
    return Removal::REMOVED;
}

void ObstacleGate::remove(dtObstacleRef ref)
{
    const Removal removal = tryRemove(ref, true);
    if (removal != Removal::REMOVED)
        _kept.push_back({ref, removal == Removal::REFUSED, removal == Removal::REFUSED});
}

void ObstacleGate::retryKeptRemovals()
{
    const bool standingChanged = _standingChanged;
    _standingChanged = false;
    for (size_t i = 0; i < _kept.size();)
    {
        Kept& kept = _kept[i];
        if (kept.refused && !standingChanged)
        {
            ++i;
            continue;
        }
        const Removal removal = tryRemove(kept.ref, !kept.logged);
        if (removal == Removal::REMOVED)
        {
            _kept.erase(_kept.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        kept.refused = removal == Removal::REFUSED;
        kept.logged = kept.logged || kept.refused;
        ++i;
    }
}

} // namespace kiln
