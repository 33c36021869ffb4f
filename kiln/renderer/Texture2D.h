#pragma once

#include "base/Ref.h"

#include <cstdint>
#include <map>
#include <sys/types.h>

namespace kiln {

// One level of pixel data handed to a texture upload: the bytes and their
// length. The level does not own the bytes.
struct _MipmapInfo
{
    unsigned char* address = nullptr;
    int len = 0;
};

class Texture2D : public Ref
{
public:
    // Layout of pixel data everywhere in the engine: decoder output, texture
    // storage, render-texture read-back.
    enum class PixelFormat : int32_t
    {
        NONE = -1,
        AUTO = 0,
        BGRA8888,
        RGBA8888,
        RGB888,
        RGB565,
        A8,
        I8,
        AI88,
        RGBA4444,
        RGB5A1,
        PVRTC4,
        PVRTC4A,
        PVRTC2,
        PVRTC2A,
        ETC,
        S3TC_DXT1,
        S3TC_DXT3,
        S3TC_DXT5,
        ATC_RGB,
        ATC_EXPLICIT_ALPHA,
        ATC_INTERPOLATED_ALPHA,
    };

    // How one format is uploaded: GL internal format, format and type (GL
    // enums, all bits set where a compressed format has none), its size and
    // flags.
    struct PixelFormatInfo
    {
        PixelFormatInfo(uint32_t anInternalFormat, uint32_t aFormat, uint32_t aType, int aBpp,
                        bool aCompressed, bool anAlpha)
            : internalFormat(anInternalFormat)
            , format(aFormat)
            , type(aType)
            , bpp(aBpp)
            , compressed(aCompressed)
            , alpha(anAlpha)
        {
        }

        uint32_t internalFormat;
        uint32_t format;
        uint32_t type;
        int bpp;
        bool compressed;
        bool alpha;
    };

    typedef std::map<PixelFormat, const PixelFormatInfo> PixelFormatInfoMap;

    // ---- Pixel-format table, names and the default alpha format ----

    // Only the uploadable formats have a row; PVRTC, ETC and ATITC data is
    // decoded to an uncompressed format before it reaches a texture.
    static const PixelFormatInfoMap& getPixelFormatInfoMap();

    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();

    // 0 for NONE and AUTO, else the table's bits per pixel (0 as well for a
    // format without a row).
    unsigned int getBitsPerPixelForFormat(PixelFormat format) const;
    unsigned int getBitsPerPixelForFormat() const;

    // The name of the texture's own format, or null for formats without one.
    const char* getStringForFormat() const;

    // ---- CPU pixel conversion ----

    // Converts data of originFormat into format. Returns the format actually
    // produced; when nothing was converted, *outData is data itself. A buffer
    // that differs from data belongs to the caller (free it with free).
    static PixelFormat convertDataToFormat(const unsigned char* data, ssize_t dataLen,
                                           PixelFormat originFormat, PixelFormat format,
                                           unsigned char** outData, ssize_t* outDataLen);

    static PixelFormat convertI8ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                         unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertAI88ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                           unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertRGB888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                             unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertRGBA8888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                               unsigned char** outData, ssize_t* outDataLen);

    // The pixel converters write whole source pixels into a buffer the caller
    // sized for them; a trailing partial pixel is ignored. AI88 is written as
    // two bytes (intensity, alpha), the other 16-bit targets as native words.
    static void convertI8ToRGB888(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertI8ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertI8ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertI8ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertI8ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertI8ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData);

    static void convertAI88ToRGB888(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertAI88ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertAI88ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertAI88ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertAI88ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertAI88ToA8(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertAI88ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData);

    static void convertRGB888ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertRGB888ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGB888ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertRGB888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData);

    static void convertRGBA8888ToRGB888(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertRGBA8888ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToA8(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned short* outData);
    static void convertRGBA8888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned short* outData);

    // ---- The texture ----

protected:
    PixelFormat _pixelFormat = PixelFormat::AUTO;

    // Filled once by the module's static initialiser; lives for the process.
    static const PixelFormatInfoMap _pixelFormatInfoTables;
};

} // namespace kiln
