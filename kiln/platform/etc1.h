#pragma once

#include <cstdint>

// Software decoding of ETC1 (Ericsson Texture Compression) data: 8-byte
// blocks of 4 x 4 pixels, row by row, each holding two base colours and
// per-pixel intensity modifiers.

// Bytes of ETC1 data for a width x height image: one block per started
// 4 x 4 tile.
int64_t etc1_get_encoded_data_size(uint32_t width, uint32_t height);

// Decodes width x height pixels into output, pixelSize bytes each (3: RGB888)
// and stride bytes apart row to row. Returns 0 on success, -1 for arguments
// it cannot decode (null buffers, a pixel size other than 3, a stride below
// width x pixelSize).
int etc1_decode_image(const uint8_t* input, uint8_t* output, uint32_t width, uint32_t height, uint32_t pixelSize,
                      uint32_t stride);
