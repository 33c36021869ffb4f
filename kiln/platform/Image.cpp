/*
 * Turns encoded image bytes into a malloc'd pixel buffer with its size, pixel format and
 * premultiplied flag, and writes such a buffer back out as PNG or JPEG. The file entry points set
 * _filePath, which the log lines name, and pass the bytes to initWithImageData; that unpacks CCZ
 * or gzip data, picks a format from the signature and runs one decoder. The PNG, JPEG, TIFF and
 * WebP decoders check the size the header claims before they allocate, then replace _data, decode
 * into it and set the remaining fields last. When decoding fails after the old buffer is gone,
 * discardData leaves the image empty. Saving starts from three- or four-byte pixels already in
 * memory.
 */
#include "platform/Image.h"

#include "base/Data.h"
#include "base/Log.h"
#include "platform/FileUtils.h"
#include "platform/ImageReading.h"
#include "platform/TGAlib.h"
#include "platform/ZipUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csetjmp>
#include <limits>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

namespace kiln {

typedef Texture2D::PixelFormat PixelFormat;

namespace {

// Bytes needed for width x height pixels of bytesPerPixel, or -1 when the
// size is not positive or does not fit a buffer.
ssize_t pixelBufferSize(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
    {
        return -1;
    }
    const int64_t limit = std::numeric_limits<ssize_t>::max();
    // Dividing the limit avoids overflow in the test itself: width * height is computed only once
    // the first comparison has shown that it fits. 100 x 50 x 4 gives 20000. Callers pass 1 as the
    // last factor to count pixels, or bytes when the width is already a row's byte count.
    if (width > limit / height || width * height > limit / bytesPerPixel)
    {
        return -1;
    }
    return static_cast<ssize_t>(width * height * bytesPerPixel);
}

// The sizes in an image header come from the file: a few bytes can claim
// gigabytes of pixels. Nothing larger than the GL's largest texture (or the
// default before the GL is known) is allocated for.
bool imageSizeIsAccepted(const char* kind, const std::string& path, ssize_t dataLen, int64_t width, int64_t height)
{
    // Each side is compared on its own, not the area. A zero size passes here, so the decoders
    // also need pixelBufferSize or a check of their own to refuse it.
    const int64_t largest = imagereading::largestImageSide();
    if (width <= largest && height <= largest)
    {
        return true;
    }
    log("Image: %s %s of %lld bytes claims %lld x %lld pixels, larger than %lld x %lld", kind,
        path.empty() ? "data" : path.c_str(), static_cast<long long>(dataLen), static_cast<long long>(width),
        static_cast<long long>(height), static_cast<long long>(largest), static_cast<long long>(largest));
    return false;
}

// Null when the table has no row for the format; the accessors below then answer 0 or false.
const Texture2D::PixelFormatInfo* pixelFormatInfo(PixelFormat format)
{
    const auto& table = Texture2D::getPixelFormatInfoMap();
    auto row = table.find(format);
    return row == table.end() ? nullptr : &row->second;
}

} // namespace

// ---------------------------------------------------------------------------
// Life cycle and accessors
// ---------------------------------------------------------------------------

Image::Image()
    : _data(nullptr)
    , _dataLen(0)
    , _width(0)
    , _height(0)
    , _unpack(false)
    , _fileType(Format::UNKNOWN)
    , _renderFormat(PixelFormat::NONE)
    , _numberOfMipmaps(0)
    , _hasPremultipliedAlpha(true)
{
}

// Pixels are released with free, so whatever fills _data or a mipmap level must have come from
// malloc. _unpack decides which of the two owns the memory; freeing both would release level 0
// twice.
Image::~Image()
{
    if (_unpack)
    {
        // Level 0 is also the pixel data, so the levels are all there is to free.
        for (int i = 0; i < _numberOfMipmaps; ++i)
        {
            std::free(_mipmaps[i].address);
        }
    }
    else
    {
        std::free(_data);
    }
}

// The decoders' way out once the old pixels are gone. Nulling the pointer keeps the destructor
// from freeing it again. Width, height and format keep their values, so _data and _dataLen alone
// tell that the image is empty.
void Image::discardData()
{
    std::free(_data);
    _data = nullptr;
    _dataLen = 0;
}

int Image::getBitPerPixel() const
{
    const Texture2D::PixelFormatInfo* info = pixelFormatInfo(_renderFormat);
    return info ? info->bpp : 0;
}

bool Image::hasAlpha() const
{
    const Texture2D::PixelFormatInfo* info = pixelFormatInfo(_renderFormat);
    return info ? info->alpha : false;
}

bool Image::isCompressed() const
{
    const Texture2D::PixelFormatInfo* info = pixelFormatInfo(_renderFormat);
    return info ? info->compressed : false;
}

// ---------------------------------------------------------------------------
// Initialisation
// ---------------------------------------------------------------------------

namespace {

// Reads the file at exactly this path, touching no shared state, so the
// texture loader thread can use it.
Data readWholeFile(const std::string& path)
{
    // Stays null on each failure path, which is what the caller tests for.
    Data data;
    FILE* file = std::fopen(FileUtils::getInstance()->getSuitableFOpen(path).c_str(), "rb");
    if (file == nullptr)
    {
        return data;
    }
    if (std::fseek(file, 0, SEEK_END) == 0)
    {
        // ftell gives -1 on failure and 0 for an empty file; both leave bytes null, and nothing is
        // read.
        const long size = std::ftell(file);
        auto bytes = size > 0 ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size))) : nullptr;
        if (bytes != nullptr && std::fseek(file, 0, SEEK_SET) == 0)
        {
            const size_t read = std::fread(bytes, 1, static_cast<size_t>(size), file);
            if (read > 0)
            {
                // The length is what was really read, so a short read yields a shorter buffer
                // rather than stale bytes at its end. The buffer now belongs to data, hence the
                // pointer is cleared before the free below.
                data.fastSet(bytes, static_cast<ssize_t>(read));
                bytes = nullptr;
            }
        }
        std::free(bytes);
    }
    std::fclose(file);
    return data;
}

} // namespace

// Looks the name up through FileUtils first; the resolved path is kept for the decoders' log
// lines.
bool Image::initWithImageFile(const std::string& path)
{
    FileUtils* files = FileUtils::getInstance();
    _filePath = files->fullPathForFilename(path);
    Data data = files->getDataFromFile(_filePath);
    if (data.isNull())
    {
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize());
}

// Does no lookup, so the path must already be complete. The file is read by readWholeFile instead
// of FileUtils::getDataFromFile.
bool Image::initWithImageFileThreadSafe(const std::string& fullpath)
{
    _filePath = fullpath;
    Data data = readWholeFile(fullpath);
    if (data.isNull())
    {
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize());
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen)
{
    if (data == nullptr || dataLen < 1)
    {
        return false;
    }

    // The cast only lets one variable stand for both cases. Whether it still equals data decides
    // later who owns the buffer: the caller's bytes are not freed here, an inflated copy is.
    unsigned char* unpackedData = const_cast<unsigned char*>(data);
    ssize_t unpackedLen = dataLen;
    if (ZipUtils::isCCZBuffer(data, dataLen))
    {
        // Cleared first, so that an inflate that produces nothing is seen as null below instead of
        // as the packed input.
        unpackedData = nullptr;
        unpackedLen = ZipUtils::inflateCCZBuffer(data, dataLen, &unpackedData);
    }
    else if (ZipUtils::isGZipBuffer(data, dataLen))
    {
        unpackedData = nullptr;
        unpackedLen = ZipUtils::inflateMemory(const_cast<unsigned char*>(data), dataLen, &unpackedData);
    }
    // Either sign of failure is enough. An inflater may have allocated a buffer and still report
    // no length, so that buffer is released before giving up.
    if (unpackedData == nullptr || unpackedLen <= 0)
    {
        if (unpackedData != data)
        {
            std::free(unpackedData);
        }
        return false;
    }

    bool ok = false;
    // Stored before decoding, so the detected type remains set even when the decoder then fails.
    _fileType = detectFormat(unpackedData, unpackedLen);
    switch (_fileType)
    {
    case Format::PNG: ok = initWithPngData(unpackedData, unpackedLen); break;
    case Format::JPG: ok = initWithJpgData(unpackedData, unpackedLen); break;
    case Format::TIFF: ok = initWithTiffData(unpackedData, unpackedLen); break;
    case Format::WEBP: ok = initWithWebpData(unpackedData, unpackedLen); break;
    case Format::PVR: ok = initWithPVRData(unpackedData, unpackedLen); break;
    case Format::ETC: ok = initWithETCData(unpackedData, unpackedLen); break;
    case Format::S3TC: ok = initWithS3TCData(unpackedData, unpackedLen); break;
    case Format::ATITC: ok = initWithATITCData(unpackedData, unpackedLen); break;
    default:
    {
        // TGA has no signature: whatever matches nothing else may be one.
        tImageTGA* tga = tgaLoadBuffer(unpackedData, unpackedLen);
        ok = tga != nullptr && tga->status == TGA_OK && initWithTGAData(tga);
        tgaDestroy(tga);
        break;
    }
    }

    if (unpackedData != data)
    {
        std::free(unpackedData);
    }
    return ok;
}

// Takes tightly packed RGBA8888 pixels and copies them; the bits per component are ignored. A 2 x
// 2 image needs 16 bytes: with 15 it is refused, and bytes beyond 16 are left out.
bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                            int /*bitsPerComponent*/, bool preMulti)
{
    const ssize_t length = pixelBufferSize(width, height, 4);
    // The caller's length is checked too: copying more than it holds would read past its buffer.
    if (data == nullptr || length < 0 || dataLen < length)
    {
        return false;
    }
    auto buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    if (buffer == nullptr)
    {
        return false;
    }
    std::memcpy(buffer, data, static_cast<size_t>(length));

    // The old pixels go only after the copy has succeeded. A failed call thus leaves the previous
    // image untouched, and data may even point into the current buffer.
    std::free(_data);
    _data = buffer;
    _dataLen = length;
    _width = width;
    _height = height;
    _renderFormat = PixelFormat::RGBA8888;
    _hasPremultipliedAlpha = preMulti;
    return true;
}

// Multiplies each colour by its pixel's alpha, in place. The flag is not consulted, so a second
// call on the same pixels would darken them again.
void Image::premultipliedAlpha()
{
    // Only RGBA8888 data has four bytes per pixel to walk; anything else would be overrun.
    if (_renderFormat != PixelFormat::RGBA8888 || _data == nullptr)
    {
        return;
    }
    // Bounded by the buffer as well as by the size. An invalid size gives -1, and the loop does
    // not run.
    const ssize_t pixels = std::min(pixelBufferSize(_width, _height, 1), _dataLen / 4);
    for (ssize_t i = 0; i < pixels; ++i)
    {
        unsigned char* pixel = _data + i * 4;
        // Adding 1 lets a shift replace a division by 255 and keeps the ends exact: alpha 255
        // gives k = 256, which leaves the colour as it is, and alpha 0 gives k = 1, which turns
        // even 255 into 0. A colour of 200 at alpha 128 becomes 200 * 129 >> 8 = 100.
        const unsigned int k = pixel[3] + 1u;
        pixel[0] = static_cast<unsigned char>((pixel[0] * k) >> 8);
        pixel[1] = static_cast<unsigned char>((pixel[1] * k) >> 8);
        pixel[2] = static_cast<unsigned char>((pixel[2] * k) >> 8);
    }
    _hasPremultipliedAlpha = true;
}

// ---------------------------------------------------------------------------
// Format detection
// ---------------------------------------------------------------------------

namespace {

// The length is tested before memcmp runs, so a short buffer is simply no match. Three bytes at
// offset 1 need at least four bytes of data.
bool bytesAt(const unsigned char* data, ssize_t dataLen, ssize_t offset, const char* bytes, ssize_t count)
{
    return data != nullptr && dataLen >= offset + count && std::memcmp(data + offset, bytes, count) == 0;
}

// Needs two readable bytes: 0x01 0x40 gives 320.
unsigned int bigEndian16(const unsigned char* p)
{
    return (static_cast<unsigned int>(p[0]) << 8) | p[1];
}

} // namespace

bool Image::isPng(const unsigned char* data, ssize_t dataLen) const
{
    // An array rather than a string, so it holds exactly the eight bytes compared. memcmp compares
    // them as unsigned, so 0x89 matches whether or not char is signed.
    static const char signature[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    return dataLen >= 9 && bytesAt(data, dataLen, 0, signature, 8);
}

// Only the two-byte start marker is compared. Other data that begins this way goes to libjpeg,
// which refuses it through the error exit.
bool Image::isJpg(const unsigned char* data, ssize_t dataLen) const
{
    return dataLen >= 5 && bytesAt(data, dataLen, 0, "\xFF\xD8", 2);
}

bool Image::isTiff(const unsigned char* data, ssize_t dataLen) const
{
    // The two byte orders, little-endian II and big-endian MM, each followed by 42. Both marks
    // contain a zero byte, so their length is passed instead of being measured.
    return dataLen >= 5 && (bytesAt(data, dataLen, 0, "II\x2A\x00", 4) || bytesAt(data, dataLen, 0, "MM\x00\x2A", 4));
}

bool Image::isWebp(const unsigned char* data, ssize_t dataLen) const
{
    // Bytes 4 to 7 hold the RIFF chunk size, which varies from file to file and is therefore
    // skipped.
    return dataLen >= 13 && bytesAt(data, dataLen, 0, "RIFF", 4) && bytesAt(data, dataLen, 8, "WEBP", 4);
}

bool Image::isPvr(const unsigned char* data, ssize_t dataLen) const
{
    // Two header layouts: the older one has its tag at byte 44, version 3 starts with its mark.
    // The 52 bytes cover either header.
    return dataLen >= 52 && (bytesAt(data, dataLen, 44, "PVR!", 4) || bytesAt(data, dataLen, 0, "PVR\x03", 4));
}

bool Image::isEtc(const unsigned char* data, ssize_t dataLen) const
{
    // PKM header: "PKM 10", format 0, then padded and real width and height,
    // all big-endian; the padding rounds up to whole 4 x 4 blocks.
    if (dataLen < 16 || !bytesAt(data, dataLen, 0, "PKM 10", 6) || bigEndian16(data + 6) != 0)
    {
        return false;
    }
    const unsigned int paddedWidth = bigEndian16(data + 8);
    const unsigned int paddedHeight = bigEndian16(data + 10);
    const unsigned int width = bigEndian16(data + 12);
    const unsigned int height = bigEndian16(data + 14);
    // A range test, not a test for a multiple of 4. A real width of 130 accepts a padded 132,
    // since 132 <= 133, and refuses 134.
    return paddedWidth >= width && paddedWidth <= width + 3 && paddedHeight >= height && paddedHeight <= height + 3;
}

bool Image::isS3TC(const unsigned char* data, ssize_t dataLen) const
{
    return bytesAt(data, dataLen, 0, "DDS", 3);
}

// Matches the mark of a KTX container from its second byte on, whatever compression the file
// holds.
bool Image::isATITC(const unsigned char* data, ssize_t dataLen) const
{
    return dataLen >= 4 && bytesAt(data, dataLen, 1, "KTX", 3);
}

// The first match wins. One PVR layout is recognised by byte 44 alone, so data that begins with
// one of the four earlier signatures is not taken for PVR. UNKNOWN makes initWithImageData try
// TGA.
Image::Format Image::detectFormat(const unsigned char* data, ssize_t dataLen) const
{
    if (isPng(data, dataLen)) return Format::PNG;
    if (isJpg(data, dataLen)) return Format::JPG;
    if (isTiff(data, dataLen)) return Format::TIFF;
    if (isWebp(data, dataLen)) return Format::WEBP;
    if (isPvr(data, dataLen)) return Format::PVR;
    if (isEtc(data, dataLen)) return Format::ETC;
    if (isS3TC(data, dataLen)) return Format::S3TC;
    if (isATITC(data, dataLen)) return Format::ATITC;
    return Format::UNKNOWN;
}

// ---------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------

namespace {

// A read position over bytes the caller owns. The offset never passes size, so size - offset in
// the reader cannot wrap.
struct PngSource
{
    const unsigned char* data;
    size_t size;
    size_t offset;
};

// libpng expects exactly length bytes or an error. png_error does not return: it jumps to the
// setjmp in initWithPngData, so the copy below runs only when the bytes are there.
void pngReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset)
    {
        png_error(png, "pngReaderCallback failed");
    }
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

// Expands everything to 8-bit samples: palettes to RGB, transparency chunks
// to an alpha channel, low-depth grey to whole bytes, 16-bit down to 8.
void requestEightBitSamples(png_structp png, png_infop info)
{
    // The file's own type and depth, read before any transformation is asked for, since these
    // decide which ones are needed.
    const png_byte colorType = png_get_color_type(png, info);
    const png_byte bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
    {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS))
    {
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16)
    {
        // Keeps the high byte of each sample: 0x1234 becomes 0x12.
        png_set_strip_16(png);
    }
    if (bitDepth < 8)
    {
        png_set_packing(png);
    }
    png_set_interlace_handling(png);
    // Must come after all the requests above. It rewrites info to describe the output, so the row
    // size and colour type read later are those of the expanded pixels.
    png_read_update_info(png, info);
}

// Expects the colour type after requestEightBitSamples. Palettes have become RGB or RGBA by then,
// so they need no case, and NONE makes the decoder refuse the picture.
PixelFormat pngRenderFormat(png_byte colorType)
{
    switch (colorType)
    {
    case PNG_COLOR_TYPE_GRAY: return PixelFormat::I8;
    case PNG_COLOR_TYPE_RGB: return PixelFormat::RGB888;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return PixelFormat::AI88;
    case PNG_COLOR_TYPE_RGB_ALPHA: return PixelFormat::RGBA8888;
    default: return PixelFormat::NONE;
    }
}

} // namespace

bool Image::initWithPngData(const unsigned char* data, ssize_t dataLen)
{
    if (data == nullptr || dataLen < 8 || png_sig_cmp(data, 0, 8) != 0)
    {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
    {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }

    // Starts at offset 0: the signature test above consumed nothing, and libpng reads the
    // signature again itself.
    PngSource source = {data, static_cast<size_t>(dataLen), 0};
    // Volatile because it is assigned after setjmp and read after the jump back; an ordinary local
    // would have an indeterminate value there and could not be freed.
    png_bytep* volatile rows = nullptr;
    // libpng reports its errors by jumping back here; only plain data lives in this frame.
    if (setjmp(png_jmpbuf(png)))
    {
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        discardData();
        return false;
    }

    png_set_read_fn(png, &source, pngReadFromMemory);
    png_read_info(png, info);
    // Runs before the old pixels are touched, so an oversized file leaves the previous image as it
    // was.
    if (!imageSizeIsAccepted("PNG", _filePath, dataLen, png_get_image_width(png, info),
                             png_get_image_height(png, info)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    requestEightBitSamples(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Taken after the transformations, so it counts output bytes. An RGBA picture of 100 x 50 has
    // rows of 400 bytes and a buffer of 20000.
    const size_t rowBytes = png_get_rowbytes(png, info);
    const PixelFormat format = pngRenderFormat(png_get_color_type(png, info));
    const ssize_t length = pixelBufferSize(static_cast<int64_t>(rowBytes), height, 1);
    if (format == PixelFormat::NONE || length < 0 || width > static_cast<png_uint_32>(INT32_MAX) ||
        height > static_cast<png_uint_32>(INT32_MAX))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    std::free(_data);
    _data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (_data == nullptr || rows == nullptr)
    {
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        discardData();
        return false;
    }
    _dataLen = length;
    for (png_uint_32 y = 0; y < height; ++y)
    {
        // Rows lie back to back with no padding, the layout that premultipliedAlpha and the savers
        // walk.
        rows[y] = _data + y * rowBytes;
    }
    png_read_image(png, rows);

    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);

    // Size and format must be set before premultipliedAlpha, which takes its pixel count from them
    // and returns at once for any format but RGBA8888.
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = format;
    if (format == PixelFormat::RGBA8888)
    {
        premultipliedAlpha();
    }
    else
    {
        // AI88 pictures come here too: they have alpha, but premultipliedAlpha walks four-byte
        // pixels only, so their grey values stay as the file has them.
        _hasPremultipliedAlpha = false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------

namespace {

// Turns libjpeg's fatal errors into a jump back to the caller and keeps its
// messages off the console; the library's default would print and exit().
struct JpegErrorManager
{
    // Must stay the first member: libjpeg knows only this part, and jpegErrorExit casts its
    // address back to the whole struct to reach the jump buffer.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires that this does not return. The jump buffer must have been filled by setjmp in a
// frame that is still running.
void jpegErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

void jpegOutputMessage(j_common_ptr)
{
}

// Install the result as err before the codec struct is created, because creation can already
// report an error. The manager must outlive that struct.
jpeg_error_mgr* installJpegErrorManager(JpegErrorManager* manager)
{
    jpeg_error_mgr* base = jpeg_std_error(&manager->base);
    base->error_exit = jpegErrorExit;
    base->output_message = jpegOutputMessage;
    return base;
}

} // namespace

bool Image::initWithJpgData(const unsigned char* data, ssize_t dataLen)
{
    if (data == nullptr || dataLen < 1)
    {
        return false;
    }
    jpeg_decompress_struct decompressor;
    JpegErrorManager errorManager;
    decompressor.err = installJpegErrorManager(&errorManager);
    if (setjmp(errorManager.jump))
    {
        jpeg_destroy_decompress(&decompressor);
        discardData();
        return false;
    }

    jpeg_create_decompress(&decompressor);
    jpeg_mem_src(&decompressor, data, static_cast<unsigned long>(dataLen));
    jpeg_read_header(&decompressor, TRUE);
    // Decompression itself allocates by the width, so the header is checked first.
    if (!imageSizeIsAccepted("JPEG", _filePath, dataLen, decompressor.image_width, decompressor.image_height))
    {
        jpeg_destroy_decompress(&decompressor);
        return false;
    }

    // Grey pictures keep one byte per pixel; all others are requested as RGB. A colour space
    // libjpeg cannot convert to RGB ends in the error exit.
    PixelFormat format = PixelFormat::RGB888;
    if (decompressor.jpeg_color_space == JCS_GRAYSCALE)
    {
        decompressor.out_color_space = JCS_GRAYSCALE;
        format = PixelFormat::I8;
    }
    else
    {
        decompressor.out_color_space = JCS_RGB;
    }

    // The output size and component count used below are settled by this call, so the buffer is
    // sized after it.
    jpeg_start_decompress(&decompressor);
    const ssize_t rowBytes =
        pixelBufferSize(decompressor.output_width, 1, decompressor.output_components);
    const ssize_t length =
        pixelBufferSize(decompressor.output_width, decompressor.output_height, decompressor.output_components);
    std::free(_data);
    _data = length > 0 ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length))) : nullptr;
    if (_data == nullptr)
    {
        jpeg_destroy_decompress(&decompressor);
        discardData();
        return false;
    }
    _dataLen = length;

    while (decompressor.output_scanline < decompressor.output_height)
    {
        // libjpeg advances output_scanline as it delivers rows. With 640 RGB pixels a row takes
        // 1920 bytes, so scanline 2 starts at byte 3840.
        JSAMPROW row = _data + static_cast<ssize_t>(decompressor.output_scanline) * rowBytes;
        jpeg_read_scanlines(&decompressor, &row, 1);
    }

    _width = static_cast<int>(decompressor.output_width);
    _height = static_cast<int>(decompressor.output_height);
    _renderFormat = format;
    _hasPremultipliedAlpha = false;
    jpeg_destroy_decompress(&decompressor);
    return true;
}

// ---------------------------------------------------------------------------
// TIFF
// ---------------------------------------------------------------------------

namespace {

// The bytes libtiff reads through the callbacks below, which get this struct as their handle. The
// data is borrowed, and the offset stays within size.
struct TiffSource
{
    const unsigned char* data;
    toff_t size;
    toff_t offset;
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto source = static_cast<TiffSource*>(handle);
    // All or nothing: a request that runs past the end gives 0 and leaves the offset where it was,
    // not a partial read.
    if (size < 0 || static_cast<toff_t>(size) > source->size - source->offset)
    {
        return 0;
    }
    std::memcpy(buffer, source->data + source->offset, static_cast<size_t>(size));
    source->offset += static_cast<toff_t>(size);
    return size;
}

// The handle is opened for reading, so there is nothing to write, but libtiff insists on having
// the callback.
tmsize_t tiffWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto source = static_cast<TiffSource*>(handle);
    // Negative offsets arrive as large unsigned values; the sum wraps to the intended target.
    toff_t target;
    switch (whence)
    {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = source->offset + offset; break;
    case SEEK_END: target = source->size + offset; break;
    default: return static_cast<toff_t>(-1);
    }
    // One comparison catches both ends, because a target before the start wraps to a huge value.
    // With 100 bytes, SEEK_END and -10 lands on 90, while 100 itself is refused. The offset does
    // not move on refusal.
    if (target >= source->size)
    {
        return static_cast<toff_t>(-1);
    }
    source->offset = target;
    return target;
}

// The bytes belong to the caller, so closing the handle has nothing to release.
int tiffClose(thandle_t)
{
    return 0;
}

toff_t tiffSize(thandle_t handle)
{
    return static_cast<TiffSource*>(handle)->size;
}

// Answering 0 tells libtiff that the file cannot be mapped, which sends its reads through
// tiffRead.
int tiffMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t)
{
}

// The most bytes one strip or tile of a TIFF may take while libtiff reads
// it as RGBA. A few header bytes can claim gigabytes for a strip through its
// samples, bits or rows, whatever the image's width and height.
constexpr int64_t MAX_TIFF_BLOCK_BYTES = int64_t(256) << 20;
// More samples than this make no picture the RGBA reader can show.
constexpr uint32_t MAX_TIFF_SAMPLES_PER_PIXEL = 16;

// The sample widths libtiff's RGBA reader takes.
bool isReadableSampleWidth(uint32_t bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

// Bytes libtiff holds for one strip or tile while it reads the image as
// RGBA: the block's rows of samples, or, when each sample has a plane of its
// own, room for three or four planes of them. -1 when the block is empty or
// its size does not fit.
ssize_t tiffBlockBytes(TIFF* tiff, int64_t width, int64_t height, int64_t samples, int64_t bits)
{
    // Samples and bits must already have passed the checks in tiffLayoutIsAccepted; with at most
    // 16 of each, the products below fit 64 bits.
    uint16_t planarConfig = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    const bool separate = planarConfig == PLANARCONFIG_SEPARATE;
    int64_t blockWidth = width;
    int64_t blockRows = 0;
    if (TIFFIsTiled(tiff))
    {
        uint32_t tileWidth = 0;
        uint32_t tileLength = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        blockWidth = tileWidth;
        blockRows = tileLength;
    }
    else
    {
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // When the tag is absent its default is the largest 32-bit value, meaning one strip for
        // the whole image, so the row count is capped by the height.
        blockRows = std::min<int64_t>(rowsPerStrip, height);
    }
    // Adding 7 rounds up to whole bytes: 10 one-bit pixels take 2 bytes. With separate planes a
    // row holds one sample per pixel, and the planes are counted in the next line.
    const int64_t rowBytes = (blockWidth * (separate ? 1 : samples) * bits + 7) / 8;
    // 1000 pixels of three 8-bit samples over 100 rows make 300000 bytes, interleaved or not. Four
    // separate planes make 400000, and even one separate sample counts as three planes. A tile or
    // strip side of 0 gives -1.
    return pixelBufferSize(rowBytes, blockRows, separate ? (samples > 3 ? 4 : 3) : 1);
}

// Checks what the RGBA reader would allocate before it runs; logs one line
// when it refuses.
bool tiffLayoutIsAccepted(TIFF* tiff, const std::string& path, ssize_t dataLen, int64_t width, int64_t height)
{
    const char* name = path.empty() ? "data" : path.c_str();
    // Sixteen bits wide on purpose: TIFFGetField writes through untyped arguments, so each
    // variable must have exactly the type of its tag.
    uint16_t samples = 1;
    uint16_t bits = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    // Comes before the block size is worked out, which relies on these ranges.
    if (samples < 1 || samples > MAX_TIFF_SAMPLES_PER_PIXEL || !isReadableSampleWidth(bits))
    {
        log("Image: TIFF %s of %lld bytes has %u samples per pixel of %u bits; it may have 1 to %u samples of 1, "
            "2, 4, 8 or 16 bits",
            name, static_cast<long long>(dataLen), static_cast<unsigned>(samples), static_cast<unsigned>(bits),
            static_cast<unsigned>(MAX_TIFF_SAMPLES_PER_PIXEL));
        return false;
    }
    const ssize_t blockBytes = tiffBlockBytes(tiff, width, height, samples, bits);
    const char* block = TIFFIsTiled(tiff) ? "tile" : "strip";
    if (blockBytes < 0)
    {
        log("Image: TIFF %s of %lld bytes has a %s that is empty or too large to count", name,
            static_cast<long long>(dataLen), block);
        return false;
    }
    if (blockBytes > MAX_TIFF_BLOCK_BYTES)
    {
        log("Image: TIFF %s of %lld bytes needs %lld bytes for one %s, more than %lld", name,
            static_cast<long long>(dataLen), static_cast<long long>(blockBytes), block,
            static_cast<long long>(MAX_TIFF_BLOCK_BYTES));
        return false;
    }
    return true;
}

// Swallows libtiff's messages for this handle only; returning 1 stops them
// reaching the process-wide handlers.
int tiffQuietHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Opens a read-only handle over source, which must stay alive until TIFFClose because the
// callbacks keep using it. Null when libtiff refuses the data.
TIFF* openTiffFromMemory(TiffSource* source)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
    {
        return nullptr;
    }
    // libtiff's own bound on what it allocates at once, for whatever the
    // check before reading does not see.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MAX_TIFF_BLOCK_BYTES);
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuietHandler, nullptr);
    TIFF* tiff = TIFFClientOpenExt("file.tif", "r", source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                   tiffMap, tiffUnmap, options);
    // The settings are taken over when the handle opens, so the options can go whether or not that
    // succeeded.
    TIFFOpenOptionsFree(options);
    return tiff;
}

} // namespace

bool Image::initWithTiffData(const unsigned char* data, ssize_t dataLen)
{
    if (data == nullptr || dataLen < 1)
    {
        return false;
    }
    TiffSource source = {data, static_cast<toff_t>(dataLen), 0};
    TIFF* tiff = openTiffFromMemory(&source);
    if (tiff == nullptr)
    {
        return false;
    }

    // Starting from 0 means that a missing size tag ends in the -1 of pixelBufferSize.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    const ssize_t length = pixelBufferSize(width, height, 4);
    // All three checks come before the raster and the pixel buffer are allocated, and a refusal
    // keeps the previous image.
    if (length < 0 || !imageSizeIsAccepted("TIFF", _filePath, dataLen, width, height) ||
        !tiffLayoutIsAccepted(tiff, _filePath, dataLen, width, height))
    {
        TIFFClose(tiff);
        return false;
    }

    const size_t pixels = static_cast<size_t>(length) / 4;
    auto raster = static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(pixels * sizeof(uint32_t))));
    std::free(_data);
    _data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    // The top-left orientation puts the first row at the top, as the other decoders do; libtiff's
    // plain RGBA call would start at the bottom. The final 0 lets libtiff carry on past a decoding
    // error instead of stopping at the first.
    const bool read = raster != nullptr && _data != nullptr &&
                      TIFFReadRGBAImageOriented(tiff, width, height, raster, ORIENTATION_TOPLEFT, 0) != 0;
    if (read)
    {
        for (size_t i = 0; i < pixels; ++i)
        {
            const uint32_t pixel = raster[i];
            // libtiff packs a pixel into one 32-bit integer. Taking the channels out one by one
            // gives R, G, B, A in memory whatever the machine's byte order.
            _data[i * 4 + 0] = static_cast<unsigned char>(TIFFGetR(pixel));
            _data[i * 4 + 1] = static_cast<unsigned char>(TIFFGetG(pixel));
            _data[i * 4 + 2] = static_cast<unsigned char>(TIFFGetB(pixel));
            _data[i * 4 + 3] = static_cast<unsigned char>(TIFFGetA(pixel));
        }
        _dataLen = length;
        _width = static_cast<int>(width);
        _height = static_cast<int>(height);
        _renderFormat = PixelFormat::RGBA8888;
        // libtiff delivers associated (premultiplied) colours.
        _hasPremultipliedAlpha = true;
    }
    else
    {
        discardData();
    }
    if (raster != nullptr)
    {
        _TIFFfree(raster);
    }
    TIFFClose(tiff);
    return read;
}

// ---------------------------------------------------------------------------
// WebP
// ---------------------------------------------------------------------------

bool Image::initWithWebpData(const unsigned char* data, ssize_t dataLen)
{
    if (data == nullptr || dataLen < 1)
    {
        return false;
    }
    WebPDecoderConfig config;
    // Reads only the header, so a bad or oversized picture is refused before the old pixels are
    // freed.
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(data, static_cast<size_t>(dataLen), &config.input) != VP8_STATUS_OK ||
        config.input.width <= 0 || config.input.height <= 0 ||
        !imageSizeIsAccepted("WebP", _filePath, dataLen, config.input.width, config.input.height))
    {
        return false;
    }

    const bool alpha = config.input.has_alpha != 0;
    const int bytesPerPixel = alpha ? 4 : 3;
    const ssize_t length = pixelBufferSize(config.input.width, config.input.height, bytesPerPixel);
    std::free(_data);
    _data = length > 0 ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length))) : nullptr;
    if (_data == nullptr)
    {
        discardData();
        return false;
    }

    // rgbA with a capital A is libwebp's premultiplied layout, and the flag set at the end depends
    // on it.
    config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
    // libwebp decodes straight into _data and does not own it, so WebPFreeDecBuffer leaves the
    // pixels alone and discardData has to free them on failure.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = _data;
    // No padding between rows: 100 pixels without alpha give a stride of 300.
    config.output.u.RGBA.stride = bytesPerPixel * config.input.width;
    config.output.u.RGBA.size = static_cast<size_t>(length);
    if (WebPDecode(data, static_cast<size_t>(dataLen), &config) != VP8_STATUS_OK)
    {
        WebPFreeDecBuffer(&config.output);
        discardData();
        return false;
    }
    WebPFreeDecBuffer(&config.output);

    _dataLen = length;
    _width = config.input.width;
    _height = config.input.height;
    _renderFormat = alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    _hasPremultipliedAlpha = alpha;
    return true;
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

namespace {

// Opening in this mode empties an existing file at once, before anything is encoded.
FILE* openForWriting(const std::string& path)
{
    return std::fopen(FileUtils::getInstance()->getSuitableFOpen(path).c_str(), "wb");
}

// A copy of RGBA pixels without their alpha bytes, or null when memory is short.
unsigned char* dropAlpha(const unsigned char* rgba, ssize_t pixels)
{
    // Asks for at least one byte, because malloc(0) may return null, which would look like a lack
    // of memory.
    auto rgb = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(pixels > 0 ? pixels * 3 : 1)));
    if (rgb == nullptr)
    {
        return nullptr;
    }
    for (ssize_t i = 0; i < pixels; ++i)
    {
        // Pixel 2 moves from bytes 8 to 10 of the source to bytes 6 to 8 of the copy.
        rgb[i * 3 + 0] = rgba[i * 4 + 0];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
    return rgb;
}

} // namespace

// isToRGB matters for PNG only, since a JPEG is written without alpha anyway. Colours go out as
// they are held, so premultiplied pixels stay premultiplied in the file. With an unhandled
// extension no file is created.
bool Image::saveToFile(const std::string& filename, bool isToRGB)
{
    if (_renderFormat != PixelFormat::RGBA8888 && _renderFormat != PixelFormat::RGB888)
    {
        return false;
    }
    // Writers read width x height whole pixels; an image without them has nothing to save.
    const ssize_t needed = pixelBufferSize(_width, _height, _renderFormat == PixelFormat::RGBA8888 ? 4 : 3);
    if (_data == nullptr || needed < 0 || _dataLen < needed)
    {
        return false;
    }
    const std::string extension = FileUtils::getInstance()->getFileExtension(filename);
    if (extension == ".png")
    {
        return saveImageToPNG(filename, isToRGB);
    }
    if (extension == ".jpg")
    {
        return saveImageToJPG(filename);
    }
    return false;
}

// Relies on saveToFile having checked that _data holds width x height whole pixels; it does not
// check again.
bool Image::saveImageToPNG(const std::string& filePath, bool isToRGB)
{
    FILE* file = openForWriting(filePath);
    if (file == nullptr)
    {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
    {
        std::fclose(file);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return false;
    }

    // Both are assigned after setjmp and freed after a jump back, hence volatile, as in
    // initWithPngData.
    png_bytep* volatile rows = nullptr;
    unsigned char* volatile rgb = nullptr;
    if (setjmp(png_jmpbuf(png)))
    {
        std::fclose(file);
        png_destroy_write_struct(&png, &info);
        std::free(rows);
        std::free(rgb);
        return false;
    }

    png_init_io(png, file);
    // The same condition picks the stride below. The two must agree, or libpng would read rows of
    // a different width than they have.
    const bool writeAlpha = hasAlpha() && !isToRGB;
    png_set_IHDR(png, info, static_cast<png_uint_32>(_width), static_cast<png_uint_32>(_height), 8,
                 writeAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_packing(png);

    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(_height)));
    const unsigned char* source = _data;
    size_t stride = static_cast<size_t>(_width) * 3;
    if (hasAlpha() && !isToRGB)
    {
        stride = static_cast<size_t>(_width) * 4;
    }
    else if (hasAlpha())
    {
        rgb = dropAlpha(_data, static_cast<ssize_t>(_width) * _height);
        source = rgb;
    }
    // source is null here when dropAlpha ran out of memory; rgb and rows may then be freed as
    // null.
    if (rows == nullptr || source == nullptr)
    {
        png_destroy_write_struct(&png, &info);
        std::free(rows);
        std::free(rgb);
        std::fclose(file);
        return false;
    }
    for (int y = 0; y < _height; ++y)
    {
        rows[y] = const_cast<png_bytep>(source + static_cast<size_t>(y) * stride);
    }
    png_write_image(png, rows);
    png_write_end(png, info);

    png_destroy_write_struct(&png, &info);
    std::free(rows);
    std::free(rgb);
    // Buffered bytes may reach the disk only now, so a failing close means the file is incomplete
    // and the save reports false.
    return std::fclose(file) == 0;
}

bool Image::saveImageToJPG(const std::string& filePath)
{
    FILE* file = openForWriting(filePath);
    if (file == nullptr)
    {
        return false;
    }
    // Settled before setjmp and not changed afterwards, so unlike the PNG writer's pointers it
    // keeps its value across the jump without being volatile.
    unsigned char* rgb = nullptr;
    const unsigned char* source = _data;
    if (hasAlpha())
    {
        rgb = dropAlpha(_data, static_cast<ssize_t>(_width) * _height);
        if (rgb == nullptr)
        {
            std::fclose(file);
            return false;
        }
        source = rgb;
    }

    jpeg_compress_struct compressor;
    JpegErrorManager errorManager;
    compressor.err = installJpegErrorManager(&errorManager);
    if (setjmp(errorManager.jump))
    {
        jpeg_destroy_compress(&compressor);
        std::fclose(file);
        std::free(rgb);
        return false;
    }

    jpeg_create_compress(&compressor);
    jpeg_stdio_dest(&compressor, file);
    compressor.image_width = static_cast<JDIMENSION>(_width);
    compressor.image_height = static_cast<JDIMENSION>(_height);
    // The input's size, component count and colour space have to be set before jpeg_set_defaults,
    // which picks the file's colour space from them.
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    // TRUE limits the quantisation tables to 8-bit values, so the file stays readable for baseline
    // decoders.
    jpeg_set_quality(&compressor, 90, TRUE);
    jpeg_start_compress(&compressor, TRUE);

    const size_t stride = static_cast<size_t>(_width) * 3;
    while (compressor.next_scanline < compressor.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(source + compressor.next_scanline * stride);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    // Writes out what the compressor still holds, so it has to run before the struct is destroyed
    // and the file closed.
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::free(rgb);
    return std::fclose(file) == 0;
}

} // namespace kiln
