/*
 * Turns ATITC blocks into 32-bit pixels, one 4 x 4 tile at a time. atitc_decode locates a block,
 * has the shared block alpha helpers unpack its first half when the format has one, and lets
 * decodeColorBlock build a four-entry palette from the two end colours. Each pixel then picks an
 * entry by its 2-bit index and adds its own alpha to the entry's. Nothing is carried from one
 * block to the next.
 */
#include "platform/atitc.h"

#include "platform/blockAlpha.h"

namespace {

struct Rgba
{
    // Channels are int so that the palette sums can pass 255 and the subtraction can go below 0
    // before anything is narrowed to a byte.
    int c[3];
    int a;
};

// Colour 0: bit 15 selects the palette method, then three 5-bit fields;
// byte 0 and byte 2 take the low and high fields as they lie in the word.
Rgba expandColor0(unsigned color, int alpha)
{
    return {{static_cast<int>((color & 0x1F) << 3),
             static_cast<int>((((color >> 4) & 0x3F) << 2) | ((color >> 8) & 0x3)),
             static_cast<int>(((color >> 10) & 0x1F) << 3)},
            alpha};
}

// Colour 1: 5, 6 and 5 bits.
Rgba expandColor1(unsigned color, int alpha)
{
    return {{static_cast<int>((color & 0x1F) << 3),
             static_cast<int>((((color >> 5) & 0x3F) << 2) | ((color >> 9) & 0x3)),
             static_cast<int>(((color >> 11) & 0x1F) << 3)},
            alpha};
}

void decodeColorBlock(const uint8_t* block, int colorAlpha, Rgba palette[4])
{
    const unsigned color0 = block[0] | (block[1] << 8);
    const unsigned color1 = block[2] | (block[3] << 8);
    const Rgba c0 = expandColor0(color0, colorAlpha);
    const Rgba c1 = expandColor1(color1, colorAlpha);
    if ((color0 & 0x8000) == 0)
    {
        palette[0] = c0;
        palette[3] = c1;
        // Multiplying by 21 and shifting by 6 stands in for a division by 3: channels of 248 and 0
        // give 162 and 81.
        for (int k = 0; k < 3; ++k)
        {
            palette[1].c[k] = ((2 * c0.c[k] + c1.c[k]) * 21) >> 6;
            palette[2].c[k] = ((c0.c[k] + 2 * c1.c[k]) * 21) >> 6;
        }
        palette[1].a = colorAlpha;
        palette[2].a = colorAlpha;
    }
    else
    {
        // With alpha 0 this entry makes transparent pixels in the RGB format; in the alpha formats
        // the block's alpha is still added to it.
        palette[0] = {{0, 0, 0}, 0};
        // A quarter of colour 1 below colour 0; a channel never goes below 0.
        for (int k = 0; k < 3; ++k)
        {
            const int value = c0.c[k] - (c1.c[k] >> 2);
            palette[1].c[k] = value < 0 ? 0 : value;
        }
        palette[1].a = colorAlpha;
        palette[2] = c0;
        palette[3] = c1;
    }
}

} // namespace

void atitc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                  ATITCDecodeFlag decodeFlag)
{
    if (encodeData == nullptr || decodeData == nullptr || pixelsWidth <= 0 || pixelsHeight <= 0)
    {
        return;
    }
    const bool hasAlphaBlock = decodeFlag != ATITCDecodeFlag::ATC_RGB;
    const long blockBytes = hasAlphaBlock ? 16 : 8;
    // Rounded up because a started tile has a block in the data, while the loops visit whole tiles
    // only: a width of 10 steps 3 blocks per row and decodes 2.
    const long blocksPerRow = (pixelsWidth + 3) / 4;
    // This is summed with the block's alpha for each pixel, so one side has to be 0 or the byte
    // would wrap: 255 + 0 without an alpha block, 0 + alpha with one.
    const int colorAlpha = hasAlphaBlock ? 0 : 255;

    for (long row = 0; row < pixelsHeight / 4; ++row)
    {
        for (long column = 0; column < pixelsWidth / 4; ++column)
        {
            const uint8_t* block = encodeData + (row * blocksPerRow + column) * blockBytes;
            uint8_t alpha[16] = {0};
            if (decodeFlag == ATITCDecodeFlag::ATC_EXPLICIT_ALPHA)
            {
                blockAlphaDecodeExplicit(blockReadLittle64(block), alpha);
            }
            else if (decodeFlag == ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA)
            {
                blockAlphaDecodeInterpolated(blockReadLittle64(block), alpha);
            }
            const uint8_t* colorBlock = hasAlphaBlock ? block + 8 : block;
            Rgba palette[4];
            decodeColorBlock(colorBlock, colorAlpha, palette);
            // Little-endian, pixel 0 in the lowest two bits: x = 2, y = 1 is pixel 6, bits 12 and
            // 13.
            const uint32_t indices = colorBlock[4] | (colorBlock[5] << 8) | (colorBlock[6] << 16) |
                                     (static_cast<uint32_t>(colorBlock[7]) << 24);
            for (int y = 0; y < 4; ++y)
            {
                for (int x = 0; x < 4; ++x)
                {
                    const int i = 4 * y + x;
                    const Rgba& color = palette[(indices >> (2 * i)) & 0x3];
                    uint8_t* out = decodeData + ((row * 4 + y) * pixelsWidth + column * 4 + x) * 4;
                    out[0] = static_cast<uint8_t>(color.c[0]);
                    out[1] = static_cast<uint8_t>(color.c[1]);
                    out[2] = static_cast<uint8_t>(color.c[2]);
                    out[3] = static_cast<uint8_t>(color.a + alpha[i]);
                }
            }
        }
    }
}
