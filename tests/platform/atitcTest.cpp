/*
 * Builds compressed 4 x 4 blocks by hand, decodes them with atitc_decode and compares single RGBA
 * pixels with worked values. Each test appends an 8-byte colour block, preceded by an 8-byte alpha
 * block for the kinds that carry one, and decodeBlock splits the decoder's output into 16 pixels.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/atitc.h"

namespace {

typedef std::array<int, 4> Pixel;
typedef std::vector<uint8_t> Bytes;

// Both colours and the index word go out low byte first, so 0x7C00 becomes 00 7C. The index word
// 0xE4 gives pixels 0 to 3 the codes 0, 1, 2 and 3.
void appendColorBlock(Bytes* out, uint16_t color0, uint16_t color1, uint32_t indices)
{
    const uint8_t bytes[8] = {uint8_t(color0), uint8_t(color0 >> 8), uint8_t(color1), uint8_t(color1 >> 8),
                              uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
    out->insert(out->end(), bytes, bytes + 8);
}

std::vector<Pixel> decodeBlock(const Bytes& block, ATITCDecodeFlag flag)
{
    Bytes out(4 * 4 * 4, 0);
    // The decoder gets no length, so the block must hold 8 bytes for ATC_RGB and 16 for the alpha
    // kinds.
    atitc_decode(block.data(), out.data(), 4, 4, flag);
    std::vector<Pixel> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.push_back({out[i * 4], out[i * 4 + 1], out[i * 4 + 2], out[i * 4 + 3]});
    return pixels;
}

} // namespace

TEST(ATITCDecode, methodZeroInterpolatesBetweenTheColours)
{
    Bytes block;
    // Colour 0: the high 5-bit field (byte 2); colour 1: the low field (byte 0).
    appendColorBlock(&block, 0x7C00, 0x001F, 0xE4);
    const auto pixels = decodeBlock(block, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixels[0], (Pixel{0, 0, 248, 255}));
    EXPECT_EQ(pixels[1], (Pixel{81, 0, 162, 255}));
    EXPECT_EQ(pixels[2], (Pixel{162, 0, 81, 255}));
    EXPECT_EQ(pixels[3], (Pixel{248, 0, 0, 255}));
}

TEST(ATITCDecode, methodOneHasZeroAndColourZeroLessAQuarterOfColourOne)
{
    Bytes block;
    // Colour 0 = method bit, fields 20 and 20: bytes 160, green 4 (bit 4 of the word
    // belongs to its six green bits), 160. Colour 1 = (248, 0, 248).
    appendColorBlock(&block, 0x8000 | (20 << 10) | 20, 0xF81F, 0xE4);
    const auto pixels = decodeBlock(block, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixels[0], (Pixel{0, 0, 0, 0}));
    // Red and blue are 160 - 248 / 4 = 98; green stays 4 because colour 1 has none.
    EXPECT_EQ(pixels[1], (Pixel{98, 4, 98, 255}));
    EXPECT_EQ(pixels[2], (Pixel{160, 4, 160, 255}));
    EXPECT_EQ(pixels[3], (Pixel{248, 0, 248, 255}));
}

TEST(ATITCDecode, alphaKindsReadTheirAlphaBlockFirst)
{
    // Four bits a pixel, low nibble first: F gives 15 * 17 = 255 and 5 gives 5 * 17 = 85.
    Bytes explicitAlpha = {0x5F, 0, 0, 0, 0, 0, 0, 0};
    appendColorBlock(&explicitAlpha, 0x7C00, 0x7C00, 0);
    const auto a = decodeBlock(explicitAlpha, ATITCDecodeFlag::ATC_EXPLICIT_ALPHA);
    EXPECT_EQ(a[0], (Pixel{0, 0, 248, 255}));
    EXPECT_EQ(a[1], (Pixel{0, 0, 248, 85}));
    EXPECT_EQ(a[2][3], 0);

    // a0 = 255, a1 = 0, pixel 0 code 7: 255 / 7 = 36.
    Bytes interpolated = {255, 0, 7, 0, 0, 0, 0, 0};
    appendColorBlock(&interpolated, 0x7C00, 0x7C00, 0);
    const auto b = decodeBlock(interpolated, ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA);
    EXPECT_EQ(b[0], (Pixel{0, 0, 248, 36}));
    // Pixel 1 has code 0, which selects a0 itself.
    EXPECT_EQ(b[1][3], 255);
}
