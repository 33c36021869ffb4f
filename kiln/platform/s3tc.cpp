/*
 * Unpacks S3TC blocks to RGBA8888 pixels on the CPU. A block goes through three steps: its alpha
 * values are read if the format stores them, its two 5:6:5 endpoints grow into a four-entry
 * palette, and 2-bit indices pick a palette entry per pixel. Alpha comes from either the palette
 * or the alpha block, the other side being zero, so the two are simply added.
 */
#include "platform/s3tc.h"

#include "platform/blockAlpha.h"

namespace {

struct Rgba
{
    unsigned r, g, b, a;
};

Rgba expand565(unsigned color, unsigned alpha)
{
    const unsigned red = (color >> 11) & 0x1F;
    const unsigned green = (color >> 5) & 0x3F;
    const unsigned blue = color & 0x1F;
    return {red << 3, (green << 2) | (green >> 4), blue << 3, alpha};
}

// Two thirds of a plus one third of b, with the hardware's x 21 / 64.
unsigned twoThirds(unsigned a, unsigned b)
{
    return ((2 * a + b) * 21) >> 6;
}

void decodeColorBlock(const uint8_t* block, bool fourColors, unsigned colorAlpha, Rgba palette[4])
{
    const unsigned color0 = block[0] | (block[1] << 8);
    const unsigned color1 = block[2] | (block[3] << 8);
    palette[0] = expand565(color0, colorAlpha);
    palette[1] = expand565(color1, colorAlpha);
    const Rgba& c0 = palette[0];
    const Rgba& c1 = palette[1];
    // DXT1 picks its mode by endpoint order: color0 above color1 gives two blended colours, while
    // equal or lower gives one average and a transparent black. Blocks with separate alpha use the
    // four-colour form whatever the order.
    if (fourColors || color0 > color1)
    {
        palette[2] = {twoThirds(c0.r, c1.r), twoThirds(c0.g, c1.g), twoThirds(c0.b, c1.b), colorAlpha};
        palette[3] = {twoThirds(c1.r, c0.r), twoThirds(c1.g, c0.g), twoThirds(c1.b, c0.b), colorAlpha};
    }
    else
    {
        palette[2] = {(c0.r + c1.r) >> 1, (c0.g + c1.g) >> 1, (c0.b + c1.b) >> 1, colorAlpha};
        palette[3] = {0, 0, 0, 0};
    }
}

} // namespace

void s3tc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                 S3TCDecodeFlag decodeFlag)
{
    if (encodeData == nullptr || decodeData == nullptr || pixelsWidth <= 0 || pixelsHeight <= 0)
    {
        return;
    }
    const bool hasAlphaBlock = decodeFlag != S3TCDecodeFlag::DXT1;
    const long blockBytes = hasAlphaBlock ? 16 : 8;
    // Rounded up because the data also stores partial blocks: a width of 10 has 3 blocks to a row,
    // though the loop below decodes 2 of them.
    const long blocksPerRow = (pixelsWidth + 3) / 4;
    const unsigned colorAlpha = hasAlphaBlock ? 0 : 255;

    for (long row = 0; row < pixelsHeight / 4; ++row)
    {
        for (long column = 0; column < pixelsWidth / 4; ++column)
        {
            const uint8_t* block = encodeData + (row * blocksPerRow + column) * blockBytes;
            uint8_t alpha[16] = {0};
            if (decodeFlag == S3TCDecodeFlag::DXT3)
            {
                blockAlphaDecodeExplicit(blockReadLittle64(block), alpha);
            }
            else if (decodeFlag == S3TCDecodeFlag::DXT5)
            {
                blockAlphaDecodeInterpolated(blockReadLittle64(block), alpha);
            }
            // With an alpha block, the first 8 bytes are alpha and the colours follow.
            const uint8_t* colorBlock = hasAlphaBlock ? block + 8 : block;
            Rgba palette[4];
            decodeColorBlock(colorBlock, hasAlphaBlock, colorAlpha, palette);
            // The top byte is widened before the shift, since a value of 128 or more moved up by
            // 24 would overflow a signed int.
            const uint32_t indices = colorBlock[4] | (colorBlock[5] << 8) | (colorBlock[6] << 16) |
                                     (static_cast<uint32_t>(colorBlock[7]) << 24);
            for (int y = 0; y < 4; ++y)
            {
                for (int x = 0; x < 4; ++x)
                {
                    const int i = 4 * y + x;
                    // Pixel (1, 1) has i = 5 and so reads bits 10 and 11.
                    const Rgba& color = palette[(indices >> (2 * i)) & 0x3];
                    uint8_t* out = decodeData + ((row * 4 + y) * pixelsWidth + column * 4 + x) * 4;
                    out[0] = static_cast<uint8_t>(color.r);
                    out[1] = static_cast<uint8_t>(color.g);
                    out[2] = static_cast<uint8_t>(color.b);
                    out[3] = static_cast<uint8_t>(color.a + alpha[i]);
                }
            }
        }
    }
}
