#pragma once

#include <cstdint>

// Software decoding of PVRTC 1 data (4 or 2 bits per pixel) into RGBA8888.
//
// A level is a grid of 8-byte blocks of 4 x 4 (4 bpp) or 8 x 4 (2 bpp)
// pixels in Morton order, at least 2 x 2 blocks and a power of two each way.
// Each block holds a modulation word and two colours; a pixel blends the two
// colours, each bilinearly upscaled from the four nearest blocks (wrapping
// at the edges), by its modulation value.

// Bytes of PVRTC data a width x height level occupies.
int64_t pvrtc_get_data_size(int width, int height, bool do2bitMode);

// Decodes the width x height pixels of a level (width x height x 4 bytes of
// output). False, with nothing written, when the level's block grid is not a
// power of two each way or dataLength does not cover it.
bool pvrtc_decompress(const uint8_t* data, int64_t dataLength, bool do2bitMode, int width, int height,
                      uint8_t* output);
