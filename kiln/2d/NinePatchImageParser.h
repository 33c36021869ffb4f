#pragma once

#include <cstdint>
#include <string>

#include "math/Rect.h"
#include "math/Vec2.h"

namespace kiln {

class Image;

// Reads the stretch markers of a nine-patch image (a ".9.png" whose top row
// and left column mark the stretchable spans with opaque pixels) and turns
// them into a cap-inset rectangle. The markers are read from the alpha of
// the image's own pixel format (RGBA8888, BGRA8888, AI88 or A8), rows from
// the top. An image in another format, or a frame that does not lie inside
// its image, is refused with a log line and gives empty margins.
class NinePatchImageParser
{
public:
    enum class Direction
    {
        HORIZONTAL = 0,
        VERTICAL = 1
    };

    static bool isNinePatchImage(const std::string& filepath);

    NinePatchImageParser();
    // The frame is the whole image.
    explicit NinePatchImageParser(Image* image);
    // A rotated frame is stored turned by 90 degrees, as in sprite sheets.
    NinePatchImageParser(Image* image, const Rect& frameRect, bool rotated);
    virtual ~NinePatchImageParser();

    void setSpriteFrameInfo(Image* image, const Rect& frameRect, bool rotated);

    // In points (pixels divided by the content scale factor).
    Rect parseCapInset() const;

    // Stored size of the frame in whole pixels (clamped to the int range).
    int getFrameWidth() const;
    int getFrameHeight() const;
    // Byte offset of the first pixel of the marker line; -1 when it does not
    // fit an int.
    int getPixelOriginOffset(Direction direction) const;
    // (start, end) of the stretchable span along the marker line.
    Vec2 parseHorizontalMargin() const;
    Vec2 parseVerticalMargin() const;

protected:
    // Where the alpha of one pixel sits in the image's data.
    struct PixelLayout
    {
        int64_t bytesPerPixel;
        int64_t alphaOffset;
    };

    // Whether the image can be read and the frame lies inside it; logs one
    // line naming the image and the frame when not.
    bool canParse(PixelLayout* layout) const;
    int64_t pixelOriginOffset(Direction direction, int64_t bytesPerPixel) const;
    Vec2 horizontalMargin(const PixelLayout& layout) const;
    Vec2 verticalMargin(const PixelLayout& layout) const;
    Vec2 scanMarkerLine(int64_t originOffset, int64_t stepBytes, int64_t length, int64_t alphaOffset) const;

    Image* _image;
    Rect _imageFrame;
    bool _isRotated;
};

} // namespace kiln
