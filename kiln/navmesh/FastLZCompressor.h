#pragma once

#include <DetourTileCacheBuilder.h>

namespace kiln {

// Compresses tile data for the tile cache in the FastLZ block format. It
// writes level 1 and reads both levels; every read and write is checked
// against the buffers, so damaged input fails instead of overrunning.
class FastLZCompressor : public dtTileCacheCompressor
{
public:
    ~FastLZCompressor() override;

    // int(bufferSize * 1.05), in float.
    int maxCompressedSize(const int bufferSize) override;
    // Fails when the output does not fit in maxCompressedSize bytes.
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override;
    // Fails on malformed input or when the output would exceed maxBufferSize.
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                        const int maxBufferSize, int* bufferSize) override;

    // The block codec itself. Both return the bytes written, or -1.
    static int compressBlock(const unsigned char* input, int length, unsigned char* output, int capacity);
    static int decompressBlock(const unsigned char* input, int length, unsigned char* output, int capacity);
};

} // namespace kiln
