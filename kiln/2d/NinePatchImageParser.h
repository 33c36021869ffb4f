#pragma once

#include <string>

#include "math/Rect.h"
#include "math/Vec2.h"

namespace kiln {

class Image;

// Reads the stretch markers of a nine-patch image (a ".9.png" whose top row
// and left column mark the stretchable spans with opaque pixels) and turns
// them into a cap-inset rectangle. The image must hold RGBA pixels, 4 bytes
// each, alpha last, rows from the top.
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

    // Stored size of the frame in pixels.
    int getFrameWidth() const;
    int getFrameHeight() const;
    // Byte offset of the first pixel of the marker line.
    int getPixelOriginOffset(Direction direction) const;
    // (start, end) of the stretchable span along the marker line.
    Vec2 parseHorizontalMargin() const;
    Vec2 parseVerticalMargin() const;

protected:
    Vec2 scanMarkerLine(int originOffset, int stepBytes, int length) const;

    Image* _image;
    Rect _imageFrame;
    bool _isRotated;
};

} // namespace kiln
