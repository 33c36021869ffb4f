// The ETC1 (PKM), S3TC (DDS) and ATITC (KTX) readers of Image.

#include "platform/Image.h"

#include "base/Configuration.h"
#include "platform/ImageReading.h"
#include "platform/atitc.h"
#include "platform/etc1.h"
#include "platform/s3tc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace kiln {

// Turns a PKM, DDS or KTX file held in memory into the pixels of an Image. Each reader checks its
// header first and builds the pixels in local buffers; the image's fields change only once those
// are ready, so a refused file leaves them as they were. DDS and KTX share one path:
// walkBlockLevels lists the levels and checks them against the data, then keepBlocks copies the
// blocks or decodeBlocks unpacks them, neither checking bounds again. PKM takes a shorter way,
// with a single level decoded straight to RGB888.
typedef Texture2D::PixelFormat PixelFormat;
using namespace imagereading;

namespace {

const int64_t PKM_HEADER_SIZE = 16;
const int64_t DDS_HEADER_SIZE = 128;
const int64_t KTX_HEADER_SIZE = 64;

// One mipmap level inside the block data. The offset counts from the first level's blocks, not
// from the start of the file. Width and height are in pixels and at least 1, while length covers
// whole blocks.
struct BlockLevel
{
    int64_t offset;
    int64_t length;
    int width;
    int height;
};

// The levels of a block-compressed file: each level a whole number of 4 x 4
// blocks, each dimension halved from the one before (a dimension that
// reaches 0 counts as 1 while the other is still above it). Levels are
// spacing bytes apart. False when a level runs past the data or the header
// asks for more levels than an image holds.
bool walkBlockLevels(uint32_t width, uint32_t height, uint32_t levelCount, int64_t blockBytes, int64_t spacing,
                     int64_t dataLength, std::vector<BlockLevel>* levels)
{
    // A header count of 0 still stands for the one full-size level.
    if (levelCount == 0)
    {
        levelCount = 1;
    }
    // This bound also protects the fixed mipmaps array of BlockResult, which is filled with one
    // entry per level and no further check.
    if (levelCount > static_cast<uint32_t>(Image::MIPMAP_MAX))
    {
        return false;
    }
    int64_t offset = 0;
    // Stops once both sides have reached 0, so fewer levels than asked for may come back: 4 x 4
    // with a count of 8 gives 4 x 4, 2 x 2 and 1 x 1.
    for (uint32_t i = 0; i < levelCount && (width > 0 || height > 0); ++i)
    {
        const int64_t w = std::max<uint32_t>(width, 1);
        const int64_t h = std::max<uint32_t>(height, 1);
        // Started blocks count in full: 10 x 6 pixels at 16 bytes a block are 3 * 2 * 16 = 96
        // bytes.
        const int64_t length = ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
        // The offset is tested first because the spacing can carry it past the end. Subtracting it
        // from the data length then cannot go negative.
        if (offset > dataLength || length > dataLength - offset)
        {
            return false;
        }
        levels->push_back({offset, length, static_cast<int>(w), static_cast<int>(h)});
        offset += length + spacing;
        width >>= 1;
        height >>= 1;
    }
    return true;
}

// Unpacks one level of the given pixel size from its blocks to RGBA8888. It returns nothing, so
// decodeBlocks can fail only on memory.
typedef std::function<void(const unsigned char* blocks, unsigned char* out, int width, int height)> BlockDecoder;

} // namespace

// Both block readers end here: compressed levels kept as they are when the
// GPU takes the format, else decoded one after another into one RGBA8888
// buffer.
namespace {

// What a block reader builds before it touches the image. The data is a plain malloc or calloc
// buffer with no destructor to free it, so the caller must take it over after success. The mipmap
// addresses point into that one buffer and must not be freed themselves.
struct BlockResult
{
    unsigned char* data = nullptr;
    int64_t dataLength = 0;
    _MipmapInfo mipmaps[Image::MIPMAP_MAX];
};

// Copies the whole block area, including any bytes between or after the levels, so that the
// offsets found by walkBlockLevels stay valid in the copy.
bool keepBlocks(const unsigned char* blocks, int64_t blocksLength, const std::vector<BlockLevel>& levels,
                BlockResult* result)
{
    // At least one byte is asked for, since malloc may return null for 0 and that would read as a
    // failure.
    result->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(std::max<int64_t>(blocksLength, 1))));
    if (result->data == nullptr)
    {
        return false;
    }
    std::memcpy(result->data, blocks, static_cast<size_t>(blocksLength));
    result->dataLength = blocksLength;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        result->mipmaps[i].address = result->data + levels[i].offset;
        result->mipmaps[i].len = static_cast<int>(levels[i].length);
    }
    return true;
}

// Adds up the sizes of all levels first, so one allocation holds them back to back. For 8 x 8 and
// 4 x 4 that is 256 + 64 = 320 bytes, with the second level at offset 256.
bool decodeBlocks(const unsigned char* blocks, const std::vector<BlockLevel>& levels, const BlockDecoder& decode,
                  BlockResult* result)
{
    int64_t total = 0;
    for (const BlockLevel& level : levels)
    {
        total += static_cast<int64_t>(level.width) * level.height * 4;
    }
    // Zeroed: pixels outside whole blocks stay transparent black.
    result->data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(total), 1));
    if (result->data == nullptr)
    {
        return false;
    }
    result->dataLength = total;
    int64_t decodedOffset = 0;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const BlockLevel& level = levels[i];
        // The source moves by the level's offset in the file, the target by decoded bytes. The two
        // advance at different rates and need separate counters.
        decode(blocks + level.offset, result->data + decodedOffset, level.width, level.height);
        result->mipmaps[i].address = result->data + decodedOffset;
        result->mipmaps[i].len = level.width * level.height * 4;
        decodedOffset += result->mipmaps[i].len;
    }
    return true;
}

} // namespace

// Decodes in software whatever the GPU supports, so the render format is RGB888 in every
// successful case.
bool Image::initWithETCData(const unsigned char* data, ssize_t dataLen)
{
    if (!isEtc(data, dataLen))
    {
        return false;
    }
    // PKM stores its numbers big-endian. These two fields hold the size in pixels, and they are
    // read only after isEtc has accepted the header.
    const uint32_t width = readBig16(data + 12);
    const uint32_t height = readBig16(data + 14);
    if (!dimensionsAllowed(width, height, "initWithETCData", _filePath) ||
        etc1_get_encoded_data_size(width, height) > dataLen - PKM_HEADER_SIZE)
    {
        return false;
    }
    const int64_t length = static_cast<int64_t>(width) * height * 3;
    auto pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    // The row stride is width * 3, so the rows are packed without padding and fill exactly the
    // length allocated. A null buffer never reaches the decoder.
    if (pixels == nullptr || etc1_decode_image(data + PKM_HEADER_SIZE, pixels, width, height, 3, width * 3) != 0)
    {
        std::free(pixels);
        return false;
    }
    std::free(_data);
    _data = pixels;
    _dataLen = length;
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = PixelFormat::RGB888;
    _hasPremultipliedAlpha = false;
    return true;
}

// Reads the size, the level count and the four-character code from fixed places in the DDS header.
// The code settles the decoder flag, the GPU format and the block size together.
bool Image::initWithS3TCData(const unsigned char* data, ssize_t dataLen)
{
    if (data == nullptr || dataLen < DDS_HEADER_SIZE || !isS3TC(data, dataLen))
    {
        return false;
    }
    // DDS puts the height before the width.
    const uint32_t height = readLittle32(data + 12);
    const uint32_t width = readLittle32(data + 16);
    const uint32_t levelCount = readLittle32(data + 28);
    S3TCDecodeFlag flag;
    PixelFormat compressedFormat;
    if (std::memcmp(data + 84, "DXT1", 4) == 0)
    {
        flag = S3TCDecodeFlag::DXT1;
        compressedFormat = PixelFormat::S3TC_DXT1;
    }
    else if (std::memcmp(data + 84, "DXT3", 4) == 0)
    {
        flag = S3TCDecodeFlag::DXT3;
        compressedFormat = PixelFormat::S3TC_DXT3;
    }
    else if (std::memcmp(data + 84, "DXT5", 4) == 0)
    {
        flag = S3TCDecodeFlag::DXT5;
        compressedFormat = PixelFormat::S3TC_DXT5;
    }
    else
    {
        return false;
    }
    if (!dimensionsAllowed(width, height, "initWithS3TCData", _filePath))
    {
        return false;
    }
    const unsigned char* blocks = data + DDS_HEADER_SIZE;
    const int64_t blocksLength = dataLen - DDS_HEADER_SIZE;
    std::vector<BlockLevel> levels;
    // DXT1 packs a 4 x 4 block into 8 bytes, DXT3 and DXT5 into 16. DDS levels follow one another
    // directly, hence the spacing of 0.
    if (!walkBlockLevels(width, height, levelCount, flag == S3TCDecodeFlag::DXT1 ? 8 : 16, 0, blocksLength,
                         &levels))
    {
        return false;
    }

    BlockResult result;
    const bool supported = Configuration::getInstance()->supportsS3TC();
    const bool built = supported ? keepBlocks(blocks, blocksLength, levels, &result)
                                 : decodeBlocks(blocks, levels,
                                                [flag](const unsigned char* in, unsigned char* out, int w, int h) {
                                                    s3tc_decode(in, out, w, h, flag);
                                                },
                                                &result);
    if (!built)
    {
        return false;
    }
    // The old pixels go only now, after the last step that can refuse the file.
    std::free(_data);
    _data = result.data;
    _dataLen = static_cast<ssize_t>(result.dataLength);
    // The addresses point into the buffer just stored in _data, so both must be replaced together.
    std::copy(result.mipmaps, result.mipmaps + MIPMAP_MAX, _mipmaps);
    _numberOfMipmaps = static_cast<int>(levels.size());
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    // Must match the branch taken above: kept blocks need the compressed format, decoded ones are
    // RGBA8888.
    _renderFormat = supported ? compressedFormat : PixelFormat::RGBA8888;
    _hasPremultipliedAlpha = false;
    return true;
}

// Works like the DDS reader, but the blocks start after key-value data of variable length and the
// levels have a size field between them.
bool Image::initWithATITCData(const unsigned char* data, ssize_t dataLen)
{
    if (data == nullptr || dataLen < KTX_HEADER_SIZE || !isATITC(data, dataLen))
    {
        return false;
    }
    const uint32_t internalFormat = readLittle32(data + 28);
    const uint32_t width = readLittle32(data + 36);
    const uint32_t height = readLittle32(data + 40);
    const uint32_t levelCount = readLittle32(data + 56);
    // Widened to 64 bits so that adding the header size to a large length cannot wrap around.
    const int64_t keyValueLength = readLittle32(data + 60);
    ATITCDecodeFlag flag;
    PixelFormat compressedFormat;
    switch (internalFormat)
    {
    case 0x8C92:
        flag = ATITCDecodeFlag::ATC_RGB;
        compressedFormat = PixelFormat::ATC_RGB;
        break;
    case 0x8C93:
        flag = ATITCDecodeFlag::ATC_EXPLICIT_ALPHA;
        compressedFormat = PixelFormat::ATC_EXPLICIT_ALPHA;
        break;
    case 0x87EE:
        flag = ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA;
        compressedFormat = PixelFormat::ATC_INTERPOLATED_ALPHA;
        break;
    default: return false;
    }
    if (!dimensionsAllowed(width, height, "initWithATITCData", _filePath))
    {
        return false;
    }
    // Each level is preceded by its 4-byte size; the first one's blocks follow the key-value data.
    const int64_t firstBlocks = KTX_HEADER_SIZE + keyValueLength + 4;
    if (firstBlocks > dataLen)
    {
        return false;
    }
    const unsigned char* blocks = data + firstBlocks;
    const int64_t blocksLength = dataLen - firstBlocks;
    std::vector<BlockLevel> levels;
    // The spacing of 4 steps over the size field of the next level. For 8 x 8 ATC_RGB the first
    // level takes bytes 0 to 31 and the second starts at 36. The stored sizes are not read;
    // lengths come from the dimensions.
    if (!walkBlockLevels(width, height, levelCount, flag == ATITCDecodeFlag::ATC_RGB ? 8 : 16, 4, blocksLength,
                         &levels))
    {
        return false;
    }

    BlockResult result;
    const bool supported = Configuration::getInstance()->supportsATITC();
    const bool built = supported ? keepBlocks(blocks, blocksLength, levels, &result)
                                 : decodeBlocks(blocks, levels,
                                                [flag](const unsigned char* in, unsigned char* out, int w, int h) {
                                                    atitc_decode(in, out, w, h, flag);
                                                },
                                                &result);
    if (!built)
    {
        return false;
    }
    // From here on nothing can fail, so the fields change as one set.
    std::free(_data);
    _data = result.data;
    _dataLen = static_cast<ssize_t>(result.dataLength);
    std::copy(result.mipmaps, result.mipmaps + MIPMAP_MAX, _mipmaps);
    _numberOfMipmaps = static_cast<int>(levels.size());
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = supported ? compressedFormat : PixelFormat::RGBA8888;
    _hasPremultipliedAlpha = false;
    return true;
}

} // namespace kiln
