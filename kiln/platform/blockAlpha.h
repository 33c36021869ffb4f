#pragma once

#include <cstdint>

// The two 8-byte alpha blocks that S3TC (DXT3, DXT5) and ATITC (explicit and
// interpolated alpha) share, each decoded into the 16 alphas of a 4 x 4 block
// in pixel order (row by row).

// Sixteen 4-bit alphas, scaled to 8 bits by 17.
inline void blockAlphaDecodeExplicit(uint64_t block, uint8_t alpha[16])
{
    for (int i = 0; i < 16; ++i)
    {
        alpha[i] = static_cast<uint8_t>(((block >> (4 * i)) & 0xF) * 17);
    }
}

// Two end points in the first two bytes, then sixteen 3-bit codes choosing
// among them and their interpolations.
inline void blockAlphaDecodeInterpolated(uint64_t block, uint8_t alpha[16])
{
    const unsigned a0 = block & 0xFF;
    const unsigned a1 = (block >> 8) & 0xFF;
    unsigned palette[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 >= a1)
    {
        for (unsigned k = 2; k < 8; ++k)
        {
            palette[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
        }
    }
    else
    {
        for (unsigned k = 2; k < 6; ++k)
        {
            palette[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
        }
        palette[6] = 0;
        palette[7] = 255;
    }
    for (int i = 0; i < 16; ++i)
    {
        alpha[i] = static_cast<uint8_t>(palette[(block >> (16 + 3 * i)) & 0x7]);
    }
}

inline uint64_t blockReadLittle64(const uint8_t* p)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
    {
        value = (value << 8) | p[i];
    }
    return value;
}
