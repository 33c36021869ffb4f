// The PVR container readers of Image (versions 2 and 3), with the level walk
// and the software decoding of PVRTC and ETC1 levels the GPU cannot take.

#include "platform/Image.h"

#include "base/Configuration.h"
#include "base/Utils.h"
#include "platform/ImageReading.h"
#include "platform/etc1.h"
#include "platform/pvrtc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kiln {

// Reads PVR containers of versions 2 and 3 into an Image. Each version's reader turns its own
// header into a PvrLayout, then calls addLevel until the levels are listed and known to fit.
// commitPvr then has buildPvrResult copy the body or decode the levels, and hands the buffers over
// through local variables. The image's fields are written last, so a failure at any earlier step
// leaves them unchanged. The version 2 premultiplied-alpha flag is shared by all images and is
// read when a file is decoded.
typedef Texture2D::PixelFormat PixelFormat;
using namespace imagereading;

bool Image::s_PVRImagesHavePremultipliedAlpha = false;

// Affects only version 2 files decoded afterwards; images already loaded keep the flag they took.
void Image::setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    s_PVRImagesHavePremultipliedAlpha = haveAlphaPremultiplied;
}

namespace {

// Both versions have a fixed header of this size. Version 3 may add metadata after it.
const int64_t PVR_HEADER_SIZE = 52;

// Buffers come from malloc and end up in _data, which is released with free, so unique_ptr's
// default delete would not match.
struct FreeDeleter
{
    void operator()(unsigned char* p) const { std::free(p); }
};
typedef std::unique_ptr<unsigned char, FreeDeleter> MallocBuffer;

// Takes the low byte of the version 2 flags. A code not listed gives NONE, which resolveFormats
// refuses.
PixelFormat pvrV2PixelFormat(uint32_t code)
{
    switch (code)
    {
    case 0x10: return PixelFormat::RGBA4444;
    case 0x11: return PixelFormat::RGB5A1;
    case 0x12: return PixelFormat::RGBA8888;
    case 0x13: return PixelFormat::RGB565;
    case 0x15: return PixelFormat::RGB888;
    case 0x16: return PixelFormat::I8;
    case 0x17: return PixelFormat::AI88;
    case 0x18: return PixelFormat::PVRTC2A;
    case 0x19: return PixelFormat::PVRTC4A;
    case 0x1A: return PixelFormat::BGRA8888;
    case 0x1B: return PixelFormat::A8;
    default: return PixelFormat::NONE;
    }
}

// Uncompressed version 3 formats spell their channels in the low four bytes
// and the channels' bit counts in the high four.
uint64_t channelFormat(const char (&names)[5], uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    // The first channel lands in the lowest byte. RGBA with 8 bits each becomes
    // 0x0808080861626772: 'r' is 0x72 in byte 0 and its bit count is in byte 4. The fifth array
    // element is not used.
    uint64_t value = 0;
    for (int i = 0; i < 4; ++i)
    {
        value |= static_cast<uint64_t>(static_cast<uint8_t>(names[i])) << (8 * i);
    }
    const uint8_t bits[4] = {b0, b1, b2, b3};
    for (int i = 0; i < 4; ++i)
    {
        value |= static_cast<uint64_t>(bits[i]) << (32 + 8 * i);
    }
    return value;
}

// Small codes name compressed formats, while uncompressed ones are compared as whole 64-bit
// values. The two cannot collide, because each row has a bit count in its upper half. The order of
// channels matters too: 'bgra' and 'rgba' are different codes.
PixelFormat pvrV3PixelFormat(uint64_t code)
{
    switch (code)
    {
    case 0: return PixelFormat::PVRTC2;
    case 1: return PixelFormat::PVRTC2A;
    case 2: return PixelFormat::PVRTC4;
    case 3: return PixelFormat::PVRTC4A;
    case 6: return PixelFormat::ETC;
    default: break;
    }
    struct Row
    {
        uint64_t code;
        PixelFormat format;
    };
    // Built once, on the first call that gets this far.
    static const Row rows[] = {
        {channelFormat({'b', 'g', 'r', 'a', 0}, 8, 8, 8, 8), PixelFormat::BGRA8888},
        {channelFormat({'r', 'g', 'b', 'a', 0}, 8, 8, 8, 8), PixelFormat::RGBA8888},
        {channelFormat({'r', 'g', 'b', 'a', 0}, 4, 4, 4, 4), PixelFormat::RGBA4444},
        {channelFormat({'r', 'g', 'b', 'a', 0}, 5, 5, 5, 1), PixelFormat::RGB5A1},
        {channelFormat({'r', 'g', 'b', 0, 0}, 5, 6, 5, 0), PixelFormat::RGB565},
        {channelFormat({'r', 'g', 'b', 0, 0}, 8, 8, 8, 0), PixelFormat::RGB888},
        {channelFormat({'a', 0, 0, 0, 0}, 8, 0, 0, 0), PixelFormat::A8},
        {channelFormat({'l', 0, 0, 0, 0}, 8, 0, 0, 0), PixelFormat::I8},
        {channelFormat({'l', 'a', 0, 0, 0}, 8, 8, 0, 0), PixelFormat::AI88},
    };
    for (const Row& row : rows)
    {
        if (row.code == code)
        {
            return row.format;
        }
    }
    return PixelFormat::NONE;
}

// Covers both bit rates, with and without alpha. The four formats share size rules and a decoder
// but stay distinct because the GPU is given the exact one.
bool isPVRTC(PixelFormat format)
{
    return format == PixelFormat::PVRTC2 || format == PixelFormat::PVRTC2A || format == PixelFormat::PVRTC4 ||
           format == PixelFormat::PVRTC4A;
}

// Tells the 2-bit formats from the 4-bit ones, which the size calculation and the decoder need to
// know.
bool isPVRTC2(PixelFormat format)
{
    return format == PixelFormat::PVRTC2 || format == PixelFormat::PVRTC2A;
}

// The format the data takes on this GPU: compressed formats it cannot take
// are decoded into the nearest uncompressed one.
PixelFormat getDevicePixelFormat(PixelFormat format)
{
    // The fallbacks must agree with decodeLevel: PVRTC is written there with 4 bytes a pixel, ETC1
    // with 3.
    Configuration* configuration = Configuration::getInstance();
    if (isPVRTC(format))
    {
        return configuration->supportsPVRTC() ? format : PixelFormat::RGBA8888;
    }
    if (format == PixelFormat::ETC)
    {
        return configuration->supportsETC() ? format : PixelFormat::RGB888;
    }
    return format;
}

// Bytes of one level in the file. PVRTC levels are never smaller than 2 x 2
// blocks; ETC1 blocks cover started 4 x 4 tiles; other formats are whole
// pixels.
int64_t levelBytes(PixelFormat format, int64_t width, int64_t height, int bitsPerPixel)
{
    // The bits per pixel are not used for PVRTC and ETC1, since the value in the layout belongs to
    // the device format and may describe the decoded pixels.
    if (isPVRTC(format))
    {
        return pvrtc_get_data_size(static_cast<int>(width), static_cast<int>(height), isPVRTC2(format));
    }
    if (format == PixelFormat::ETC)
    {
        return etc1_get_encoded_data_size(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
    // A 4 x 4 level of RGB565 gives 4 * 4 * 16 / 8 = 32 bytes. The 64-bit operands keep the
    // product from overflowing an int.
    return width * height * bitsPerPixel / 8;
}

// A level's place in the file. The offset counts from the layout's body, and the length is in file
// bytes, before any decoding.
struct Level
{
    int64_t offset;
    int64_t length;
    int width;
    int height;
};

// What a PVR header says, checked, before any level is read.
struct PvrLayout
{
    PixelFormat fileFormat = PixelFormat::NONE;
    PixelFormat deviceFormat = PixelFormat::NONE;
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
    bool premultiplied = false;
    // The bytes after the header (and metadata) that the image keeps.
    const unsigned char* body = nullptr;
    int64_t bodyLength = 0;
};

// Maps the file format to the device's and finds it in the texture table;
// false for formats this platform cannot take.
bool resolveFormats(PixelFormat fileFormat, PvrLayout* layout)
{
    if (fileFormat == PixelFormat::NONE)
    {
        return false;
    }
    // BGRA8888 has no software fallback here, so the file is refused when the GPU lacks it.
    if (fileFormat == PixelFormat::BGRA8888 && !Configuration::getInstance()->supportsBGRA8888())
    {
        return false;
    }
    layout->fileFormat = fileFormat;
    layout->deviceFormat = getDevicePixelFormat(fileFormat);
    const auto& table = Texture2D::getPixelFormatInfoMap();
    const auto row = table.find(layout->deviceFormat);
    if (row == table.end())
    {
        return false;
    }
    // This is the device format's value. For uncompressed files it is also the file's own, as
    // getDevicePixelFormat leaves those formats alone.
    layout->bitsPerPixel = row->second.bpp;
    return true;
}

// Appends the next level, halving the size from the previous one; false when
// the level does not fit in the bytes left or there would be too many.
bool addLevel(const PvrLayout& layout, int64_t limit, std::vector<Level>* levels, int64_t* offset)
{
    // Also keeps the fixed mipmap arrays from being overrun, as commitPvr writes one entry per
    // level.
    if (levels->size() >= static_cast<size_t>(Image::MIPMAP_MAX))
    {
        return false;
    }
    int width = layout.width;
    int height = layout.height;
    if (!levels->empty())
    {
        // Sides stop at 1 instead of reaching 0: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1, and
        // further levels would stay 1 x 1.
        width = std::max(levels->back().width >> 1, 1);
        height = std::max(levels->back().height >> 1, 1);
    }
    const int64_t length = levelBytes(layout.fileFormat, width, height, layout.bitsPerPixel);
    // Refusing a length of 0 or less means the offset grows with each level added, which the
    // version 2 loop needs in order to end.
    if (length <= 0 || length > limit - *offset)
    {
        return false;
    }
    levels->push_back({*offset, length, width, height});
    *offset += length;
    return true;
}

// One level decoded in software into a buffer of its own, or null when the
// codec refused it.
MallocBuffer decodeLevel(const PvrLayout& layout, const Level& level, int64_t* decodedLength)
{
    const unsigned char* source = layout.body + level.offset;
    if (isPVRTC(layout.fileFormat))
    {
        *decodedLength = static_cast<int64_t>(level.width) * level.height * 4;
        MallocBuffer out(static_cast<unsigned char*>(std::malloc(static_cast<size_t>(*decodedLength))));
        if (out && pvrtc_decompress(source, level.length, isPVRTC2(layout.fileFormat), level.width, level.height,
                                    out.get()))
        {
            return out;
        }
        return nullptr;
    }
    *decodedLength = static_cast<int64_t>(level.width) * level.height * 3;
    MallocBuffer out(static_cast<unsigned char*>(std::malloc(static_cast<size_t>(*decodedLength))));
    // A return of 0 means success for this codec, unlike the PVRTC one, which is tested as true.
    if (out && etc1_decode_image(source, out.get(), static_cast<uint32_t>(level.width),
                                 static_cast<uint32_t>(level.height), 3, static_cast<uint32_t>(level.width) * 3) == 0)
    {
        return out;
    }
    return nullptr;
}

// The levels of a walked PVR either point into a copy of the body or, for
// formats the GPU cannot take, are decoded into buffers of their own.
// Nothing of the image changes until all of them are ready.
struct PvrResult
{
    MallocBuffer body;
    int64_t bodyLength = 0;
    std::vector<MallocBuffer> decoded;
    std::vector<int64_t> decodedLengths;
};

bool buildPvrResult(const PvrLayout& layout, const std::vector<Level>& levels, PvrResult* result)
{
    // The formats differ only when getDevicePixelFormat chose a software fallback.
    const bool decode = layout.deviceFormat != layout.fileFormat &&
                        (isPVRTC(layout.fileFormat) || layout.fileFormat == PixelFormat::ETC);
    if (decode)
    {
        for (const Level& level : levels)
        {
            int64_t length = 0;
            MallocBuffer out = decodeLevel(layout, level, &length);
            // One level that fails spoils the whole file; those already decoded are freed with the
            // result.
            if (!out)
            {
                return false;
            }
            result->decoded.push_back(std::move(out));
            result->decodedLengths.push_back(length);
        }
        return true;
    }
    result->bodyLength = layout.bodyLength;
    const size_t bodyBytes = static_cast<size_t>(std::max<int64_t>(layout.bodyLength, 1));
    result->body.reset(static_cast<unsigned char*>(std::malloc(bodyBytes)));
    if (!result->body)
    {
        return false;
    }
    // The whole body is copied, not just the listed levels, so the level offsets can be used
    // unchanged.
    std::memcpy(result->body.get(), layout.body, static_cast<size_t>(layout.bodyLength));
    return true;
}

// The single point where ownership leaves the smart pointers. Outputs are written only after
// buildPvrResult has succeeded. A file with no levels is refused first, so mipmaps[0] exists below
// and an empty decoded list can only mean that the body was copied.
bool commitPvr(const PvrLayout& layout, const std::vector<Level>& levels, PvrResult* result,
               unsigned char** data, ssize_t* dataLen, bool* unpack, _MipmapInfo* mipmaps, int* numberOfMipmaps)
{
    if (levels.empty() || !buildPvrResult(layout, levels, result))
    {
        return false;
    }
    *numberOfMipmaps = static_cast<int>(levels.size());
    if (!result->decoded.empty())
    {
        for (size_t i = 0; i < levels.size(); ++i)
        {
            // Each level becomes a separate allocation owned through its mipmap address.
            mipmaps[i].address = result->decoded[i].release();
            mipmaps[i].len = static_cast<int>(result->decodedLengths[i]);
        }
        *unpack = true;
        *data = mipmaps[0].address;
        *dataLen = mipmaps[0].len;
        return true;
    }
    *unpack = false;
    *data = result->body.release();
    *dataLen = static_cast<ssize_t>(result->bodyLength);
    for (size_t i = 0; i < levels.size(); ++i)
    {
        mipmaps[i].address = *data + levels[i].offset;
        mipmaps[i].len = static_cast<int>(levels[i].length);
    }
    return true;
}

} // namespace

// Trying both is possible because a failed version 2 attempt changes nothing. The magic values sit
// in different places, at byte 44 for version 2 and at byte 0 for version 3.
bool Image::initWithPVRData(const unsigned char* data, ssize_t dataLen)
{
    return initWithPVRv2Data(data, dataLen) || initWithPVRv3Data(data, dataLen);
}

bool Image::initWithPVRv2Data(const unsigned char* data, ssize_t dataLen)
{
    if (data == nullptr || dataLen < PVR_HEADER_SIZE || std::memcmp(data + 44, "PVR!", 4) != 0)
    {
        return false;
    }
    // The height comes before the width, as in version 3.
    const uint32_t height = readLittle32(data + 4);
    const uint32_t width = readLittle32(data + 8);
    const uint32_t flags = readLittle32(data + 16);
    const int64_t levelDataLength = readLittle32(data + 20);
    if (!dimensionsAllowed(width, height, "initWithPVRv2Data", _filePath))
    {
        return false;
    }
    Configuration* configuration = Configuration::getInstance();
    // Without support for other sizes, both sides must be equal to their own next power of two.
    if (!configuration->supportsNPOT() &&
        (static_cast<int>(width) != klNextPOT(static_cast<int>(width)) ||
         static_cast<int>(height) != klNextPOT(static_cast<int>(height))))
    {
        return false;
    }
    PvrLayout layout;
    if (!resolveFormats(pvrV2PixelFormat(flags & 0xFF), &layout))
    {
        return false;
    }
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    // Taken from the class-wide setting and not from the header.
    layout.premultiplied = s_PVRImagesHavePremultipliedAlpha;
    layout.body = data + PVR_HEADER_SIZE;
    layout.bodyLength = dataLen - PVR_HEADER_SIZE;
    // The header's data length decides how many levels there are; it may not claim more than the file holds.
    if (levelDataLength > layout.bodyLength)
    {
        return false;
    }

    std::vector<Level> levels;
    int64_t offset = 0;
    // No level count is read; levels are added until the declared length is used up exactly.
    // RGBA8888 at 8 x 8 with 340 bytes gives 256 + 64 + 16 + 4, so four levels. With 300 bytes the
    // second level would not fit and the file is refused. A length of 0 gives no levels, which
    // commitPvr turns down.
    while (offset < levelDataLength)
    {
        if (!addLevel(layout, levelDataLength, &levels, &offset))
        {
            return false;
        }
    }

    PvrResult result;
    unsigned char* pixels = nullptr;
    ssize_t pixelsLength = 0;
    bool unpack = false;
    _MipmapInfo mipmaps[MIPMAP_MAX];
    int count = 0;
    if (!commitPvr(layout, levels, &result, &pixels, &pixelsLength, &unpack, mipmaps, &count))
    {
        return false;
    }
    // Everything that can fail is behind, so the old pixels can be let go.
    std::free(_data);
    _data = pixels;
    _dataLen = pixelsLength;
    _unpack = unpack;
    // The whole array is copied, but only the first count entries describe levels.
    std::copy(mipmaps, mipmaps + MIPMAP_MAX, _mipmaps);
    _numberOfMipmaps = count;
    _width = layout.width;
    _height = layout.height;
    // The device format, not the file's, because the pixels may have been decoded.
    _renderFormat = layout.deviceFormat;
    _hasPremultipliedAlpha = layout.premultiplied;
    return true;
}

bool Image::initWithPVRv3Data(const unsigned char* data, ssize_t dataLen)
{
    if (data == nullptr || dataLen < PVR_HEADER_SIZE || std::memcmp(data, "PVR\x03", 4) != 0)
    {
        return false;
    }
    const uint32_t flags = readLittle32(data + 4);
    // The format code needs all 64 bits: the upper half holds the channel sizes of uncompressed
    // formats.
    const uint64_t pixelFormat = readLittle64(data + 8);
    const uint32_t height = readLittle32(data + 24);
    const uint32_t width = readLittle32(data + 28);
    const uint32_t mipmapCount = readLittle32(data + 44);
    const int64_t metadataLength = readLittle32(data + 48);

    PvrLayout layout;
    if (!resolveFormats(pvrV3PixelFormat(pixelFormat), &layout))
    {
        return false;
    }
    if (!dimensionsAllowed(width, height, "initWithPVRv3Data", _filePath))
    {
        return false;
    }
    // Checked before the metadata length is used to move the body pointer. Holding it in 64 bits
    // keeps a large header value from turning negative.
    if (metadataLength > dataLen - PVR_HEADER_SIZE || mipmapCount < 1 || mipmapCount > MIPMAP_MAX)
    {
        return false;
    }
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    // Version 3 carries the premultiplied flag in each file, so the class-wide setting plays no
    // part.
    layout.premultiplied = (flags & 0x02) != 0;
    // The metadata is skipped without being read.
    layout.body = data + PVR_HEADER_SIZE + metadataLength;
    layout.bodyLength = dataLen - PVR_HEADER_SIZE - metadataLength;

    std::vector<Level> levels;
    int64_t offset = 0;
    // The header gives the level count, and every one must fit or the file is refused. Bytes left
    // after the last level are accepted.
    for (uint32_t i = 0; i < mipmapCount; ++i)
    {
        if (!addLevel(layout, layout.bodyLength, &levels, &offset))
        {
            return false;
        }
    }

    PvrResult result;
    unsigned char* pixels = nullptr;
    ssize_t pixelsLength = 0;
    bool unpack = false;
    _MipmapInfo mipmaps[MIPMAP_MAX];
    int count = 0;
    // From here the steps match version 2, since the layout and the level list hide the
    // differences between the headers.
    if (!commitPvr(layout, levels, &result, &pixels, &pixelsLength, &unpack, mipmaps, &count))
    {
        return false;
    }
    std::free(_data);
    _data = pixels;
    _dataLen = pixelsLength;
    _unpack = unpack;
    std::copy(mipmaps, mipmaps + MIPMAP_MAX, _mipmaps);
    _numberOfMipmaps = count;
    _width = layout.width;
    _height = layout.height;
    _renderFormat = layout.deviceFormat;
    _hasPremultipliedAlpha = layout.premultiplied;
    return true;
}

} // namespace kiln
