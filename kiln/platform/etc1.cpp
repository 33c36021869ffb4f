/*
 * Unpacks ETC1 blocks into RGB888 rows. etc1_decode_image walks the blocks and copies out the part
 * of each that lies inside the image; decodeBlock splits a block into two 32-bit halves, gets two
 * base colours and table numbers from the high one through decodeBaseColors, and shifts a base
 * colour by a signed modifier for each pixel index in the low one. No state outlives a call.
 */
#include "platform/etc1.h"

namespace {

// The eight intensity tables: the small and the large modifier of each; the
// pixel index picks one and its sign.
const int MODIFIER_TABLES[8][2] = {
    {2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183},
};

int clampByte(int value)
{
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// Repeats the bits so that the full range is reached: 0 stays 0, 10 becomes 170 and 15 becomes
// 255.
int expand4(int value)
{
    return (value << 4) | value;
}

// The top three bits fill the gap at the bottom: 16 becomes 132 and 31 becomes 255.
int expand5(int value)
{
    return (value << 3) | (value >> 2);
}

struct SubBlock
{
    int color[3];
    int table;
};

// The two base colours: individual mode stores two 4-bit colours;
// differential mode a 5-bit colour and a signed 3-bit difference to it.
void decodeBaseColors(uint32_t high, SubBlock sub[2])
{
    const bool differential = (high >> 1) & 1;
    for (int channel = 0; channel < 3; ++channel)
    {
        // Red, green and blue take one byte each, from the top of the word down; the lowest byte
        // holds the table numbers and the two mode bits.
        const int shift = 24 - 8 * channel;
        if (differential)
        {
            const int base = (high >> (shift + 3)) & 0x1F;
            int delta = (high >> shift) & 0x7;
            if (delta >= 4)
            {
                // Three-bit two's complement: 6 stands for -2, so the difference runs from -4 to
                // 3.
                delta -= 8;
            }
            // Valid data keeps the sum within 5 bits; anything else is wrapped into them.
            sub[0].color[channel] = expand5(base);
            sub[1].color[channel] = expand5((base + delta) & 0x1F);
        }
        else
        {
            sub[0].color[channel] = expand4((high >> (shift + 4)) & 0xF);
            sub[1].color[channel] = expand4((high >> shift) & 0xF);
        }
    }
    sub[0].table = (high >> 5) & 0x7;
    sub[1].table = (high >> 2) & 0x7;
}

void decodeBlock(const uint8_t* block, uint8_t pixels[4][4][3])
{
    // Both halves are big-endian. The first byte is widened to unsigned because a value of 128 or
    // more shifted by 24 would not fit an int.
    const uint32_t high = (static_cast<uint32_t>(block[0]) << 24) | (block[1] << 16) | (block[2] << 8) | block[3];
    const uint32_t low = (static_cast<uint32_t>(block[4]) << 24) | (block[5] << 16) | (block[6] << 8) | block[7];
    SubBlock sub[2];
    decodeBaseColors(high, sub);
    const bool flipped = high & 1;
    for (int x = 0; x < 4; ++x)
    {
        for (int y = 0; y < 4; ++y)
        {
            // Pixel indices run down the columns: bit x * 4 + y of each half.
            const int bit = x * 4 + y;
            const int lsb = (low >> bit) & 1;
            const int msb = (low >> (bit + 16)) & 1;
            // The two sub-blocks lie one above the other when flipped, otherwise side by side.
            const SubBlock& s = sub[flipped ? (y >= 2) : (x >= 2)];
            // The low bit picks the size and the high bit the sign: in table 0, indices 0 to 3
            // mean +2, +8, -2 and -8.
            const int modifier = msb ? -MODIFIER_TABLES[s.table][lsb] : MODIFIER_TABLES[s.table][lsb];
            for (int channel = 0; channel < 3; ++channel)
            {
                pixels[y][x][channel] = static_cast<uint8_t>(clampByte(s.color[channel] + modifier));
            }
        }
    }
}

} // namespace

int64_t etc1_get_encoded_data_size(uint32_t width, uint32_t height)
{
    return ((static_cast<int64_t>(width) + 3) / 4) * ((static_cast<int64_t>(height) + 3) / 4) * 8;
}

int etc1_decode_image(const uint8_t* input, uint8_t* output, uint32_t width, uint32_t height, uint32_t pixelSize,
                      uint32_t stride)
{
    if (input == nullptr || output == nullptr || pixelSize != 3 ||
        static_cast<uint64_t>(stride) < static_cast<uint64_t>(width) * pixelSize)
    {
        return -1;
    }
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    uint8_t pixels[4][4][3];
    for (uint32_t by = 0; by < blocksHigh; ++by)
    {
        for (uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            // A block is decoded whole even at the right and bottom edges; the loop conditions
            // below keep pixels beyond the image from being written.
            decodeBlock(input + (static_cast<uint64_t>(by) * blocksWide + bx) * 8, pixels);
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
            {
                uint8_t* row = output + static_cast<uint64_t>(by * 4 + y) * stride;
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                {
                    uint8_t* out = row + static_cast<uint64_t>(bx * 4 + x) * pixelSize;
                    out[0] = pixels[y][x][0];
                    out[1] = pixels[y][x][1];
                    out[2] = pixels[y][x][2];
                }
            }
        }
    }
    return 0;
}
