/*
 * Checks etc1_decode_image on blocks assembled bit by bit, so that the expected colours can be
 * worked out by hand. A test makes the two 32-bit words of each block, appendBlock serialises
 * them, and pixelAt reads the decoded RGB image. Both colour modes, cropping at the image edges
 * and refused arguments are covered.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/etc1.h"

namespace {

typedef std::array<int, 3> Rgb;
typedef std::vector<uint8_t> Bytes;

// Pixel index bits for pixel (x, y): the low bit at x * 4 + y, the high bit 16 above.
uint32_t indexBits(int x, int y, int index)
{
    // Pixels are numbered down the columns: (1, 0) is bit 4, and index 3 there sets bits 4 and 20.
    const int bit = x * 4 + y;
    return ((index & 1) ? 1u << bit : 0) | ((index & 2) ? 1u << (bit + 16) : 0);
}

// Both words are written high byte first, so the top byte of `high`, which holds red, starts the
// block.
void appendBlock(Bytes* out, uint32_t high, uint32_t low)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(uint8_t(high >> shift));
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(uint8_t(low >> shift));
}

Rgb pixelAt(const Bytes& rgb, int width, int x, int y)
{
    // Rows must be packed without padding, 3 bytes a pixel.
    const uint8_t* p = rgb.data() + (y * width + x) * 3;
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(ETC1Decode, individualModeAppliesEachSubBlocksTableAndSign)
{
    // Red 0xA (170) left, 0x5 (85) right; tables 0 {2, 8} and 7 {47, 183}; no flip.
    const uint32_t high = 0xA5000000u | (0 << 5) | (7 << 2);
    // Index 0 adds the table's small value, 1 adds the large one, and 2 and 3 subtract them.
    // Results are clamped: 85 + 183 becomes 255 and 85 - 183 becomes 0.
    const uint32_t low = indexBits(1, 0, 1) | indexBits(0, 1, 2) | indexBits(0, 2, 3) | indexBits(2, 1, 1) |
                         indexBits(3, 0, 3);
    Bytes block;
    appendBlock(&block, high, low);
    Bytes out(4 * 4 * 3, 0);
    ASSERT_EQ(etc1_decode_image(block.data(), out.data(), 4, 4, 3, 12), 0);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgb{172, 2, 2}));
    EXPECT_EQ(pixelAt(out, 4, 1, 0), (Rgb{178, 8, 8}));
    EXPECT_EQ(pixelAt(out, 4, 0, 1), (Rgb{168, 0, 0}));
    EXPECT_EQ(pixelAt(out, 4, 0, 2), (Rgb{162, 0, 0}));
    EXPECT_EQ(pixelAt(out, 4, 2, 0), (Rgb{132, 47, 47}));
    EXPECT_EQ(pixelAt(out, 4, 2, 1), (Rgb{255, 183, 183}));
    EXPECT_EQ(pixelAt(out, 4, 3, 0), (Rgb{0, 0, 0}));
}

TEST(ETC1Decode, differentialModeWithFlipSplitsTopAndBottom)
{
    // Red 16 with difference -1, blue 31 with 0; tables 0; differential and flipped.
    const uint32_t high = (uint32_t(16 << 3 | 7) << 24) | (0 << 16) | (uint32_t(31 << 3) << 8) | 0x03;
    Bytes block;
    // Index word 0 gives every pixel the small addition. The 7 in the red byte is -1 in three-bit
    // two's complement, so the base is 16 in the top half and 15 in the bottom.
    appendBlock(&block, high, 0);
    Bytes out(4 * 4 * 3, 0);
    ASSERT_EQ(etc1_decode_image(block.data(), out.data(), 4, 4, 3, 12), 0);
    // 16 expands to 132, 15 to 123, 31 to 255; every pixel adds 2.
    EXPECT_EQ(pixelAt(out, 4, 3, 1), (Rgb{134, 2, 255}));
    EXPECT_EQ(pixelAt(out, 4, 0, 2), (Rgb{125, 2, 255}));
}

TEST(ETC1Decode, blocksRunRowByRowAndEdgesAreCropped)
{
    // 5 x 5 pixels take 2 x 2 blocks; each block one flat red.
    Bytes blocks;
    // Equal nibbles give both halves of a block the same red, so 0x11 is 17 throughout.
    for (uint32_t red : {0x11u, 0x22u, 0x33u, 0x44u})
        appendBlock(&blocks, red << 24, 0);
    ASSERT_EQ(etc1_get_encoded_data_size(5, 5), int64_t(blocks.size()));
    // The byte after the 75 of the image is a guard: writing the last block uncropped would
    // overwrite it.
    Bytes out(5 * 5 * 3 + 1, 0xEE);
    ASSERT_EQ(etc1_decode_image(blocks.data(), out.data(), 5, 5, 3, 15), 0);
    EXPECT_EQ(pixelAt(out, 5, 3, 3)[0], 0x11 + 2);
    EXPECT_EQ(pixelAt(out, 5, 4, 0)[0], 0x22 + 2);
    EXPECT_EQ(pixelAt(out, 5, 0, 4)[0], 0x33 + 2);
    EXPECT_EQ(pixelAt(out, 5, 4, 4)[0], 0x44 + 2);
    EXPECT_EQ(out.back(), 0xEE);
}

TEST(ETC1Decode, refusesArgumentsItCannotDecode)
{
    Bytes block(8, 0);
    Bytes out(4 * 4 * 4, 0);
    // Refused in turn: 4 bytes a pixel, a stride of 11 where 4 pixels need 12, and a null input.
    EXPECT_EQ(etc1_decode_image(block.data(), out.data(), 4, 4, 4, 16), -1);
    EXPECT_EQ(etc1_decode_image(block.data(), out.data(), 4, 4, 3, 11), -1);
    EXPECT_EQ(etc1_decode_image(nullptr, out.data(), 4, 4, 3, 12), -1);
}
