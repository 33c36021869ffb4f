#include "navmesh/TileBuildMeter.h"

#include <algorithm>

#include "navmesh/NavMeshFileCheck.h"

namespace kiln {

namespace {

// Detour keeps structs and arrays of ints and floats in its blocks.
constexpr size_t BLOCK_ALIGNMENT = alignof(std::max_align_t);

size_t aligned(size_t offset)
{
    return (offset + BLOCK_ALIGNMENT - 1) & ~(BLOCK_ALIGNMENT - 1);
}

} // namespace

void TileBuildMeter::CountingArena::reset()
{
    if (_overflowBytes > 0)
    {
        // Room for the last run's blocks all together, aligned one by one.
        _buffer.resize(std::max(_buffer.size(), _used + _overflowBytes + _overflow.size() * BLOCK_ALIGNMENT));
        _overflow.clear();
        _overflowBytes = 0;
    }
    _used = 0;
    _top = 0;
}

void* TileBuildMeter::CountingArena::alloc(const size_t size)
{
    _top += static_cast<int64_t>(size);
    const size_t start = aligned(_used);
    if (start <= _buffer.size() && size <= _buffer.size() - start)
    {
        _used = start + size;
        return _buffer.data() + start;
    }
    // A block past the buffer gets one of its own; the buffer grows at
    // reset to hold them all.
    _overflow.push_back(std::make_unique<unsigned char[]>(std::max<size_t>(size, 1)));
    _overflowBytes += size;
    return _overflow.back().get();
}

const dtTileCacheLayer* TileBuildMeter::decompress(dtTileCacheCompressor& compressor, const unsigned char* data,
                                                   int size, int64_t* bytes)
{
    _arena.reset();
    _polygons = nullptr;
    dtTileCacheLayer* layer = nullptr;
    // Detour only reads the compressed data; its signature predates const.
    const dtStatus status =
        dtDecompressTileCacheLayer(&_arena, &compressor, const_cast<unsigned char*>(data), size, &layer);
    *bytes = _arena.getTop();
    return dtStatusFailed(status) ? nullptr : layer;
}

int64_t TileBuildMeter::buildBytes(dtTileCacheLayer& layer, int64_t decompressedBytes,
                                   const dtTileCacheParams& params)
{
    _arena.reset();
    _polygons = nullptr;
    const int climb = navmeshfile::climbInCells(params);
    if (dtStatusSucceed(dtBuildTileCacheRegions(&_arena, layer, climb)))
    {
        dtTileCacheContourSet* contours = dtAllocTileCacheContourSet(&_arena);
        if (dtStatusSucceed(
                dtBuildTileCacheContours(&_arena, layer, climb, params.maxSimplificationError, *contours)))
        {
            dtTileCachePolyMesh* polygons = dtAllocTileCachePolyMesh(&_arena);
            if (dtStatusSucceed(dtBuildTileCachePolyMesh(&_arena, *contours, *polygons)))
                _polygons = polygons;
        }
    }
    return decompressedBytes + _arena.getTop();
}

} // namespace kiln
