#include "2d/NinePatchImageParser.h"

#include "base/Director.h"
#include "platform/Image.h"

namespace kiln {

bool NinePatchImageParser::isNinePatchImage(const std::string& filepath)
{
    static const std::string suffix = ".9.png";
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

int NinePatchImageParser::getFrameWidth() const
{
    return static_cast<int>(_isRotated ? _imageFrame.size.height : _imageFrame.size.width);
}

int NinePatchImageParser::getFrameHeight() const
{
    return static_cast<int>(_isRotated ? _imageFrame.size.width : _imageFrame.size.height);
}

int NinePatchImageParser::getPixelOriginOffset(Direction direction) const
{
    const int imageWidth = _image ? _image->getWidth() : 0;
    int offset = (static_cast<int>(_imageFrame.origin.y) * imageWidth + static_cast<int>(_imageFrame.origin.x)) * 4;
    // The vertical markers of a rotated frame run down its last stored column.
    if (direction == Direction::VERTICAL && _isRotated)
        offset += static_cast<int>(_imageFrame.size.height) * 4 - 4;
    return offset;
}

Vec2 NinePatchImageParser::scanMarkerLine(int originOffset, int stepBytes, int length) const
{
    if (!_image || !_image->getData() || length < 0)
        return Vec2(0.0f, 0.0f);

    const unsigned char* data = _image->getData();
    const long dataLen = static_cast<long>(_image->getDataLen());
    // Pixels outside the image data count as transparent.
    auto alphaAt = [&](int position) -> unsigned char {
        const long index = static_cast<long>(originOffset) + static_cast<long>(position) * stepBytes + 3;
        return (index >= 0 && index < dataLen) ? data[index] : 0;
    };

    unsigned char last = alphaAt(0);
    int start = 0;
    int end = 0;
    for (int i = 1; i <= length; ++i)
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

Vec2 NinePatchImageParser::parseHorizontalMargin() const
{
    return scanMarkerLine(getPixelOriginOffset(Direction::HORIZONTAL), 4, getFrameWidth());
}

Vec2 NinePatchImageParser::parseVerticalMargin() const
{
    const int rowBytes = _image ? _image->getWidth() * 4 : 0;
    return scanMarkerLine(getPixelOriginOffset(Direction::VERTICAL), rowBytes, getFrameHeight());
}

Rect NinePatchImageParser::parseCapInset() const
{
    const Vec2 horizontal = parseHorizontalMargin();
    const Vec2 vertical = parseVerticalMargin();
    Rect capInsets;
    if (_isRotated)
    {
        capInsets = Rect(vertical.y, _imageFrame.size.height - horizontal.y, vertical.y - vertical.x,
                         horizontal.y - horizontal.x);
    }
    else
    {
        capInsets = Rect(horizontal.x, vertical.x, horizontal.y - horizontal.x, vertical.y - vertical.x);
    }

    const float scale = Director::getInstance()->getContentScaleFactor();
    return Rect(capInsets.origin.x / scale, capInsets.origin.y / scale, capInsets.size.width / scale,
                capInsets.size.height / scale);
}

} // namespace kiln
