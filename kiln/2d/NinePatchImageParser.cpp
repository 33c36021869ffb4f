/*
 * Finds the stretchable area of a nine-patch image by reading the alpha of marker pixels along the
 * frame's top row and along one of its side columns. A parse first checks the image and frame,
 * which also yields the pixel layout, then turns the frame's origin into a byte offset and scans
 * from there for the marker run. The frame may be the whole image or a part of a larger sheet,
 * possibly stored rotated. Margins come back in pixels, the cap inset divided by the content scale
 * factor.
 */
#include "2d/NinePatchImageParser.h"

#include <climits>
#include <cmath>

#include "base/Director.h"
#include "base/Log.h"
#include "platform/Image.h"

namespace kiln {

namespace {

// Marks an offset that a product or sum of the frame's values pushed past
// the 64-bit range.
const int64_t kNoOffset = INT64_MIN;

// The integer part of a frame value. Frames come from sprite-sheet files, so
// NaN and values beyond int are clamped rather than converted blindly.
int truncatedToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // As a float this limit rounds up to 2147483648, the first value that no longer fits an int.
    // Every float below it converts exactly after truncation, while casting one at or above it
    // would be undefined behaviour.
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

// Where the alpha byte of a pixel sits, for the formats that carry one as a
// whole byte; false for the others.
bool alphaLayoutOf(Texture2D::PixelFormat format, int64_t* bytesPerPixel, int64_t* alphaOffset)
{
    switch (format)
    {
    case Texture2D::PixelFormat::RGBA8888:
    case Texture2D::PixelFormat::BGRA8888:
        *bytesPerPixel = 4;
        *alphaOffset = 3;
        return true;
    case Texture2D::PixelFormat::AI88:
        *bytesPerPixel = 2;
        *alphaOffset = 1;
        return true;
    case Texture2D::PixelFormat::A8:
        *bytesPerPixel = 1;
        *alphaOffset = 0;
        return true;
    default:
        // Both outputs stay untouched here, so the caller's starting values survive;
        // getPixelOriginOffset relies on that for formats without an alpha byte.
        return false;
    }
}

const char* nameOf(const Image* image)
{
    return image->getFilePath().empty() ? "(from memory)" : image->getFilePath().c_str();
}

} // namespace

bool NinePatchImageParser::isNinePatchImage(const std::string& filepath)
{
    static const std::string suffix = ".9.png";
    // The suffix has 6 characters, so the minimum of 7 demands at least one in front of it:
    // "a.9.png" matches, ".9.png" alone does not. The size test must also come first, as it keeps
    // the subtraction from wrapping around.
    return filepath.size() >= 7 && filepath.compare(filepath.size() - suffix.size(), suffix.size(), suffix) == 0;
}

NinePatchImageParser::NinePatchImageParser() : _image(nullptr), _isRotated(false)
{
}

NinePatchImageParser::NinePatchImageParser(Image* image) : _image(image), _isRotated(false)
{
    if (_image)
        _imageFrame = Rect(0.0f, 0.0f, static_cast<float>(_image->getWidth()), static_cast<float>(_image->getHeight()));
}

NinePatchImageParser::NinePatchImageParser(Image* image, const Rect& frameRect, bool rotated)
    : _image(image), _imageFrame(frameRect), _isRotated(rotated)
{
}

NinePatchImageParser::~NinePatchImageParser() = default;

void NinePatchImageParser::setSpriteFrameInfo(Image* image, const Rect& frameRect, bool rotated)
{
    _image = image;
    _imageFrame = frameRect;
    _isRotated = rotated;
}

// Width as the pixels lie in the image, not as the sprite is shown. A rotated frame keeps its
// unrotated size, so one of 30 x 50 covers 50 columns and 30 rows.
int NinePatchImageParser::getFrameWidth() const
{
    return truncatedToInt(_isRotated ? _imageFrame.size.height : _imageFrame.size.width);
}

int NinePatchImageParser::getFrameHeight() const
{
    return truncatedToInt(_isRotated ? _imageFrame.size.width : _imageFrame.size.height);
}

int NinePatchImageParser::getPixelOriginOffset(Direction direction) const
{
    int64_t bytesPerPixel = 4;
    int64_t alphaOffset = 3;
    if (_image)
        alphaLayoutOf(_image->getRenderFormat(), &bytesPerPixel, &alphaOffset);
    const int64_t offset = pixelOriginOffset(direction, bytesPerPixel);
    // An offset that was out of range, or that does not fit an int, is reported as -1. The parsing
    // itself uses the 64-bit value instead.
    return offset >= INT_MIN && offset <= INT_MAX && offset != kNoOffset ? static_cast<int>(offset) : -1;
}

int64_t NinePatchImageParser::pixelOriginOffset(Direction direction, int64_t bytesPerPixel) const
{
    const int64_t imageWidth = _image ? _image->getWidth() : 0;
    int64_t pixel = 0;
    // Rows above the frame count by the full image width, since the frame may be part of a sheet.
    // In an image 100 pixels wide with 4 bytes per pixel, a frame at (10, 2) starts at pixel 210,
    // byte 840. If it is rotated with a size height of 30, its vertical markers start 29 pixels
    // further, at byte 956.
    if (__builtin_mul_overflow(static_cast<int64_t>(truncatedToInt(_imageFrame.origin.y)), imageWidth, &pixel) ||
        __builtin_add_overflow(pixel, static_cast<int64_t>(truncatedToInt(_imageFrame.origin.x)), &pixel))
        return kNoOffset;
    // The vertical markers of a rotated frame run down its last stored column.
    if (direction == Direction::VERTICAL && _isRotated &&
        __builtin_add_overflow(pixel, static_cast<int64_t>(truncatedToInt(_imageFrame.size.height)) - 1, &pixel))
        return kNoOffset;
    int64_t offset = 0;
    if (__builtin_mul_overflow(pixel, bytesPerPixel, &offset))
        return kNoOffset;
    return offset;
}

bool NinePatchImageParser::canParse(PixelLayout* layout) const
{
    if (!_image || !_image->getData())
    {
        log("NinePatchImageParser: no image pixels to read the markers from");
        return false;
    }
    if (!alphaLayoutOf(_image->getRenderFormat(), &layout->bytesPerPixel, &layout->alphaOffset))
    {
        log("NinePatchImageParser: image %s has pixel format %d, which carries no alpha byte for markers",
            nameOf(_image), static_cast<int>(_image->getRenderFormat()));
        return false;
    }
    // The data must hold every row in full: a 10 x 10 image at 4 bytes per pixel with 396 bytes
    // yields 396 / 4 / 10 = 9 rows and is refused.
    const int64_t width = _image->getWidth();
    const int64_t height = _image->getHeight();
    // Divided rather than multiplied, so no product of hostile sizes can overflow.
    if (width <= 0 || height <= 0 || _image->getDataLen() / layout->bytesPerPixel / width < height)
    {
        log("NinePatchImageParser: image %s of %lld x %lld pixels holds only %lld bytes", nameOf(_image),
            static_cast<long long>(width), static_cast<long long>(height),
            static_cast<long long>(_image->getDataLen()));
        return false;
    }

    // Sheets may hold fractional pixel rectangles; their integer parts are
    // what is read, so those are what must lie inside. NaN and infinities
    // have no integer part and are refused first.
    const bool finite = std::isfinite(_imageFrame.origin.x) && std::isfinite(_imageFrame.origin.y) &&
                        std::isfinite(_imageFrame.size.width) && std::isfinite(_imageFrame.size.height);
    const int64_t x = truncatedToInt(_imageFrame.origin.x);
    const int64_t y = truncatedToInt(_imageFrame.origin.y);
    const int64_t storedWidth = getFrameWidth();
    const int64_t storedHeight = getFrameHeight();
    // The stored extents are used, so a rotated frame is tested with its sides swapped. The
    // operands are int values widened to 64 bits, so the sums cannot overflow even for clamped
    // coordinates.
    const bool inside = finite && x >= 0 && y >= 0 && storedWidth >= 0 && storedHeight >= 0 &&
                        x + storedWidth <= width && y + storedHeight <= height;
    if (!inside)
    {
        log("NinePatchImageParser: frame (%g, %g, %g x %g)%s does not lie inside image %s of %lld x %lld pixels",
            static_cast<double>(_imageFrame.origin.x), static_cast<double>(_imageFrame.origin.y),
            static_cast<double>(_imageFrame.size.width), static_cast<double>(_imageFrame.size.height),
            _isRotated ? " stored rotated" : "", nameOf(_image), static_cast<long long>(width),
            static_cast<long long>(height));
        return false;
    }
    return true;
}

// Returns the position where the marker run starts and the first transparent position after it.
// Alphas 0, 0, 255, 255, 255, 0 give (2, 5), a run of 3 pixels; a line without markers gives (0,
// 0). The scan stops where the first run ends, so later ones are ignored. It reads the image
// unchecked, so canParse must have succeeded.
Vec2 NinePatchImageParser::scanMarkerLine(int64_t originOffset, int64_t stepBytes, int64_t length,
                                          int64_t alphaOffset) const
{
    if (length < 0)
        return Vec2(0.0f, 0.0f);

    const unsigned char* data = _image->getData();
    const int64_t dataLen = _image->getDataLen();
    // Pixels outside the image data count as transparent. The frame lies
    // inside the image, so no index here passes the 64-bit range.
    auto alphaAt = [&](int64_t position) -> unsigned char {
        const int64_t index = originOffset + position * stepBytes + alphaOffset;
        return (index >= 0 && index < dataLen) ? data[index] : 0;
    };

    // Seeding with the first pixel means a run already open there is no change to detect, and its
    // start stays 0.
    unsigned char last = alphaAt(0);
    int64_t start = 0;
    int64_t end = 0;
    for (int64_t i = 1; i <= length; ++i)
    {
        const unsigned char alpha = alphaAt(i);
        if (alpha != last)
        {
            if (alpha != 0)
            {
                start = i;
            }
            else
            {
                end = i;
                break;
            }
        }
        last = alpha;
    }
    return Vec2(static_cast<float>(start), static_cast<float>(end));
}

Vec2 NinePatchImageParser::horizontalMargin(const PixelLayout& layout) const
{
    return scanMarkerLine(pixelOriginOffset(Direction::HORIZONTAL, layout.bytesPerPixel), layout.bytesPerPixel,
                          getFrameWidth(), layout.alphaOffset);
}

Vec2 NinePatchImageParser::verticalMargin(const PixelLayout& layout) const
{
    // One step down is a whole row of the image, not of the frame, so the scan stays in its column
    // inside a sheet.
    const int64_t rowBytes = static_cast<int64_t>(_image->getWidth()) * layout.bytesPerPixel;
    return scanMarkerLine(pixelOriginOffset(Direction::VERTICAL, layout.bytesPerPixel), rowBytes, getFrameHeight(),
                          layout.alphaOffset);
}

Vec2 NinePatchImageParser::parseHorizontalMargin() const
{
    PixelLayout layout;
    return canParse(&layout) ? horizontalMargin(layout) : Vec2(0.0f, 0.0f);
}

Vec2 NinePatchImageParser::parseVerticalMargin() const
{
    PixelLayout layout;
    return canParse(&layout) ? verticalMargin(layout) : Vec2(0.0f, 0.0f);
}

Rect NinePatchImageParser::parseCapInset() const
{
    PixelLayout layout;
    // One check covers both scans below, and its layout is shared by them. On failure the inset is
    // empty and the director is not asked for a scale.
    if (!canParse(&layout))
        return Rect(0.0f, 0.0f, 0.0f, 0.0f);

    const Vec2 horizontal = horizontalMargin(layout);
    const Vec2 vertical = verticalMargin(layout);
    Rect capInsets;
    if (_isRotated)
    {
        // Rotation swaps the axes: the run along the vertical markers gives the inset's width, and
        // the horizontal run gives its height.
        capInsets = Rect(vertical.y, _imageFrame.size.height - horizontal.y, vertical.y - vertical.x,
                         horizontal.y - horizontal.x);
    }
    else
    {
        capInsets = Rect(horizontal.x, vertical.x, horizontal.y - horizontal.x, vertical.y - vertical.x);
    }

    // The scans count image pixels, while the result is in scaled units: a horizontal run from 4
    // to 12 at a factor of 2 becomes an origin of 2 and a width of 4.
    const float scale = Director::getInstance()->getContentScaleFactor();
    return Rect(capInsets.origin.x / scale, capInsets.origin.y / scale, capInsets.size.width / scale,
                capInsets.size.height / scale);
}

} // namespace kiln
