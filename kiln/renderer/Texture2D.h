#pragma once

#include "base/Ref.h"
#include "base/Types.h"
#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"

#include <GL/gl.h>

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace kiln {

class GLProgram;
class Image;
class SpriteFrame;
class NinePatchInfo;

// One level of pixel data handed to a texture upload: the bytes and their
// length. The level does not own the bytes.
struct _MipmapInfo
{
    unsigned char* address = nullptr;
    int len = 0;
};

// Cap insets of a nine-patch texture, for the whole texture and per frame.
class NinePatchInfo
{
public:
    NinePatchInfo() { capInsetMap.max_load_factor(1.0f); }

    Rect capInsetSize;
    std::unordered_map<SpriteFrame*, Rect> capInsetMap;
};

// One GL 2D texture with its pixel format, size, premultiplied-alpha flag,
// filtering and mipmap state.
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

    // Filters and wrap modes, as GL enums.
    struct _TexParams
    {
        uint32_t minFilter;
        uint32_t magFilter;
        uint32_t wrapS;
        uint32_t wrapT;
    };

    Texture2D();
    ~Texture2D() override;

    // Replaces any earlier GL texture with one holding the levels, each half
    // the size of the one before. False for no levels, a format without a
    // table row, a compressed format the GL cannot take, a negative size, a
    // level whose data is shorter than the level (whole rows for
    // uncompressed formats, whole blocks for compressed ones; an earlier
    // texture then stays as it was) or a failed upload (which leaves the
    // texture without a GL name). A level without data is not read.
    bool initWithMipmaps(_MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                         int pixelsHigh);
    // One level of dataLen bytes; contentSize is not used.
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh,
                      const Size& contentSize);
    // Replaces a rectangle of level 0 with tightly packed rows in the
    // texture's own format. False without a GL name, for a compressed
    // texture, or for a rectangle outside the texture; with dataLen, also
    // when the data holds fewer bytes than the rectangle.
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height, ssize_t dataLen);

    // In the default alpha pixel format.
    bool initWithImage(Image* image);
    // NONE or AUTO keep the image's own format; a mipmapped or compressed
    // image is uploaded as it is. False for a null or too large image or a
    // failed upload.
    bool initWithImage(Image* image, PixelFormat format);

    // The text drawn by the platform in a system font, in white.
    bool initWithString(const char* text, const std::string& fontName, float fontSize, const Size& dimensions,
                        TextHAlignment hAlignment, TextVAlignment vAlignment);
    bool initWithString(const char* text, const FontDefinition& textDefinition);

    // Immediate drawing with the texture's program, bypassing the renderer.
    void drawAtPoint(const Vec2& point);
    void drawInRect(const Rect& rect);

    void setTexParameters(const _TexParams& texParams);
    void setAntiAliasTexParameters();
    void setAliasTexParameters();
    void generateMipmap();

    static void PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

    // Deletes the GL texture and forgets its name.
    void releaseGLTexture();

    virtual std::string getDescription() const;

    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    GLuint getName() const { return _name; }
    float getMaxS() const { return _maxS; }
    void setMaxS(float maxS) { _maxS = maxS; }
    float getMaxT() const { return _maxT; }
    void setMaxT(float maxT) { _maxT = maxT; }
    // In points.
    Size getContentSize() const;
    const Size& getContentSizeInPixels() { return _contentSize; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    // Every texel is fully opaque: its pixel format, or the image it was
    // made from, has no alpha channel. Drawing it over something at full
    // opacity needs no blending.
    bool isOpaque() const { return _opaque; }
    bool hasMipmaps() const { return _hasMipmaps; }
    GLProgram* getGLProgram() const { return _shaderProgram; }
    void setGLProgram(GLProgram* program);
    const std::string& getPath() const { return _filePath; }

    // Cap insets of nine-patch images: one for the whole texture (a null
    // frame) and one per sprite frame cut from it. Frames are not retained.
    void addSpriteFrameCapInset(SpriteFrame* spriteFrame, const Rect& capInsets);
    Rect getSpriteFrameCapInset(SpriteFrame* spriteFrame) const;
    void removeSpriteFrameCapInset(SpriteFrame* spriteFrame);
    bool isContain9PatchInfo() const;

protected:
    PixelFormat _pixelFormat = PixelFormat::AUTO;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    GLuint _name = 0;
    float _maxS = 0.0f;
    float _maxT = 0.0f;
    // In pixels.
    Size _contentSize;
    bool _hasPremultipliedAlpha = false;
    bool _opaque = false;
    bool _hasMipmaps = false;
    GLProgram* _shaderProgram = nullptr;
    bool _antialiasEnabled = true;
    NinePatchInfo* _ninePatchInfo = nullptr;
    std::string _filePath;

    // Filled once by the module's static initialiser; lives for the process.
    static const PixelFormatInfoMap _pixelFormatInfoTables;

private:
    // The first level's length is passed apart so that one level from
    // initWithData is checked against its whole 64-bit length.
    bool uploadMipmaps(const _MipmapInfo* mipmaps, int mipmapsNum, int64_t firstLevelLength,
                       PixelFormat pixelFormat, int pixelsWide, int pixelsHigh);
    // A negative dataLen is not checked.
    bool updateRectangle(const void* data, int offsetX, int offsetY, int width, int height, int64_t dataLen);
};

} // namespace kiln
