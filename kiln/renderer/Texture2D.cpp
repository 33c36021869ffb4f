#include "renderer/Texture2D.h"

#include "base/Log.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>

namespace kiln {

typedef Texture2D::PixelFormat PixelFormat;

// ---------------------------------------------------------------------------
// Pixel-format table, names and the default alpha format
// ---------------------------------------------------------------------------

namespace {

// Compressed rows have no client format or type.
const uint32_t NO_GL_ENUM = 0xFFFFFFFFu;

PixelFormat g_defaultAlphaPixelFormat = PixelFormat::AUTO;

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
    unsigned int r;
    unsigned int g;
    unsigned int b;
    unsigned int a;
};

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
    return static_cast<unsigned char>((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
}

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

struct WriteRGB565
{
    typedef unsigned short Unit;
    static void write(const Channels& c, Unit* out, ssize_t i)
    {
        out[i] = static_cast<Unit>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
    }
};

struct WriteRGBA4444
{
    typedef unsigned short Unit;
    static void write(const Channels& c, Unit* out, ssize_t i)
    {
        out[i] = static_cast<Unit>(((c.r >> 4) << 12) | ((c.g >> 4) << 8) | ((c.b >> 4) << 4) | (c.a >> 4));
    }
};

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
    const ssize_t pixels = dataLen / Reader::BYTES;
    for (ssize_t i = 0; i < pixels; ++i)
    {
        Writer::write(Reader::read(data + i * Reader::BYTES), outData, i);
    }
}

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
    const ssize_t length = dataLen > 0 ? dataLen / sourceBytes * bytesPerPixelOfTarget(format) : 0;
    // malloc(0) may return null; one spare byte keeps an empty result distinct from a failure.
    auto buffer = static_cast<unsigned char*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (buffer == nullptr)
    {
        log("Texture2D: cannot allocate %zd bytes to convert pixels to format %d", length,
            static_cast<int>(format));
        return nullptr;
    }
    *outDataLen = length;
    return buffer;
}

PixelFormat passThrough(const unsigned char* data, ssize_t dataLen, PixelFormat sourceFormat,
                        unsigned char** outData, ssize_t* outDataLen)
{
    *outData = const_cast<unsigned char*>(data);
    *outDataLen = dataLen;
    return sourceFormat;
}

unsigned short* asWords(unsigned char* buffer)
{
    return reinterpret_cast<unsigned short*>(buffer);
}

} // namespace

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
    default: return passThrough(data, dataLen, originFormat, outData, outDataLen);
    }
}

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
    default: convertAI88ToRGB5A1(data, dataLen, asWords(buffer)); break;
    }
    *outData = buffer;
    return format;
}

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

void Texture2D::convertI8ToRGB888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadI8, WriteRGB888>(data, dataLen, outData);
}

void Texture2D::convertI8ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadI8, WriteRGBA8888>(data, dataLen, outData);
}

void Texture2D::convertI8ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadI8, WriteRGB565>(data, dataLen, outData);
}

void Texture2D::convertI8ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadI8, WriteRGBA4444>(data, dataLen, outData);
}

void Texture2D::convertI8ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadI8, WriteRGB5A1>(data, dataLen, outData);
}

void Texture2D::convertI8ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadI8, WriteAI88>(data, dataLen, outData);
}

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

void Texture2D::convertAI88ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadAI88, WriteRGBA4444>(data, dataLen, outData);
}

void Texture2D::convertAI88ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadAI88, WriteRGB5A1>(data, dataLen, outData);
}

void Texture2D::convertAI88ToA8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadAI88, WriteA8>(data, dataLen, outData);
}

void Texture2D::convertAI88ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadAI88, WriteI8>(data, dataLen, outData);
}

void Texture2D::convertRGB888ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGB888, WriteRGBA8888>(data, dataLen, outData);
}

void Texture2D::convertRGB888ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGB888, WriteRGB565>(data, dataLen, outData);
}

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

void Texture2D::convertRGB888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGB888, WriteRGB5A1>(data, dataLen, outData);
}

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

void Texture2D::convertRGBA8888ToA8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGBA8888, WriteA8>(data, dataLen, outData);
}

void Texture2D::convertRGBA8888ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels<ReadRGBA8888, WriteAI88>(data, dataLen, outData);
}

void Texture2D::convertRGBA8888ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGBA8888, WriteRGBA4444>(data, dataLen, outData);
}

void Texture2D::convertRGBA8888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData)
{
    convertPixels<ReadRGBA8888, WriteRGB5A1>(data, dataLen, outData);
}

} // namespace kiln
