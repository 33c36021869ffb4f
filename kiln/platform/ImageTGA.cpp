// The TGA side of Image: taking over the pixels of a loaded TGA record.

#include "platform/Image.h"

#include "platform/TGAlib.h"

#include <cstdlib>

namespace kiln {

typedef Texture2D::PixelFormat PixelFormat;

namespace {

PixelFormat tgaRenderFormat(int type, int depth)
{
    if (type == 2 || type == 10)
    {
        switch (depth)
        {
        case 32: return PixelFormat::RGBA8888;
        case 24: return PixelFormat::RGB888;
        case 16: return PixelFormat::RGB5A1;
        default: return PixelFormat::NONE;
        }
    }
    if (type == 3 && depth == 8)
    {
        return PixelFormat::I8;
    }
    return PixelFormat::NONE;
}

} // namespace

bool Image::initWithTGAData(tImageTGA* tgaData)
{
    if (tgaData == nullptr || tgaData->status != TGA_OK || tgaData->imageData == nullptr)
    {
        return false;
    }
    const PixelFormat format = tgaRenderFormat(tgaData->type, tgaData->pixelDepth);
    if (format == PixelFormat::NONE)
    {
        // The record's pointer is cleared with the pixels, so destroying the record cannot free them again.
        std::free(tgaData->imageData);
        tgaData->imageData = nullptr;
        return false;
    }
    std::free(_data);
    _data = tgaData->imageData;
    tgaData->imageData = nullptr;
    _width = tgaData->width;
    _height = tgaData->height;
    _dataLen = static_cast<ssize_t>(_width) * _height * tgaData->pixelDepth / 8;
    _renderFormat = format;
    _fileType = Format::TGA;
    _hasPremultipliedAlpha = false;
    return true;
}

} // namespace kiln
