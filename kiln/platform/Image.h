#pragma once

#include "base/Ref.h"
#include "renderer/Texture2D.h"

#include <string>
#include <sys/types.h>

namespace kiln {

struct sImageTGA;

// Pixels decoded from an image file, ready for a texture: the pixel data in
// its render format, the size, the premultiplied-alpha flag and, for the
// container formats that carry them, the mipmap levels.
class Image : public Ref
{
public:
    // The most mipmap levels an image holds.
    static const int MIPMAP_MAX = 16;
    // The widest or highest image the decoders take, in pixels, while the GL
    // has not yet told its largest texture; once it has, that size rules.
    static constexpr int DEFAULT_MAX_IMAGE_SIDE = 16384;

    enum class Format
    {
        JPG,
        PNG,
        TIFF,
        WEBP,
        PVR,
        ETC,
        S3TC,
        ATITC,
        TGA,
        RAW_DATA,
        UNKNOWN,
    };

    Image();
    ~Image() override;

    // Resolves the name through the file utilities' search paths, then decodes.
    bool initWithImageFile(const std::string& path);
    // Decodes the file at exactly this path; safe on the texture loader thread.
    bool initWithImageFileThreadSafe(const std::string& fullpath);
    // Removes a CCZ or gzip wrapper, detects the format and decodes.
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);
    // Copies width x height RGBA8888 pixels; dataLen must cover them.
    bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                         int bitsPerComponent, bool preMulti = false);

    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    Format getFileType() const { return _fileType; }
    Texture2D::PixelFormat getRenderFormat() const { return _renderFormat; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    _MipmapInfo* getMipmaps() { return _mipmaps; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    const std::string& getFilePath() const { return _filePath; }

    // Looked up in the texture pixel-format table by the render format.
    int getBitPerPixel() const;
    bool hasAlpha() const;
    bool isCompressed() const;

    // Writes RGBA8888 or RGB888 pixels as PNG (".png") or JPEG (".jpg"),
    // chosen by the lower-cased extension. isToRGB drops the alpha of a PNG.
    bool saveToFile(const std::string& filename, bool isToRGB = true);

    // Premultiplies RGBA8888 pixel data in place: C' = (C * (A + 1)) >> 8.
    void premultipliedAlpha();

    // The premultiplied-alpha flag every PVR version 2 image takes (false at start).
    static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

    bool isPng(const unsigned char* data, ssize_t dataLen) const;
    bool isJpg(const unsigned char* data, ssize_t dataLen) const;
    bool isTiff(const unsigned char* data, ssize_t dataLen) const;
    bool isWebp(const unsigned char* data, ssize_t dataLen) const;
    bool isPvr(const unsigned char* data, ssize_t dataLen) const;
    bool isEtc(const unsigned char* data, ssize_t dataLen) const;
    bool isS3TC(const unsigned char* data, ssize_t dataLen) const;
    bool isATITC(const unsigned char* data, ssize_t dataLen) const;
    Format detectFormat(const unsigned char* data, ssize_t dataLen) const;

protected:
    bool initWithJpgData(const unsigned char* data, ssize_t dataLen);
    bool initWithPngData(const unsigned char* data, ssize_t dataLen);
    bool initWithTiffData(const unsigned char* data, ssize_t dataLen);
    bool initWithWebpData(const unsigned char* data, ssize_t dataLen);
    // Version 2, else version 3.
    bool initWithPVRData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv2Data(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv3Data(const unsigned char* data, ssize_t dataLen);
    bool initWithETCData(const unsigned char* data, ssize_t dataLen);
    bool initWithS3TCData(const unsigned char* data, ssize_t dataLen);
    bool initWithATITCData(const unsigned char* data, ssize_t dataLen);
    // Takes over the pixels of a loaded record, which the caller still destroys.
    bool initWithTGAData(sImageTGA* tgaData);

    bool saveImageToPNG(const std::string& filePath, bool isToRGB = true);
    bool saveImageToJPG(const std::string& filePath);

    // Frees the pixel data and forgets its length, after a decoder failed.
    void discardData();

    unsigned char* _data;
    ssize_t _dataLen;
    int _width;
    int _height;
    // Set when the mipmap levels were decoded into buffers of their own.
    bool _unpack;
    Format _fileType;
    Texture2D::PixelFormat _renderFormat;
    _MipmapInfo _mipmaps[MIPMAP_MAX];
    int _numberOfMipmaps;
    bool _hasPremultipliedAlpha;
    std::string _filePath;

    static bool s_PVRImagesHavePremultipliedAlpha;
};

} // namespace kiln
