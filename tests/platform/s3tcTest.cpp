/*
 * Checks the decoding of DXT1, DXT3 and DXT5 data to RGBA bytes. The tests assemble compressed
 * blocks by hand from little-endian fields; most decode a single block through decodeBlock and
 * compare pixels with values worked out from the format. The last one decodes a larger level
 * directly to check block order and edges.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/s3tc.h"

namespace {

typedef std::array<int, 4> Pixel;
typedef std::vector<uint8_t> Bytes;

// An 8-byte colour block: two RGB565 colours and sixteen 2-bit indices.
void appendColorBlock(Bytes* out, uint16_t color0, uint16_t color1, uint32_t indices)
{
    // Low bytes come first, so pixel 0 has the lowest two index bits. 0xE4 is 11 10 01 00 in
    // binary and gives pixels 0 to 3 the indices 0, 1, 2, 3.
    const uint8_t bytes[8] = {uint8_t(color0), uint8_t(color0 >> 8), uint8_t(color1), uint8_t(color1 >> 8),
                              uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
    out->insert(out->end(), bytes, bytes + 8);
}

void appendLittle64(Bytes* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

Pixel pixelAt(const Bytes& rgba, int width, int x, int y)
{
    const uint8_t* p = rgba.data() + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The block must be complete for its format: 8 bytes for DXT1, 16 for DXT3 and DXT5 with the alpha
// half first. Pixels are returned row by row, so number 5 is (1, 1).
std::vector<Pixel> decodeBlock(const Bytes& block, S3TCDecodeFlag flag)
{
    Bytes out(4 * 4 * 4, 0);
    s3tc_decode(block.data(), out.data(), 4, 4, flag);
    std::vector<Pixel> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.push_back(pixelAt(out, 4, i % 4, i / 4));
    return pixels;
}

// Full five-bit channels decode to 31 * 8 = 248, not 255.
const uint16_t RED = 0xF800;
const uint16_t BLUE = 0x001F;

} // namespace

TEST(S3TCDecode, dxt1FourColourModeInterpolatesTwoThirds)
{
    Bytes block;
    // Indices of pixels 0 to 3: 0, 1, 2, 3.
    appendColorBlock(&block, RED, BLUE, 0xE4);
    // RED is numerically greater than BLUE, and that order selects four colours in DXT1.
    const auto pixels = decodeBlock(block, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixels[0], (Pixel{248, 0, 0, 255}));
    EXPECT_EQ(pixels[1], (Pixel{0, 0, 248, 255}));
    // (2 x 248 + 0) x 21 >> 6 = 162, (2 x 0 + 248) x 21 >> 6 = 81.
    EXPECT_EQ(pixels[2], (Pixel{162, 0, 81, 255}));
    EXPECT_EQ(pixels[3], (Pixel{81, 0, 162, 255}));
    EXPECT_EQ(pixels[15], (Pixel{248, 0, 0, 255}));
}

TEST(S3TCDecode, dxt1ThreeColourModeAveragesAndIndexThreeIsTransparentBlack)
{
    Bytes block;
    // With the smaller colour first, index 2 is the plain average, (0 + 248) / 2 = 124.
    appendColorBlock(&block, BLUE, RED, 0xE4);
    const auto pixels = decodeBlock(block, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixels[2], (Pixel{124, 0, 124, 255}));
    EXPECT_EQ(pixels[3], (Pixel{0, 0, 0, 0}));
}

TEST(S3TCDecode, greenExpandsSixBitsWithItsTopBitsRepeated)
{
    Bytes block;
    appendColorBlock(&block, 0x07E0, 0x0020, 0);
    // Green 63 becomes 63 * 4 = 252, plus its top two bits, 3, which makes 255.
    EXPECT_EQ(decodeBlock(block, S3TCDecodeFlag::DXT1)[0], (Pixel{0, 255, 0, 255}));
}

TEST(S3TCDecode, dxt3TakesExplicitAlphaAndAlwaysFourColours)
{
    Bytes block;
    // Pixel 0 alpha nibble 0xF, pixel 1 0x1, the rest 0.
    appendLittle64(&block, 0x1F);
    // colour0 <= colour1 would mean three colours in DXT1; DXT3 keeps four.
    appendColorBlock(&block, BLUE, RED, 0xC0);
    const auto pixels = decodeBlock(block, S3TCDecodeFlag::DXT3);
    EXPECT_EQ(pixels[0], (Pixel{0, 0, 248, 255}));
    EXPECT_EQ(pixels[1], (Pixel{0, 0, 248, 17}));
    // Index 3 still carries a blended colour here, although its alpha is 0.
    EXPECT_EQ(pixels[3], (Pixel{162, 0, 81, 0}));
}

TEST(S3TCDecode, dxt5InterpolatedAlphaInBothModes)
{
    struct Case
    {
        unsigned a0, a1, code, alpha;
    };
    // With a0 > a1, code 2 gives 6 * 255 / 7 = 218. With a0 < a1 there are only four steps
    // between, so code 2 gives 255 / 5 = 51, and codes 6 and 7 are fixed at 0 and 255.
    const Case cases[] = {
        {255, 0, 0, 255}, {255, 0, 1, 0}, {255, 0, 2, 218}, {255, 0, 7, 36},
        {0, 255, 2, 51},  {0, 255, 5, 204}, {0, 255, 6, 0},  {0, 255, 7, 255},
        // Equal end points use the eight-value ramp.
        {90, 90, 7, 90},
    };
    for (const Case& c : cases)
    {
        Bytes block;
        // The end points fill the first two bytes and the three-bit codes start at bit 16, so only
        // pixel 0 gets the tested code.
        appendLittle64(&block, c.a0 | (c.a1 << 8) | (uint64_t(c.code) << 16));
        appendColorBlock(&block, RED, RED, 0);
        EXPECT_EQ(decodeBlock(block, S3TCDecodeFlag::DXT5)[0][3], int(c.alpha))
            << "a0 " << c.a0 << " a1 " << c.a1 << " code " << c.code;
    }
}

TEST(S3TCDecode, blocksLieRowByRowAndPartialBlocksStayUntouched)
{
    // A 6 x 8 level has two blocks to a row; only the first column is whole.
    Bytes blocks;
    appendColorBlock(&blocks, RED, 0, 0);
    appendColorBlock(&blocks, BLUE, 0, 0);
    appendColorBlock(&blocks, 0x07E0, 0, 0);
    appendColorBlock(&blocks, BLUE, 0, 0);
    Bytes out(6 * 8 * 4, 7);
    s3tc_decode(blocks.data(), out.data(), 6, 8, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelAt(out, 6, 0, 0), (Pixel{248, 0, 0, 255}));
    // Green is the third block, so this pixel is right only if the partial block counts in the
    // row. Counting one block per row would read blue.
    EXPECT_EQ(pixelAt(out, 6, 3, 7), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(out, 6, 4, 0), (Pixel{7, 7, 7, 7}));
    EXPECT_EQ(pixelAt(out, 6, 5, 7), (Pixel{7, 7, 7, 7}));
}
