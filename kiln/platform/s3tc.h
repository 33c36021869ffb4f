#pragma once

#include <cstdint>

// Software decoding of S3TC (DXT1, DXT3, DXT5) blocks for GPUs that cannot
// take them compressed.

enum class S3TCDecodeFlag
{
    DXT1 = 1,
    DXT3 = 3,
    DXT5 = 5,
};

// Decodes the whole 4 x 4 blocks of a pixelsWidth x pixelsHeight level into
// RGBA8888 pixels (stride pixelsWidth). The blocks are laid out row by row,
// (pixelsWidth + 3) / 4 to a row, 8 bytes each for DXT1 and 16 otherwise.
// Pixels outside the last whole block row and column are left untouched.
void s3tc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                 S3TCDecodeFlag decodeFlag);
