#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pvrtc.h"

namespace {

typedef std::array<int, 4> Pixel;
typedef std::vector<uint8_t> Bytes;

// Opaque colours: B as 5:5:5 in the high half, A as 5:5:4 plus the mode bit in the low half.
uint32_t opaqueB(int r, int g, int b)
{
    return 0x8000u | (r << 10) | (g << 5) | b;
}

uint32_t opaqueA(int r, int g, int b4, bool modeFlag)
{
    return 0x8000u | (r << 10) | (g << 5) | (b4 << 1) | (modeFlag ? 1 : 0);
}

void appendBlock(Bytes* out, uint32_t modulation, uint32_t colorA, uint32_t colorB)
{
    const uint32_t words[2] = {modulation, colorA | (colorB << 16)};
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            out->push_back(uint8_t(word >> (8 * i)));
}

Pixel pixelAt(const Bytes& rgba, int width, int x, int y)
{
    const uint8_t* p = rgba.data() + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Four equal blocks, so the upscaled colours are the blocks' own everywhere.
Bytes uniformBlocks(uint32_t modulation, uint32_t colorA, uint32_t colorB)
{
    Bytes blocks;
    for (int i = 0; i < 4; ++i)
        appendBlock(&blocks, modulation, colorA, colorB);
    return blocks;
}

} // namespace

TEST(PVRTCDecompress, fourBitModulationBlendsInEighths)
{
    // Blue A, red B; the first row's values 0, 1, 2, 3 weigh B by 0, 3, 5 and 8 eighths.
    const Bytes blocks = uniformBlocks(0xE4, opaqueA(0, 0, 15, false), opaqueB(31, 0, 0));
    Bytes out(8 * 8 * 4, 0);
    ASSERT_TRUE(pvrtc_decompress(blocks.data(), blocks.size(), false, 8, 8, out.data()));
    EXPECT_EQ(pixelAt(out, 8, 0, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(out, 8, 1, 0), (Pixel{95, 0, 159, 255}));
    EXPECT_EQ(pixelAt(out, 8, 2, 0), (Pixel{159, 0, 95, 255}));
    EXPECT_EQ(pixelAt(out, 8, 3, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(out, 8, 7, 4), (Pixel{255, 0, 0, 255}));
}

TEST(PVRTCDecompress, punchThroughModeMakesValueTwoTransparent)
{
    const Bytes blocks = uniformBlocks(0xE4, opaqueA(0, 0, 15, true), opaqueB(31, 0, 0));
    Bytes out(8 * 8 * 4, 0);
    ASSERT_TRUE(pvrtc_decompress(blocks.data(), blocks.size(), false, 8, 8, out.data()));
    EXPECT_EQ(pixelAt(out, 8, 1, 0), (Pixel{127, 0, 127, 255}));
    EXPECT_EQ(pixelAt(out, 8, 2, 0), (Pixel{127, 0, 127, 0}));
}

TEST(PVRTCDecompress, translucentColoursCarryThreeBitAlpha)
{
    // B translucent: alpha 7 (14 of 15), red 15 (31 of 31).
    const uint32_t translucentB = (7u << 12) | (15u << 8);
    const Bytes blocks = uniformBlocks(0xFFFFFFFF, opaqueA(0, 0, 0, false), translucentB);
    Bytes out(8 * 8 * 4, 0);
    ASSERT_TRUE(pvrtc_decompress(blocks.data(), blocks.size(), false, 8, 8, out.data()));
    EXPECT_EQ(pixelAt(out, 8, 5, 5), (Pixel{255, 0, 0, 238}));
}

TEST(PVRTCDecompress, coloursUpscaleBetweenBlockCentresInMortonOrder)
{
    // Block (1, 0) is the third in the data (y in the lowest bit); it alone is blue.
    Bytes blocks;
    for (int i = 0; i < 4; ++i)
        appendBlock(&blocks, 0xFFFFFFFF, 0x8000, i == 2 ? opaqueB(0, 0, 31) : opaqueB(31, 0, 0));
    Bytes out(8 * 8 * 4, 0);
    ASSERT_TRUE(pvrtc_decompress(blocks.data(), blocks.size(), false, 8, 8, out.data()));
    EXPECT_EQ(pixelAt(out, 8, 2, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(out, 8, 6, 2), (Pixel{0, 0, 255, 255}));
    // Halfway between the two centres.
    EXPECT_EQ(pixelAt(out, 8, 4, 2), (Pixel{127, 0, 127, 255}));
}

TEST(PVRTCDecompress, twoBitDirectModeHasOneBitPerPixel)
{
    // 8 x 4 blocks; bit y * 8 + x chooses B.
    const Bytes blocks = uniformBlocks(1u << 9, opaqueA(0, 0, 15, false), opaqueB(31, 0, 0));
    Bytes out(16 * 8 * 4, 0);
    ASSERT_TRUE(pvrtc_decompress(blocks.data(), blocks.size(), true, 16, 8, out.data()));
    EXPECT_EQ(pixelAt(out, 16, 0, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(out, 16, 1, 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(out, 16, 9, 5), (Pixel{255, 0, 0, 255}));
}

TEST(PVRTCDecompress, smallLevelsUseTwoByTwoBlocksAndShortDataIsRefused)
{
    EXPECT_EQ(pvrtc_get_data_size(1, 1, false), 32);
    EXPECT_EQ(pvrtc_get_data_size(64, 64, false), 2048);
    EXPECT_EQ(pvrtc_get_data_size(64, 64, true), 1024);
    const Bytes blocks = uniformBlocks(0, opaqueA(31, 0, 0, false), 0x8000);
    Bytes out(4, 0);
    ASSERT_TRUE(pvrtc_decompress(blocks.data(), blocks.size(), false, 1, 1, out.data()));
    EXPECT_EQ(pixelAt(out, 1, 0, 0), (Pixel{255, 0, 0, 255}));
    Bytes big(12 * 8 * 4, 0);
    EXPECT_FALSE(pvrtc_decompress(blocks.data(), blocks.size() - 1, false, 1, 1, out.data()));
    // Three blocks across is no power of two.
    EXPECT_FALSE(pvrtc_decompress(blocks.data(), blocks.size(), false, 12, 8, big.data()));
}

TEST(PVRTCDecompress, twoBitInterpolatedModeAveragesTheCheckerboard)
{
    // Every stored value 2 (5 eighths), except the two that lend their low bit
    // to the flags and keep only the high one (8 eighths). Flag bit 0 clear:
    // a pixel off the checkerboard averages its four neighbours.
    const Bytes blocks = uniformBlocks(0xAAAAAAAA, opaqueA(0, 0, 15, true), opaqueB(31, 0, 0));
    Bytes out(16 * 8 * 4, 0);
    ASSERT_TRUE(pvrtc_decompress(blocks.data(), blocks.size(), true, 16, 8, out.data()));
    EXPECT_EQ(pixelAt(out, 16, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(out, 16, 2, 0), (Pixel{159, 0, 95, 255}));
    // (8 + 5 + 5 + 5 + 2) / 4 = 6 eighths, the upper neighbour wrapping to the last row.
    EXPECT_EQ(pixelAt(out, 16, 1, 0), (Pixel{191, 0, 63, 255}));
}
