/*
 * Owns one GL texture and fills it from raw bytes, mipmap chains, decoded images or rendered text.
 * The image and text paths first bring their pixels to a format of the table, converting on the
 * CPU where a converter exists, and then join the raw data in uploadMipmaps, which checks sizes,
 * replaces the GL object and records its properties. Converters pair a reader and a writer through
 * an 8-bit RGBA intermediate and hand back either a new buffer or the caller's own pointer. A
 * _name of 0 means that no GL texture exists. Changes to texels or sampling ask the director for a
 * redraw.
 */
#include "renderer/Texture2D.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "platform/Device.h"
#include "platform/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kiln {

typedef Texture2D::PixelFormat PixelFormat;

// ---------------------------------------------------------------------------
// Pixel-format table, names and the default alpha format
// ---------------------------------------------------------------------------

namespace {

// Compressed rows have no client format or type.
const uint32_t NO_GL_ENUM = 0xFFFFFFFFu;

// Shared by all textures. It is read at the moment an image without an explicit format or a text
// is turned into a texture, so a change affects later textures and not existing ones.
PixelFormat g_defaultAlphaPixelFormat = PixelFormat::AUTO;

// Each row gives, in order, the internal format, the client format, the client type, the bits per
// pixel, whether the data is compressed, and whether the format counts as having alpha.
typedef Texture2D::PixelFormatInfoMap::value_type PixelFormatInfoRow;

// Desktop GL refuses GL_BGRA as an internal format, so BGRA data is stored as
// RGBA and only the client format says the bytes come in B, G, R, A order.
const PixelFormatInfoRow g_pixelFormatInfoRows[] = {
    PixelFormatInfoRow(PixelFormat::BGRA8888,
                       Texture2D::PixelFormatInfo(GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 32, false, true)),
    PixelFormatInfoRow(PixelFormat::RGBA8888,
                       Texture2D::PixelFormatInfo(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true)),
    PixelFormatInfoRow(PixelFormat::RGBA4444,
                       Texture2D::PixelFormatInfo(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true)),
    PixelFormatInfoRow(PixelFormat::RGB5A1,
                       Texture2D::PixelFormatInfo(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true)),
    PixelFormatInfoRow(PixelFormat::RGB565,
                       Texture2D::PixelFormatInfo(GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false)),
    PixelFormatInfoRow(PixelFormat::RGB888,
                       Texture2D::PixelFormatInfo(GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false)),
    PixelFormatInfoRow(PixelFormat::A8,
                       Texture2D::PixelFormatInfo(GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false)),
    PixelFormatInfoRow(PixelFormat::I8,
                       Texture2D::PixelFormatInfo(GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false)),
    PixelFormatInfoRow(PixelFormat::AI88,
                       Texture2D::PixelFormatInfo(GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16,
                                                  false, true)),
    PixelFormatInfoRow(PixelFormat::S3TC_DXT1,
                       Texture2D::PixelFormatInfo(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, NO_GL_ENUM, NO_GL_ENUM, 4,
                                                  true, false)),
    PixelFormatInfoRow(PixelFormat::S3TC_DXT3,
                       Texture2D::PixelFormatInfo(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, NO_GL_ENUM, NO_GL_ENUM, 8,
                                                  true, false)),
    PixelFormatInfoRow(PixelFormat::S3TC_DXT5,
                       Texture2D::PixelFormatInfo(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, NO_GL_ENUM, NO_GL_ENUM, 8,
                                                  true, false)),
};

} // namespace

// This has to stay below g_pixelFormatInfoRows: objects of one source file are initialised in the
// order of their definition, so the rows exist by the time they are copied.
const Texture2D::PixelFormatInfoMap Texture2D::_pixelFormatInfoTables(
    std::begin(g_pixelFormatInfoRows), std::end(g_pixelFormatInfoRows));

const Texture2D::PixelFormatInfoMap& Texture2D::getPixelFormatInfoMap()
{
    return _pixelFormatInfoTables;
}

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format)
{
    g_defaultAlphaPixelFormat = format;
}

PixelFormat Texture2D::getDefaultAlphaPixelFormat()
{
    return g_defaultAlphaPixelFormat;
}

unsigned int Texture2D::getBitsPerPixelForFormat(PixelFormat format) const
{
    // These two name no concrete layout, so they give 0 without the log line that an unlisted
    // format gets.
    if (format == PixelFormat::NONE || format == PixelFormat::AUTO)
    {
        return 0;
    }
    auto row = _pixelFormatInfoTables.find(format);
    if (row == _pixelFormatInfoTables.end())
    {
        // Decoders never hand such a format to a texture on this platform.
        log("Texture2D: pixel format %d has no entry in the format table", static_cast<int>(format));
        return 0;
    }
    return static_cast<unsigned int>(row->second.bpp);
}

unsigned int Texture2D::getBitsPerPixelForFormat() const
{
    return getBitsPerPixelForFormat(_pixelFormat);
}

const char* Texture2D::getStringForFormat() const
{
    switch (_pixelFormat)
    {
    case PixelFormat::RGBA8888: return "RGBA8888";
    case PixelFormat::RGB888: return "RGB888";
    case PixelFormat::RGB565: return "RGB565";
    case PixelFormat::A8: return "A8";
    case PixelFormat::I8: return "I8";
    case PixelFormat::AI88: return "AI88";
    case PixelFormat::RGBA4444: return "RGBA4444";
    case PixelFormat::RGB5A1: return "RGB5A1";
    case PixelFormat::PVRTC4: return "PVRTC4";
    case PixelFormat::PVRTC2: return "PVRTC2";
    // Formats without a case, such as BGRA8888 and the S3TC ones, give null, so a caller has to
    // check before printing the result.
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// CPU pixel conversion
// ---------------------------------------------------------------------------

namespace {

// One pixel as 8-bit channels; grey sources repeat the intensity in R, G, B.
struct Channels
{
    // The channels are held as unsigned int, so the shifts and weighted sums of the writers work
    // without overflow or sign trouble.
    unsigned int r;
    unsigned int g;
    unsigned int b;
    unsigned int a;
};

// Readers supply BYTES, the size of one source pixel, and read, which expands it to Channels.
// Sources without alpha report 255, fully opaque. convertPixels needs just these two members, so a
// new source format means one more such struct.
struct ReadI8
{
    static const int BYTES = 1;
    static Channels read(const unsigned char* p) { return {p[0], p[0], p[0], 255}; }
};

struct ReadAI88
{
    static const int BYTES = 2;
    static Channels read(const unsigned char* p) { return {p[0], p[0], p[0], p[1]}; }
};

struct ReadRGB888
{
    static const int BYTES = 3;
    static Channels read(const unsigned char* p) { return {p[0], p[1], p[2], 255}; }
};

struct ReadRGBA8888
{
    static const int BYTES = 4;
    static Channels read(const unsigned char* p) { return {p[0], p[1], p[2], p[3]}; }
};

// Rounded to nearest; an intensity source (R = G = B = I) gives I back.
unsigned char luminance(const Channels& c)
{
    // The weights sum to 1000 and the 500 rounds. Pure red gives (299 * 255 + 500) / 1000 = 76,
    // and white gives 255500 / 1000 = 255, so the cast cannot wrap.
    return static_cast<unsigned char>((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
}

// Writers supply Unit, the element type of the output, and write, which stores pixel number i. The
// index counts pixels, not bytes, so a writer with several units per pixel scales it itself.
struct WriteRGBA8888
{
    typedef unsigned char Unit;
    static void write(const Channels& c, Unit* out, ssize_t i)
    {
        out[i * 4 + 0] = static_cast<Unit>(c.r);
        out[i * 4 + 1] = static_cast<Unit>(c.g);
        out[i * 4 + 2] = static_cast<Unit>(c.b);
        out[i * 4 + 3] = static_cast<Unit>(c.a);
    }
};

struct WriteRGB888
{
    typedef unsigned char Unit;
    static void write(const Channels& c, Unit* out, ssize_t i)
    {
        out[i * 3 + 0] = static_cast<Unit>(c.r);
        out[i * 3 + 1] = static_cast<Unit>(c.g);
        out[i * 3 + 2] = static_cast<Unit>(c.b);
    }
};

// Keeps alpha alone; the colour is lost.
struct WriteA8
{
    typedef unsigned char Unit;
    static void write(const Channels& c, Unit* out, ssize_t i) { out[i] = static_cast<Unit>(c.a); }
};

struct WriteI8
{
    typedef unsigned char Unit;
    static void write(const Channels& c, Unit* out, ssize_t i) { out[i] = luminance(c); }
};

struct WriteAI88
{
    typedef unsigned char Unit;
    static void write(const Channels& c, Unit* out, ssize_t i)
    {
        out[i * 2 + 0] = luminance(c);
        out[i * 2 + 1] = static_cast<Unit>(c.a);
    }
};

// Packs red into the top five bits, green into the middle six and blue into the low five, dropping
// the low bits without rounding. For 200, 100, 50 the parts are 25, 25 and 6, which give 0xCB26.
struct WriteRGB565
{
    typedef unsigned short Unit;
    static void write(const Channels& c, Unit* out, ssize_t i)
    {
        out[i] = static_cast<Unit>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
    }
};

// Keeps the top four bits of each channel, red highest, the order GL_UNSIGNED_SHORT_4_4_4_4 reads.
// The bytes 0x12, 0x34, 0x56, 0x78 become 0x1357.
struct WriteRGBA4444
{
    typedef unsigned short Unit;
    static void write(const Channels& c, Unit* out, ssize_t i)
    {
        out[i] = static_cast<Unit>(((c.r >> 4) << 12) | ((c.g >> 4) << 8) | ((c.b >> 4) << 4) | (c.a >> 4));
    }
};

// Alpha shrinks to one bit, the top bit of the source: 127 becomes 0 and 128 becomes 1. Soft edges
// therefore turn hard in this format.
struct WriteRGB5A1
{
    typedef unsigned short Unit;
    static void write(const Channels& c, Unit* out, ssize_t i)
    {
        out[i] = static_cast<Unit>(((c.r >> 3) << 11) | ((c.g >> 3) << 6) | ((c.b >> 3) << 1) | (c.a >> 7));
    }
};

template <typename Reader, typename Writer>
void convertPixels(const unsigned char* data, ssize_t dataLen, typename Writer::Unit* outData)
{
    // A trailing partial pixel is ignored: 7 bytes of RGB888 are 2 pixels. allocateTarget divides
    // the same way, so the loop stays inside the buffer it made, and a length of 0 or less runs no
    // iteration.
    const ssize_t pixels = dataLen / Reader::BYTES;
    for (ssize_t i = 0; i < pixels; ++i)
    {
        Writer::write(Reader::read(data + i * Reader::BYTES), outData, i);
    }
}

// Meant for the converters' targets only: the default covers the 16-bit formats, AI88 among them,
// and would be wrong for a compressed or BGRA format.
ssize_t bytesPerPixelOfTarget(PixelFormat format)
{
    switch (format)
    {
    case PixelFormat::RGBA8888: return 4;
    case PixelFormat::RGB888: return 3;
    case PixelFormat::A8:
    case PixelFormat::I8: return 1;
    default: return 2;
    }
}

// Allocates the target buffer for the whole source pixels in data; null when
// the allocation fails.
unsigned char* allocateTarget(ssize_t dataLen, int sourceBytes, PixelFormat format, ssize_t* outDataLen)
{
    // Dividing before multiplying keeps whole pixels: 10 bytes of RGB888 converted to RGBA8888 are
    // 3 pixels, so 12 bytes.
    const ssize_t length = dataLen > 0 ? dataLen / sourceBytes * bytesPerPixelOfTarget(format) : 0;
    // malloc(0) may return null; one spare byte keeps an empty result distinct from a failure.
    auto buffer = static_cast<unsigned char*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (buffer == nullptr)
    {
        log("Texture2D: cannot allocate %zd bytes to convert pixels to format %d", length,
            static_cast<int>(format));
        // The output length is left unset on this path; the converters then fall back to
        // passThrough, which sets it.
        return nullptr;
    }
    *outDataLen = length;
    // The buffer comes from malloc, so its owner has to release it with std::free and not with
    // delete.
    return buffer;
}

// Hands the input back under its own format, without a copy. The const is cast away only to fit
// the output type; the result still belongs to the caller and must not be freed as a converted
// buffer.
PixelFormat passThrough(const unsigned char* data, ssize_t dataLen, PixelFormat sourceFormat,
                        unsigned char** outData, ssize_t* outDataLen)
{
    *outData = const_cast<unsigned char*>(data);
    *outDataLen = dataLen;
    return sourceFormat;
}

unsigned short* asWords(unsigned char* buffer)
{
    // The pointer comes from malloc, whose alignment suits unsigned short. The words are stored in
    // the machine's byte order, which is how GL reads its packed short types.
    return reinterpret_cast<unsigned short*>(buffer);
}

} // namespace

// Picks the converter by source format. The returned format, not the requested one, describes the
// output, since an unsupported pair or a failed allocation gives the source back. The caller frees
// *outData only when it differs from data.
PixelFormat Texture2D::convertDataToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat originFormat,
                                           PixelFormat format, unsigned char** outData, ssize_t* outDataLen)
{
    if (format == originFormat || format == PixelFormat::AUTO)
    {
        return passThrough(data, dataLen, originFormat, outData, outDataLen);
    }
    switch (originFormat)
    {
    case PixelFormat::I8: return convertI8ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::AI88: return convertAI88ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::RGB888: return convertRGB888ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::RGBA8888: return convertRGBA8888ToFormat(data, dataLen, format, outData, outDataLen);
    // Sources without a reader, such as BGRA8888 or compressed data, stay as they are.
    default: return passThrough(data, dataLen, originFormat, outData, outDataLen);
    }
}

// The first switch turns away unsupported targets before memory is allocated, and the second does
// the work. Both must list the same formats: the second one's default stands for RGB5A1, so a
// format added to the first alone would be written as RGB5A1. A8 is not a target, because an
// intensity source has no alpha of its own.
PixelFormat Texture2D::convertI8ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                         unsigned char** outData, ssize_t* outDataLen)
{
    switch (format)
    {
    case PixelFormat::RGBA8888:
    case PixelFormat::RGB888:
    case PixelFormat::RGB565:
    case PixelFormat::AI88:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1: break;
    default: return passThrough(data, dataLen, PixelFormat::I8, outData, outDataLen);
    }
    unsigned char* buffer = allocateTarget(dataLen, ReadI8::BYTES, format, outDataLen);
    if (buffer == nullptr)
    {
        // Running out of memory costs the conversion, not the pixels: the caller gets the I8 data
        // back and can still upload it.
        return passThrough(data, dataLen, PixelFormat::I8, outData, outDataLen);
    }
    switch (format)
    {
    case PixelFormat::RGBA8888: convertI8ToRGBA8888(data, dataLen, buffer); break;
    case PixelFormat::RGB888: convertI8ToRGB888(data, dataLen, buffer); break;
    case PixelFormat::RGB565: convertI8ToRGB565(data, dataLen, asWords(buffer)); break;
    case PixelFormat::AI88: convertI8ToAI88(data, dataLen, buffer); break;
    case PixelFormat::RGBA4444: convertI8ToRGBA4444(data, dataLen, asWords(buffer)); break;
    default: convertI8ToRGB5A1(data, dataLen, asWords(buffer)); break;
    }
    *outData = buffer;
    return format;
}

// Works as convertI8ToFormat does, with two more targets, A8 and I8, that split the pair into one
// of its halves, and without AI88, the source itself.
PixelFormat Texture2D::convertAI88ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                           unsigned char** outData, ssize_t* outDataLen)
{
    switch (format)
    {
    case PixelFormat::RGBA8888:
    case PixelFormat::RGB888:
    case PixelFormat::RGB565:
    case PixelFormat::A8:
    case PixelFormat::I8:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1: break;
    default: return passThrough(data, dataLen, PixelFormat::AI88, outData, outDataLen);
    }
    unsigned char* buffer = allocateTarget(dataLen, ReadAI88::BYTES, format, outDataLen);
    if (buffer == nullptr)
    {
        return passThrough(data, dataLen, PixelFormat::AI88, outData, outDataLen);
    }
    switch (format)
    {
    case PixelFormat::RGBA8888: convertAI88ToRGBA8888(data, dataLen, buffer); break;
    case PixelFormat::RGB888: convertAI88ToRGB888(data, dataLen, buffer); break;
    case PixelFormat::RGB565: convertAI88ToRGB565(data, dataLen, asWords(buffer)); break;
    case PixelFormat::A8: convertAI88ToA8(data, dataLen, buffer); break;
    case PixelFormat::I8: convertAI88ToI8(data, dataLen, buffer); break;
    case PixelFormat::RGBA4444: convertAI88ToRGBA4444(data, dataLen, asWords(buffer)); break;
    // Stands for RGB5A1, the one format the first switch lets through that has no case here.
    default: convertAI88ToRGB5A1(data, dataLen, asWords(buffer)); break;
    }
    *outData = buffer;
    return format;
}

// A8 is absent from the targets because this source carries no alpha; such a request returns the
// RGB888 data unchanged.
PixelFormat Texture2D::convertRGB888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                             unsigned char** outData, ssize_t* outDataLen)
{
    switch (format)
    {
    case PixelFormat::RGBA8888:
    case PixelFormat::RGB565:
    case PixelFormat::I8:
    case PixelFormat::AI88:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1: break;
    default: return passThrough(data, dataLen, PixelFormat::RGB888, outData, outDataLen);
    }
    unsigned char* buffer = allocateTarget(dataLen, ReadRGB888::BYTES, format, outDataLen);
    if (buffer == nullptr)
    {
        return passThrough(data, dataLen, PixelFormat::RGB888, outData, outDataLen);
    }
    switch (format)
    {
    case PixelFormat::RGBA8888: convertRGB888ToRGBA8888(data, dataLen, buffer); break;
    case PixelFormat::RGB565: convertRGB888ToRGB565(data, dataLen, asWords(buffer)); break;
    case PixelFormat::I8: convertRGB888ToI8(data, dataLen, buffer); break;
    case PixelFormat::AI88: convertRGB888ToAI88(data, dataLen, buffer); break;
    case PixelFormat::RGBA4444: convertRGB888ToRGBA4444(data, dataLen, asWords(buffer)); break;
    default: convertRGB888ToRGB5A1(data, dataLen, asWords(buffer)); break;
    }
    *outData = buffer;
    return format;
}

// Also called directly by initWithString, whose bitmaps are in this format. A request for RGBA8888
// itself is no target here and passes the input through.
PixelFormat Texture2D::convertRGBA8888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                               unsigned char** outData, ssize_t* outDataLen)
{
    switch (format)
    {
    case PixelFormat::RGB888:
    case PixelFormat::RGB565:
    case PixelFormat::A8:
    case PixelFormat::I8:
    case PixelFormat::AI88:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1: break;
    default: return passThrough(data, dataLen, PixelFormat::RGBA8888, outData, outDataLen);
    }
    unsigned char* buffer = allocateTarget(dataLen, ReadRGBA8888::BYTES, format, outDataLen);
    if (buffer == nullptr)
    {
        return passThrough(data, dataLen, PixelFormat::RGBA8888, outData, outDataLen);
    }
    switch (format)
    {
    case PixelFormat::RGB888: convertRGBA8888ToRGB888(data, dataLen, buffer); break;
    case PixelFormat::RGB565: convertRGBA8888ToRGB565(data, dataLen, asWords(buffer)); break;
    case PixelFormat::A8: convertRGBA8888ToA8(data, dataLen, buffer); break;
    case PixelFormat::I8: convertRGBA8888ToI8(data, dataLen, buffer); break;
    case PixelFormat::AI88: convertRGBA8888ToAI88(data, dataLen, buffer); break;
    case PixelFormat::RGBA4444: convertRGBA8888ToRGBA4444(data, dataLen, asWords(buffer)); break;
    default: convertRGBA8888ToRGB5A1(data, dataLen, asWords(buffer)); break;
    }
    *outData = buffer;
    return format;
}

// The output takes 3 bytes for each source byte, and the caller provides them. None of these pair
// converters checks or allocates outData.
void Texture2D::convertI8ToRGB888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadI8, WriteRGB888>(data, dataLen, outData);
}

void Texture2D::convertI8ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadI8, WriteRGBA8888>(data, dataLen, outData);
}

// Intensity 200 gives the parts 25, 50 and 25, packed as 0xCE59; green keeps one bit more than red
// and blue, so greys can shift slightly in hue.
void Texture2D::convertI8ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadI8, WriteRGB565>(data, dataLen, outData);
}

// Intensity 200 becomes 0xCCCF: three equal nibbles and a full alpha.
void Texture2D::convertI8ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadI8, WriteRGBA4444>(data, dataLen, outData);
}

// The reader's alpha of 255 sets the lowest bit, so the result is opaque: intensity 200 gives
// 0xCE73.
void Texture2D::convertI8ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadI8, WriteRGB5A1>(data, dataLen, outData);
}

// Intensity passes through luminance unchanged and alpha is 255, so 200 becomes the pair 200, 255.
void Texture2D::convertI8ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadI8, WriteAI88>(data, dataLen, outData);
}

// Alpha is dropped, not multiplied in: the pair 200, 128 becomes 200, 200, 200.
void Texture2D::convertAI88ToRGB888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadAI88, WriteRGB888>(data, dataLen, outData);
}

void Texture2D::convertAI88ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadAI88, WriteRGBA8888>(data, dataLen, outData);
}

void Texture2D::convertAI88ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadAI88, WriteRGB565>(data, dataLen, outData);
}

// The pair 200, 128 becomes 0xCCC8, with alpha in the lowest nibble.
void Texture2D::convertAI88ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadAI88, WriteRGBA4444>(data, dataLen, outData);
}

void Texture2D::convertAI88ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadAI88, WriteRGB5A1>(data, dataLen, outData);
}

// Keeps the second byte of each pair and halves the size.
void Texture2D::convertAI88ToA8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadAI88, WriteA8>(data, dataLen, outData);
}

// Keeps the first byte of each pair, since luminance returns equal channels unchanged.
void Texture2D::convertAI88ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadAI88, WriteI8>(data, dataLen, outData);
}

// Grows the data from 3 to 4 bytes per pixel, with 255 in the added alpha.
void Texture2D::convertRGB888ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGB888, WriteRGBA8888>(data, dataLen, outData);
}

// Pure red becomes 0xF800, with the five red bits set and the rest clear.
void Texture2D::convertRGB888ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGB888, WriteRGB565>(data, dataLen, outData);
}

// Colours collapse to their weighted brightness: pure red, green and blue become 76, 150 and 29.
void Texture2D::convertRGB888ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGB888, WriteI8>(data, dataLen, outData);
}

void Texture2D::convertRGB888ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGB888, WriteAI88>(data, dataLen, outData);
}

void Texture2D::convertRGB888ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGB888, WriteRGBA4444>(data, dataLen, outData);
}

// Pure red becomes 0xF801, the last bit being the opaque alpha.
void Texture2D::convertRGB888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGB888, WriteRGB5A1>(data, dataLen, outData);
}

// The colour bytes are copied as they stand, so a fully transparent pixel shows whatever colour it
// held.
void Texture2D::convertRGBA8888ToRGB888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGBA8888, WriteRGB888>(data, dataLen, outData);
}

void Texture2D::convertRGBA8888ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGBA8888, WriteRGB565>(data, dataLen, outData);
}

void Texture2D::convertRGBA8888ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGBA8888, WriteI8>(data, dataLen, outData);
}

// Reduces the data to a quarter; text bitmaps stored this way keep their coverage and lose their
// colour.
void Texture2D::convertRGBA8888ToA8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGBA8888, WriteA8>(data, dataLen, outData);
}

// Brightness and alpha both survive, so half-transparent red 255, 0, 0, 128 becomes 76, 128.
void Texture2D::convertRGBA8888ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGBA8888, WriteAI88>(data, dataLen, outData);
}

void Texture2D::convertRGBA8888ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGBA8888, WriteRGBA4444>(data, dataLen, outData);
}

// White with alpha 128 becomes 0xFFFF, and with alpha 127 it becomes 0xFFFE, invisible under alpha
// blending.
void Texture2D::convertRGBA8888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGBA8888, WriteRGB5A1>(data, dataLen, outData);
}

// ---------------------------------------------------------------------------
// The texture
// ---------------------------------------------------------------------------

namespace {

// Points are pixels divided by the director's content scale factor, read at
// each conversion.
float contentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}

// The largest of 8, 4, 2 and 1 that divides a row of bytes.
GLint unpackAlignmentForRow(int64_t bytesPerRow)
{
    // GL pads each row to the unpack alignment, so one that divides the row adds no padding. A row
    // of 3 RGBA8888 pixels is 12 bytes and gives 4, one of 3 RGB888 pixels is 9 bytes and gives 1,
    // and an empty row gives 8.
    if (bytesPerRow % 8 == 0)
        return 8;
    if (bytesPerRow % 4 == 0)
        return 4;
    if (bytesPerRow % 2 == 0)
        return 2;
    return 1;
}

// a x b, or INT64_MAX when that overflows: a byte count only ever compares
// against a buffer's length, and no buffer is that long.
int64_t saturatingProduct(int64_t a, int64_t b)
{
    int64_t product = 0;
    // The builtin returns true when the exact product does not fit, and the value it stored is
    // then ignored.
    return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

// Bytes GL reads for one level of width x height pixels (both at least 0):
// whole rows at the unpack alignment for uncompressed formats, whole 4 x 4
// blocks for the block-compressed ones, the only compressed rows of the
// format table.
int64_t levelByteSize(const Texture2D::PixelFormatInfo& info, int64_t width, int64_t height, int64_t alignment)
{
    if (info.compressed)
    {
        // Partial blocks count whole, and a block holds 16 pixels. A 5 x 5 level in S3TC_DXT1 has
        // 2 x 2 blocks of 16 * 4 / 8 = 8 bytes, so it needs 32 bytes.
        const int64_t blocks = saturatingProduct((width + 3) / 4, (height + 3) / 4);
        return saturatingProduct(blocks, 16 * info.bpp / 8);
    }
    // The width comes from an int, so multiplying it by at most 32 bits per pixel fits easily in
    // 64 bits; only the product with the height needs saturating.
    const int64_t rowBytes = width * info.bpp / 8;
    // Rounds the row up to the alignment: 9 bytes at alignment 4 take 12. The callers choose an
    // alignment that divides the row of their first level, or 1, so there the stride equals the
    // row.
    const int64_t stride = (rowBytes + alignment - 1) / alignment * alignment;
    return saturatingProduct(stride, height);
}

// Combines both alignments into one byte for Device::TextAlign, vertical in the high four bits and
// horizontal in the low four: top left is 0x11 and centred both ways is 0x33.
unsigned char deviceTextAlign(TextHAlignment hAlignment, TextVAlignment vAlignment, bool* valid)
{
    unsigned char vertical;
    switch (vAlignment)
    {
    case TextVAlignment::TOP: vertical = 0x10; break;
    case TextVAlignment::CENTER: vertical = 0x30; break;
    case TextVAlignment::BOTTOM: vertical = 0x20; break;
    // An unknown vertical value is reported through valid, and the returned 0 is not meant to be
    // used.
    default: *valid = false; return 0;
    }
    unsigned char horizontal;
    switch (hAlignment)
    {
    case TextHAlignment::LEFT: horizontal = 0x01; break;
    case TextHAlignment::CENTER: horizontal = 0x03; break;
    // Horizontal values other than left and centre share this code, so no horizontal value is
    // refused.
    default: horizontal = 0x02; break;
    }
    *valid = true;
    return vertical | horizontal;
}

} // namespace

Texture2D::Texture2D() = default;

// Gives up the three things a texture holds: its reference to the program, its own nine-patch
// record and the GL texture.
Texture2D::~Texture2D()
{
    KL_SAFE_RELEASE(_shaderProgram);
    delete _ninePatchInfo;
    if (_name)
        GL::deleteTexture(_name);
}

namespace {

// The texels or the sampling of a texture that may be on screen changed.
void textureShowsChanged()
{
    // Checking first avoids asking for an instance when none exists; without a director there is
    // no screen to redraw.
    if (Director::hasInstance())
        Director::getInstance()->setNeedsRedraw();
}

} // namespace

void Texture2D::releaseGLTexture()
{
    if (_name)
        GL::deleteTexture(_name);
    // Zeroing the name keeps the destructor or a second call from deleting it twice, and makes
    // updateRectangle refuse until a new upload succeeds.
    _name = 0;
}

bool Texture2D::initWithMipmaps(_MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                                int pixelsHigh)
{
    // Guards the read of the first entry; uploadMipmaps itself reports a missing or empty chain.
    const int64_t firstLevelLength = mipmaps && mipmapsNum > 0 ? mipmaps[0].len : 0;
    return uploadMipmaps(mipmaps, mipmapsNum, firstLevelLength, pixelFormat, pixelsWide, pixelsHigh);
}

// All uploads end here. A failure found by the checks leaves the earlier GL texture in place,
// while one reported by GL during the upload leaves no texture, because the old one has been
// released by then. The first level's length is passed apart, in 64 bits, since the len field
// holds only an int.
bool Texture2D::uploadMipmaps(const _MipmapInfo* mipmaps, int mipmapsNum, int64_t firstLevelLength,
                              PixelFormat pixelFormat, int pixelsWide, int pixelsHigh)
{
    textureShowsChanged();
    if (mipmapsNum <= 0 || !mipmaps)
    {
        log("Texture2D: no mipmap levels to upload (%d)", mipmapsNum);
        return false;
    }
    auto row = _pixelFormatInfoTables.find(pixelFormat);
    // Formats without a row, the PVRTC ones among them, stop here, since GL could not be told how
    // to read them.
    if (row == _pixelFormatInfoTables.end())
    {
        log("Texture2D: pixel format %d cannot be uploaded", static_cast<int>(pixelFormat));
        return false;
    }
    const PixelFormatInfo& info = row->second;

    Configuration* configuration = Configuration::getInstance();
    if (info.compressed && !configuration->supportsPVRTC() && !configuration->supportsETC() &&
        !configuration->supportsS3TC() && !configuration->supportsATITC())
    {
        log("Texture2D: compressed pixel format %d is not supported by the GL", static_cast<int>(pixelFormat));
        return false;
    }

    // A size of 0 is let through; only negative values are refused.
    if (pixelsWide < 0 || pixelsHigh < 0)
    {
        log("Texture2D: no texture has the size %d x %d", pixelsWide, pixelsHigh);
        return false;
    }

    // The alignment applies to all levels of one upload, but their row lengths differ, so a chain
    // uses 1, which fits any row. Compressed data does not come in rows and keeps 1 too.
    GLint alignment = 1;
    if (mipmapsNum == 1 && !info.compressed)
        alignment = unpackAlignmentForRow(static_cast<int64_t>(pixelsWide) * info.bpp / 8);

    // GL reads every level whole: data shorter than its level would be read
    // past its end. Checked before the earlier texture is given up.
    int width = pixelsWide;
    int height = pixelsHigh;
    for (int level = 0; level < mipmapsNum; ++level)
    {
        const int64_t length = level == 0 ? firstLevelLength : mipmaps[level].len;
        const int64_t needed = levelByteSize(info, width, height, alignment);
        // A null address is exempt: glTexImage2D then reserves the level without reading anything.
        if (mipmaps[level].address && length < needed)
        {
            log("Texture2D: level %d of %d x %d pixels in format %d needs %lld bytes, but its data holds %lld", level,
                width, height, static_cast<int>(pixelFormat), static_cast<long long>(needed),
                static_cast<long long>(length));
            return false;
        }
        // Each level halves the one before, rounded down but at least 1, so 5 x 3 is followed by 2
        // x 1 and 1 x 1. The upload loop below must step the same way, or the checked sizes would
        // not be the ones GL reads.
        width = std::max(width >> 1, 1);
        height = std::max(height >> 1, 1);
    }

    // This is global GL state, not a property of the texture, so each upload sets it anew and does
    // not rely on the last value.
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

    releaseGLTexture();
    glGenTextures(1, &_name);
    GL::bindTexture2D(_name);

    // A filter that uses mipmaps needs a full chain. With a single level the texture would be
    // incomplete and could not be sampled properly, so the plain filters are used there.
    if (mipmapsNum == 1)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    else
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        _antialiasEnabled ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Takes an error left by earlier calls out of the way, so that the check in the loop does not
    // blame it on the first level.
    GLenum pending = glGetError();
    if (pending != GL_NO_ERROR)
        log("OpenGL error 0x%04X in %s %s %d\n", pending, __FILE__, __func__, __LINE__);

    width = pixelsWide;
    height = pixelsHigh;
    for (int level = 0; level < mipmapsNum; ++level)
    {
        const _MipmapInfo& mipmap = mipmaps[level];
        // The compressed call is given the byte count, while the plain call derives it from the
        // size, client format and type.
        if (info.compressed)
            glCompressedTexImage2D(GL_TEXTURE_2D, level, info.internalFormat, width, height, 0, mipmap.len,
                                   mipmap.address);
        else
            glTexImage2D(GL_TEXTURE_2D, level, info.internalFormat, width, height, 0, info.format, info.type,
                         mipmap.address);

        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
        {
            log("Texture2D: uploading level %d of %d x %d pixels in format %d failed with GL error 0x%04X", level,
                width, height, static_cast<int>(pixelFormat), error);
            // A texture that holds no pixels must not pass for a valid one.
            releaseGLTexture();
            return false;
        }
        width = std::max(width >> 1, 1);
        height = std::max(height >> 1, 1);
    }

    // Recorded only after the last level is in, so the fields describe pixels that GL accepted.
    _contentSize = Size(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _pixelFormat = pixelFormat;
    // The image fills the whole texture, so its far corner lies at coordinate 1 on both axes.
    _maxS = 1.0f;
    _maxT = 1.0f;
    // Raw pixels say nothing about premultiplication, so the flag starts false here; initWithImage
    // and initWithString set it after this call, and doing so earlier would be undone.
    _hasPremultipliedAlpha = false;
    _opaque = !info.alpha;
    // The alias and antialias setters read this to choose between plain and mipmap filters.
    _hasMipmaps = mipmapsNum > 1;

    GLProgramCache* programCache = GLProgramCache::getInstance();
    // The cache may be absent, and a null program is accepted: drawInRect then draws with
    // whichever program is current.
    setGLProgram(programCache ? programCache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE) : nullptr);
    return true;
}

// Wraps the data as a chain of one level. The content size argument is ignored; the size in pixels
// decides.
bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                             int pixelsHigh, const Size& /*contentSize*/)
{
    _MipmapInfo mipmap;
    mipmap.address = static_cast<unsigned char*>(const_cast<void*>(data));
    // The field is an int, so a longer buffer is clamped; the size check uses the full dataLen
    // passed beside it.
    mipmap.len = static_cast<int>(std::min<ssize_t>(dataLen, INT32_MAX));
    return uploadMipmaps(&mipmap, 1, dataLen, pixelFormat, pixelsWide, pixelsHigh);
}

bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height)
{
    // The -1 says that the length is unknown, which skips the length check; the caller then
    // vouches for the buffer.
    return updateRectangle(data, offsetX, offsetY, width, height, -1);
}

bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height, ssize_t dataLen)
{
    // A negative length is raised to 0 so that it cannot be taken for the unknown marker; a
    // rectangle with any pixels then fails the check.
    return updateRectangle(data, offsetX, offsetY, width, height, std::max<int64_t>(dataLen, 0));
}

// Replaces texels in place and keeps the GL texture, its size and its format. The data must
// already be in the texture's own format, as nothing is converted here.
bool Texture2D::updateRectangle(const void* data, int offsetX, int offsetY, int width, int height, int64_t dataLen)
{
    textureShowsChanged();
    if (_name == 0)
        return false;
    auto row = _pixelFormatInfoTables.find(_pixelFormat);
    if (row == _pixelFormatInfoTables.end())
        return false;
    const PixelFormatInfo& info = row->second;
    // The table gives compressed formats no client format or type, so glTexSubImage2D could not be
    // told how to read the bytes.
    if (info.compressed)
    {
        log("Texture2D: texture %u holds compressed pixels in format %d; no rectangle of them can be replaced", _name,
            static_cast<int>(_pixelFormat));
        return false;
    }
    // The sums are made in 64 bits, so a large offset plus a large width cannot wrap to a small
    // value and pass. A rectangle that ends exactly on the edge is accepted: offset 32 and width
    // 32 in a texture 64 wide.
    if (offsetX < 0 || offsetY < 0 || width < 0 || height < 0 ||
        static_cast<int64_t>(offsetX) + width > _pixelsWide || static_cast<int64_t>(offsetY) + height > _pixelsHigh)
    {
        log("Texture2D: rectangle (%d, %d) of %d x %d pixels does not lie inside texture %u of %d x %d", offsetX,
            offsetY, width, height, _name, _pixelsWide, _pixelsHigh);
        return false;
    }
    // Rows are read tightly packed, whatever alignment an earlier upload left.
    const GLint alignment = unpackAlignmentForRow(static_cast<int64_t>(width) * info.bpp / 8);
    // With RGB888 and a rectangle of 3 x 2 pixels, rows are 9 bytes at alignment 1, so 18 bytes
    // are needed.
    const int64_t needed = levelByteSize(info, width, height, alignment);
    if (data && dataLen >= 0 && dataLen < needed)
    {
        log("Texture2D: replacing %d x %d pixels of texture %u needs %lld bytes, but the data holds %lld", width,
            height, _name, static_cast<long long>(needed), static_cast<long long>(dataLen));
        return false;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    GL::bindTexture2D(_name);
    // Writes level 0 only; smaller levels keep their old texels until generateMipmap rebuilds
    // them.
    glTexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, info.format, info.type, data);
    return true;
}

bool Texture2D::initWithImage(Image* image)
{
    return initWithImage(image, getDefaultAlphaPixelFormat());
}

// Chooses among three routes: mipmap chains and compressed data go up in the image's own format,
// whatever format was asked for, and only a plain single-level image is converted.
bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (!image)
    {
        log("Texture2D: no image to make a texture from");
        return false;
    }
    // Stored before the checks, so the log lines below can name the image.
    _filePath = image->getFilePath();

    const int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    if (image->getWidth() > maxTextureSize || image->getHeight() > maxTextureSize)
    {
        log("Texture2D: image %s of %d x %d pixels exceeds the largest texture of %d x %d", _filePath.c_str(),
            image->getWidth(), image->getHeight(), maxTextureSize, maxTextureSize);
        return false;
    }

    const PixelFormat renderFormat = image->getRenderFormat();
    // Without a concrete request the image's own format is used, and convertDataToFormat then has
    // nothing to convert.
    if (format == PixelFormat::NONE || format == PixelFormat::AUTO)
        format = renderFormat;

    bool uploaded;
    if (image->getNumberOfMipmaps() > 1)
    {
        uploaded = initWithMipmaps(image->getMipmaps(), image->getNumberOfMipmaps(), renderFormat,
                                   image->getWidth(), image->getHeight());
    }
    else if (image->isCompressed())
    {
        uploaded = initWithData(image->getData(), image->getDataLen(), renderFormat, image->getWidth(),
                                image->getHeight(), Size::ZERO);
    }
    else
    {
        unsigned char* converted = nullptr;
        ssize_t convertedLen = 0;
        const PixelFormat uploadFormat = convertDataToFormat(image->getData(), image->getDataLen(), renderFormat,
                                                             format, &converted, &convertedLen);
        // Uses the format the converter returned, since it may differ from the requested one when
        // the pair is unsupported or memory ran out.
        uploaded = initWithData(converted, convertedLen, uploadFormat, image->getWidth(), image->getHeight(),
                                Size::ZERO);
        // A pointer equal to the image's data still belongs to the image; freeing it here would
        // leave the image with a dead buffer. GL has copied the pixels by now, so a converted
        // buffer can go.
        if (converted != image->getData())
            std::free(converted);
    }
    if (!uploaded)
    {
        log("Texture2D: image %s could not be uploaded", _filePath.c_str());
        return false;
    }

    // Has to follow the upload, which resets the flag to false.
    _hasPremultipliedAlpha = image->hasPremultipliedAlpha();
    // Either reason is enough: RGB565 stores no alpha even if the image had some, and an RGBA8888
    // image that reports no alpha is opaque despite its format.
    _opaque = _opaque || !image->hasAlpha();
    return true;
}

bool Texture2D::initWithString(const char* text, const std::string& fontName, float fontSize,
                               const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    // Gathers the plain arguments into a definition with white fill and neither shadow nor stroke,
    // and leaves the work to the other overload.
    FontDefinition definition;
    definition._shadow._shadowEnabled = false;
    definition._stroke._strokeEnabled = false;
    definition._fontName = fontName;
    // The fraction is cut off before scaling, so size 12.7 is drawn as 12.
    definition._fontSize = static_cast<int32_t>(fontSize);
    definition._dimensions = dimensions;
    definition._alignment = hAlignment;
    definition._vertAlignment = vAlignment;
    definition._fontFillColor = Color3B::WHITE;
    return initWithString(text, definition);
}

bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    // Empty text fails without a log line and leaves the texture as it was.
    if (!text || !*text)
        return false;

    bool validAlignment = false;
    const unsigned char align =
        deviceTextAlign(textDefinition._alignment, textDefinition._vertAlignment, &validAlignment);
    if (!validAlignment)
    {
        log("Texture2D: text vertical alignment %d is none of top, centre and bottom",
            static_cast<int>(textDefinition._vertAlignment));
        return false;
    }

    const PixelFormat pixelFormat = getDefaultAlphaPixelFormat();

    // The definition is in points and the bitmap in pixels, so sizes grow by the content scale:
    // font size 12 at scale 2 is drawn at 24. The caller's definition stays untouched because a
    // copy is scaled.
    const float scale = contentScaleFactor();
    FontDefinition scaled = textDefinition;
    scaled._fontSize = static_cast<int32_t>(textDefinition._fontSize * scale);
    scaled._dimensions.width = textDefinition._dimensions.width * scale;
    scaled._dimensions.height = textDefinition._dimensions.height * scale;
    scaled._stroke._strokeSize = textDefinition._stroke._strokeSize * scale;
    // Shadows are switched off here even if the definition asks for one.
    scaled._shadow._shadowEnabled = false;

    int imageWidth = 0;
    int imageHeight = 0;
    bool hasPremultipliedAlpha = false;
    Data bitmap = Device::getTextureDataForText(text, scaled, static_cast<Device::TextAlign>(align), imageWidth,
                                                imageHeight, hasPremultipliedAlpha);
    if (bitmap.isNull())
    {
        log("Texture2D: the platform drew no bitmap for the text \"%s\" in font %s", text,
            textDefinition._fontName.c_str());
        return false;
    }

    unsigned char* pixels = bitmap.getBytes();
    // The bitmap is taken as 4 bytes per pixel: 100 x 20 pixels need 8000 bytes. The check that
    // follows keeps the converter and GL from reading past a shorter buffer.
    ssize_t pixelsLen = static_cast<ssize_t>(imageWidth) * imageHeight * 4;
    if (bitmap.getSize() < pixelsLen)
    {
        log("Texture2D: the text bitmap of %d x %d pixels holds only %ld bytes", imageWidth, imageHeight,
            static_cast<long>(bitmap.getSize()));
        return false;
    }
    PixelFormat uploadFormat = PixelFormat::RGBA8888;
    // Starts as the bitmap's own pointer, so the comparison before std::free also holds when no
    // conversion takes place.
    unsigned char* converted = pixels;
    if (pixelFormat != PixelFormat::RGBA8888 && pixelFormat != PixelFormat::AUTO)
        uploadFormat = convertRGBA8888ToFormat(pixels, pixelsLen, pixelFormat, &converted, &pixelsLen);

    _MipmapInfo mipmap;
    mipmap.address = converted;
    mipmap.len = static_cast<int>(pixelsLen);
    const bool uploaded = initWithMipmaps(&mipmap, 1, uploadFormat, imageWidth, imageHeight);
    // The original pixels belong to bitmap, which releases them itself; only a separate converted
    // buffer is freed here.
    if (converted != pixels)
        std::free(converted);

    // Comes after the upload for the same reason as in initWithImage: the upload clears the flag.
    _hasPremultipliedAlpha = hasPremultipliedAlpha;
    return uploaded;
}

void Texture2D::drawAtPoint(const Vec2& point)
{
    // The quad takes the size in pixels, not in points: a texture 64 pixels wide is drawn 64 units
    // wide whatever the content scale.
    const GLfloat width = _pixelsWide * _maxS;
    const GLfloat height = _pixelsHigh * _maxT;
    drawInRect(Rect(point.x, point.y, width, height));
}

void Texture2D::drawInRect(const Rect& rect)
{
    // The corners run bottom left, bottom right, top left, top right, the order a triangle strip
    // needs, and vertices must list them in the same order. The bottom gets _maxT and the top gets
    // 0, so the first row of the data appears at the top.
    const GLfloat coordinates[] = {0.0f, _maxT, _maxS, _maxT, 0.0f, 0.0f, _maxS, 0.0f};
    const GLfloat left = rect.origin.x;
    const GLfloat bottom = rect.origin.y;
    const GLfloat right = rect.origin.x + rect.size.width;
    const GLfloat top = rect.origin.y + rect.size.height;
    const GLfloat vertices[] = {left, bottom, right, bottom, left, top, right, top};

    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    if (_shaderProgram)
    {
        _shaderProgram->use();
        _shaderProgram->setUniformsForBuiltins();
    }
    GL::bindTexture2D(_name);
    // Both arrays are locals that GL reads during glDrawArrays, so the draw has to happen before
    // this method returns.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void Texture2D::setTexParameters(const _TexParams& texParams)
{
    textureShowsChanged();
    // glTexParameteri acts on the bound texture, so binding comes first.
    GL::bindTexture2D(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, texParams.minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, texParams.magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, texParams.wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, texParams.wrapT);
}

void Texture2D::setAliasTexParameters()
{
    if (!_antialiasEnabled)
        return;
    // The flag is stored even when no GL texture exists yet; uploadMipmaps reads it later to pick
    // the filters.
    _antialiasEnabled = false;
    textureShowsChanged();
    if (_name == 0)
        return;
    GL::bindTexture2D(_name);
    // The shrinking filter keeps using the mipmap levels where there are some, whereas enlarging
    // reads level 0 alone and so has no mipmap variant.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Texture2D::setAntiAliasTexParameters()
{
    if (_antialiasEnabled)
        return;
    // Mirrors setAliasTexParameters: the early return spares the GL calls and the redraw when
    // nothing changes, and the flag outlives a missing GL texture.
    _antialiasEnabled = true;
    textureShowsChanged();
    if (_name == 0)
        return;
    GL::bindTexture2D(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void Texture2D::generateMipmap()
{
    textureShowsChanged();
    GL::bindTexture2D(_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    // The filters set earlier stay as they are; the flag makes the next switch between alias and
    // antialias choose a mipmap filter.
    _hasMipmaps = true;
}

void Texture2D::PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    // The setting belongs to the Image class, so it is not limited to one texture.
    Image::setPVRImagesHavePremultipliedAlpha(haveAlphaPremultiplied);
}

std::string Texture2D::getDescription() const
{
    char text[160];
    // snprintf cuts the text at the buffer's size and still ends it with a zero, so a long
    // description is shortened and does not overrun.
    std::snprintf(text, sizeof(text), "<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>",
                  _name, static_cast<long>(_pixelsWide), static_cast<long>(_pixelsHigh), _maxS, _maxT);
    return text;
}

Size Texture2D::getContentSize() const
{
    // The stored size is in pixels and the result in points: 256 pixels at scale 2 are 128 points.
    // The factor is read on each call, so the result follows a later change of scale.
    const float scale = contentScaleFactor();
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

void Texture2D::setGLProgram(GLProgram* program)
{
    // Retaining before releasing matters when the same program is set again: released first, it
    // could be destroyed while still needed. Null is accepted and clears the program.
    KL_SAFE_RETAIN(program);
    KL_SAFE_RELEASE(_shaderProgram);
    _shaderProgram = program;
}

void Texture2D::addSpriteFrameCapInset(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    // The record is made on first use, so a texture without cap insets carries only a null
    // pointer.
    if (!_ninePatchInfo)
        _ninePatchInfo = new NinePatchInfo();
    // A null frame sets the inset of the texture as a whole, which also serves frames without an
    // entry; adding a frame again overwrites its earlier inset.
    if (!spriteFrame)
        _ninePatchInfo->capInsetSize = capInsets;
    else
        _ninePatchInfo->capInsetMap[spriteFrame] = capInsets;
}

Rect Texture2D::getSpriteFrameCapInset(SpriteFrame* spriteFrame) const
{
    if (!_ninePatchInfo)
        return Rect::ZERO;
    if (spriteFrame)
    {
        auto found = _ninePatchInfo->capInsetMap.find(spriteFrame);
        if (found != _ninePatchInfo->capInsetMap.end())
            return found->second;
    }
    // Reached for a null frame and for a frame that has no entry of its own.
    return _ninePatchInfo->capInsetSize;
}

void Texture2D::removeSpriteFrameCapInset(SpriteFrame* spriteFrame)
{
    // Drops the frame's entry only. The texture's own inset stays and answers later lookups for
    // that frame.
    if (_ninePatchInfo)
        _ninePatchInfo->capInsetMap.erase(spriteFrame);
}

bool Texture2D::isContain9PatchInfo() const
{
    // Stays true once an inset has been added, even after the entries are removed, because the
    // record lives until the destructor.
    return _ninePatchInfo != nullptr;
}

} // namespace kiln
