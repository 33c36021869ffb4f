#pragma once

#include <cstdint>

// Software decoding of ATITC blocks (ATC RGB, explicit alpha, interpolated
// alpha) for GPUs that cannot take them compressed.

enum class ATITCDecodeFlag
{
    ATC_RGB = 1,
    ATC_EXPLICIT_ALPHA = 3,
    ATC_INTERPOLATED_ALPHA = 5,
};

// Decodes the whole 4 x 4 blocks of a pixelsWidth x pixelsHeight level into
// 32-bit pixels (stride pixelsWidth), laid out and left untouched as for
// s3tc_decode; ATC RGB blocks are 8 bytes, the alpha kinds 16.
void atitc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                  ATITCDecodeFlag decodeFlag);
