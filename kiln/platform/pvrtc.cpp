#include "platform/pvrtc.h"

#include <cstddef>
#include <vector>

namespace {

const int BLOCK_HEIGHT = 4;

struct BlockGrid
{
    int blockWidth;
    int blocksWide;
    int blocksHigh;
};

BlockGrid blockGrid(int width, int height, bool do2bitMode)
{
    const int blockWidth = do2bitMode ? 8 : 4;
    const int wide = width / blockWidth;
    const int high = height / BLOCK_HEIGHT;
    return {blockWidth, wide < 2 ? 2 : wide, high < 2 ? 2 : high};
}

bool isPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

int log2Of(int powerOfTwo)
{
    int bits = 0;
    while ((1 << bits) < powerOfTwo)
    {
        ++bits;
    }
    return bits;
}

// Red, green and blue at 5 bits, alpha at 4: the precision both colours of a
// block share before upscaling.
struct Color5554
{
    int channel[4];
};

int expand4To5(int value)
{
    return (value << 1) | (value >> 3);
}

int expand3To5(int value)
{
    return (value << 2) | (value >> 1);
}

// Colour B: the high half of the colour word; opaque (bit 15) as 5:5:5,
// else 3-bit alpha and 4:4:4.
Color5554 unpackColorB(uint32_t half)
{
    if (half & 0x8000)
    {
        return {{static_cast<int>((half >> 10) & 0x1F), static_cast<int>((half >> 5) & 0x1F),
                 static_cast<int>(half & 0x1F), 15}};
    }
    return {{expand4To5((half >> 8) & 0xF), expand4To5((half >> 4) & 0xF), expand4To5(half & 0xF),
             static_cast<int>(((half >> 12) & 0x7) << 1)}};
}

// Colour A: the low half, whose bit 0 is the block's modulation mode, so its
// blue has one bit less: 5:5:4 opaque, 3-bit alpha and 4:4:3 otherwise.
Color5554 unpackColorA(uint32_t half)
{
    if (half & 0x8000)
    {
        return {{static_cast<int>((half >> 10) & 0x1F), static_cast<int>((half >> 5) & 0x1F),
                 expand4To5((half >> 1) & 0xF), 15}};
    }
    return {{expand4To5((half >> 8) & 0xF), expand4To5((half >> 4) & 0xF), expand3To5((half >> 1) & 0x7),
             static_cast<int>(((half >> 12) & 0x7) << 1)}};
}

struct Block
{
    uint32_t modulation;
    bool modeFlag;
    Color5554 a;
    Color5554 b;
};

// Position of block (x, y) in the data: the bits of y and x interleaved (y in
// the lowest bit) up to the smaller dimension, then the rest of the larger.
int64_t twiddledIndex(int x, int y, int blocksWide, int blocksHigh)
{
    const int smaller = blocksWide < blocksHigh ? blocksWide : blocksHigh;
    int64_t index = 0;
    int shift = 0;
    for (int bit = 1; bit < smaller; bit <<= 1, ++shift)
    {
        if (y & bit)
        {
            index |= int64_t(1) << (2 * shift);
        }
        if (x & bit)
        {
            index |= int64_t(1) << (2 * shift + 1);
        }
    }
    const int64_t rest = (blocksWide > blocksHigh ? x : y) >> shift;
    return index | (rest << (2 * shift));
}

class Decoder
{
public:
    Decoder(const uint8_t* data, bool do2bitMode, const BlockGrid& grid)
        : _do2bitMode(do2bitMode)
        , _grid(grid)
        , _blocks(static_cast<size_t>(grid.blocksWide) * grid.blocksHigh)
    {
        for (int y = 0; y < grid.blocksHigh; ++y)
        {
            for (int x = 0; x < grid.blocksWide; ++x)
            {
                const uint8_t* p = data + twiddledIndex(x, y, grid.blocksWide, grid.blocksHigh) * 8;
                const uint32_t modulation = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
                const uint32_t colors = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<uint32_t>(p[7]) << 24);
                block(x, y) = {modulation, (colors & 1) != 0, unpackColorA(colors & 0xFFFF),
                               unpackColorB(colors >> 16)};
            }
        }
    }

    void decodePixel(int x, int y, uint8_t* out) const
    {
        const int blockWidth = _grid.blockWidth;
        // Block colours sit at block centres: find the four around the pixel.
        const int fx = x - blockWidth / 2 + blockWidth * _grid.blocksWide;
        const int fy = y - BLOCK_HEIGHT / 2 + BLOCK_HEIGHT * _grid.blocksHigh;
        const int x0 = (fx / blockWidth) % _grid.blocksWide;
        const int y0 = (fy / BLOCK_HEIGHT) % _grid.blocksHigh;
        const int x1 = (x0 + 1) % _grid.blocksWide;
        const int y1 = (y0 + 1) % _grid.blocksHigh;
        const int u = fx % blockWidth;
        const int v = fy % BLOCK_HEIGHT;
        const int weights[4] = {(blockWidth - u) * (BLOCK_HEIGHT - v), u * (BLOCK_HEIGHT - v),
                                (blockWidth - u) * v, u * v};
        const Block* corners[4] = {&block(x0, y0), &block(x1, y0), &block(x0, y1), &block(x1, y1)};
        // The weights sum to blockWidth x 4, a power of two.
        const int weightBits = log2Of(blockWidth * BLOCK_HEIGHT);

        int colorA[4];
        int colorB[4];
        for (int c = 0; c < 4; ++c)
        {
            int sumA = 0;
            int sumB = 0;
            for (int k = 0; k < 4; ++k)
            {
                sumA += weights[k] * corners[k]->a.channel[c];
                sumB += weights[k] * corners[k]->b.channel[c];
            }
            colorA[c] = toByte(sumA, c, weightBits);
            colorB[c] = toByte(sumB, c, weightBits);
        }

        bool punchThrough = false;
        const int weight = modulationWeight(x, y, &punchThrough);
        for (int c = 0; c < 4; ++c)
        {
            out[c] = static_cast<uint8_t>((colorA[c] * (8 - weight) + colorB[c] * weight) >> 3);
        }
        if (punchThrough)
        {
            out[3] = 0;
        }
    }

private:
    // An upscaled 5-bit colour or 4-bit alpha channel, scaled by the weight
    // sum, to 8 bits (bit replication carried into the fraction).
    static int toByte(int scaled, int channel, int weightBits)
    {
        return channel == 3 ? (scaled * 17) >> weightBits : (scaled * 33) >> (weightBits + 2);
    }

    const Block& block(int x, int y) const { return _blocks[static_cast<size_t>(y) * _grid.blocksWide + x]; }
    Block& block(int x, int y) { return _blocks[static_cast<size_t>(y) * _grid.blocksWide + x]; }

    // The weight of colour B in eighths.
    int modulationWeight(int x, int y, bool* punchThrough) const
    {
        const Block& own = block(x / _grid.blockWidth, y / BLOCK_HEIGHT);
        const int lx = x % _grid.blockWidth;
        const int ly = y % BLOCK_HEIGHT;
        if (!_do2bitMode)
        {
            const int value = (own.modulation >> (2 * (ly * 4 + lx))) & 0x3;
            if (own.modeFlag)
            {
                // Punch-through: the two middle values are both halfway, the second transparent.
                *punchThrough = value == 2;
                static const int PUNCH_THROUGH[4] = {0, 4, 4, 8};
                return PUNCH_THROUGH[value];
            }
            static const int STANDARD[4] = {0, 3, 5, 8};
            return STANDARD[value];
        }
        if (!own.modeFlag || ((lx + ly) & 1) == 0)
        {
            return storedWeight2bpp(x, y);
        }
        // Interpolated 2 bpp: a pixel off the stored checkerboard averages its
        // neighbours, both ways or one way as the block's two flag bits say.
        const int left = storedWeight2bpp(x - 1, y);
        const int right = storedWeight2bpp(x + 1, y);
        const int up = storedWeight2bpp(x, y - 1);
        const int down = storedWeight2bpp(x, y + 1);
        if ((own.modulation & 1) == 0)
        {
            return (left + right + up + down + 2) >> 2;
        }
        if (own.modulation & (1u << 20))
        {
            return (up + down + 1) >> 1;
        }
        return (left + right + 1) >> 1;
    }

    // The 2 bpp weight stored for a pixel (wrapping around the grid): one bit
    // per pixel in direct mode, 2-bit values on the checkerboard otherwise.
    int storedWeight2bpp(int x, int y) const
    {
        const int width = _grid.blockWidth * _grid.blocksWide;
        const int height = BLOCK_HEIGHT * _grid.blocksHigh;
        x = (x + width) % width;
        y = (y + height) % height;
        const Block& own = block(x / _grid.blockWidth, y / BLOCK_HEIGHT);
        const int lx = x % _grid.blockWidth;
        const int ly = y % BLOCK_HEIGHT;
        if (!own.modeFlag)
        {
            return ((own.modulation >> (ly * 8 + lx)) & 1) ? 8 : 0;
        }
        const int index = ly * 4 + lx / 2;
        int value = (own.modulation >> (2 * index)) & 0x3;
        if (index == 0 || index == 10)
        {
            // These two values lend their low bit to the flags; the high bit alone remains.
            value = (value & 2) ? 3 : 0;
        }
        static const int STANDARD[4] = {0, 3, 5, 8};
        return STANDARD[value];
    }

    bool _do2bitMode;
    BlockGrid _grid;
    std::vector<Block> _blocks;
};

} // namespace

int64_t pvrtc_get_data_size(int width, int height, bool do2bitMode)
{
    const BlockGrid grid = blockGrid(width, height, do2bitMode);
    return static_cast<int64_t>(grid.blocksWide) * grid.blocksHigh * 8;
}

bool pvrtc_decompress(const uint8_t* data, int64_t dataLength, bool do2bitMode, int width, int height,
                      uint8_t* output)
{
    if (data == nullptr || output == nullptr || width <= 0 || height <= 0)
    {
        return false;
    }
    const BlockGrid grid = blockGrid(width, height, do2bitMode);
    if (!isPowerOfTwo(grid.blocksWide) || !isPowerOfTwo(grid.blocksHigh) ||
        static_cast<int64_t>(grid.blocksWide) * grid.blockWidth < width ||
        static_cast<int64_t>(grid.blocksHigh) * BLOCK_HEIGHT < height ||
        dataLength < pvrtc_get_data_size(width, height, do2bitMode))
    {
        return false;
    }
    const Decoder decoder(data, do2bitMode, grid);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            decoder.decodePixel(x, y, output + (static_cast<int64_t>(y) * width + x) * 4);
        }
    }
    return true;
}
