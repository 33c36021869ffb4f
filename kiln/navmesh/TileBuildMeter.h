#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

namespace kiln {

// Measures how much of its arena the tile cache's build of a tile takes.
// The build is a fixed run of Detour's public builder calls (decompress the
// layer, mark the obstacles, cut regions, trace contours, make polygons),
// each allocating from the arena since its last reset and none giving a
// block back. Detour does not survive a refusal partway through, so the
// meter makes the same calls on a scratch arena that never refuses and
// counts the bytes asked of it: the room the build needs.
class TileBuildMeter
{
public:
    TileBuildMeter() = default;

    TileBuildMeter(const TileBuildMeter&) = delete;
    TileBuildMeter& operator=(const TileBuildMeter&) = delete;

    // The tile's layer decompressed as the build decompresses it, first of
    // its calls; it lives on the meter's scratch arena until the meter's
    // next call. Null when the data does not decompress. *bytes: what that
    // took of the arena.
    const dtTileCacheLayer* decompress(dtTileCacheCompressor& compressor, const unsigned char* data, int size,
                                       int64_t* bytes);

    // The bytes the build takes for a layer whose decompression took
    // decompressedBytes and on which the obstacles are marked: those and
    // what the build's calls after the marking ask for, up to the first
    // that fails as the build stops there. The layer's regions are written
    // (its regs must hold one byte a cell); the layer is the caller's, not
    // one decompress returned. Only for a layer whose regions Detour's
    // region pass can cut (navmeshfile::regionFault).
    int64_t buildBytes(dtTileCacheLayer& layer, int64_t decompressedBytes, const dtTileCacheParams& params);

    // The polygons the last buildBytes made, as the tile cache would hand
    // them to Detour's mesh, on the scratch arena until the meter's next
    // call; null when that build stopped before them.
    const dtTileCachePolyMesh* builtPolygons() const { return _polygons; }

private:
    // Serves every request and counts the bytes asked since the last reset,
    // as the tile cache's arena would count them had it room. Blocks are
    // aligned, which the count does not see.
    class CountingArena : public dtTileCacheAlloc
    {
    public:
        void reset() override;
        void* alloc(const size_t size) override;
        void free(void* /*ptr*/) override {}

        int64_t getTop() const { return _top; }

    private:
        std::vector<unsigned char> _buffer;
        // Where the next block starts in the buffer.
        size_t _used = 0;
        int64_t _top = 0;
        // Blocks past the buffer's end since the last reset; the buffer
        // grows at reset to hold them next time.
        std::vector<std::unique_ptr<unsigned char[]>> _overflow;
        size_t _overflowBytes = 0;
    };

    CountingArena _arena;
    const dtTileCachePolyMesh* _polygons = nullptr;
};

} // namespace kiln
