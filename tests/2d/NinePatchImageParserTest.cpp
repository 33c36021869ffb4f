#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "2d/NinePatchImageParser.h"
#include "base/Director.h"
#include "math/Rect.h"
#include "platform/Image.h"
#include "support/DirectorMetrics.h"

using kiln::Director;
using kiln::Image;
using kiln::NinePatchImageParser;
using kiln::Rect;
using kiln::Size;
using kiln::Vec2;
using kiln::testing::DirectorMetrics;

namespace {

// An RGBA image, transparent except for the opaque pixels listed (x, y).
class MarkerImage
{
public:
    MarkerImage(int width, int height, const std::vector<std::pair<int, int>>& opaque)
        : _pixels(static_cast<size_t>(width) * height * 4, 0)
    {
        for (const auto& p : opaque)
        {
            unsigned char* pixel = &_pixels[(static_cast<size_t>(p.second) * width + p.first) * 4];
            pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
        }
        _image = new Image();
        EXPECT_TRUE(_image->initWithRawData(_pixels.data(), static_cast<ssize_t>(_pixels.size()), width, height, 8));
    }
    ~MarkerImage() { _image->release(); }

    Image* get() const { return _image; }

private:
    std::vector<unsigned char> _pixels;
    Image* _image;
};

std::vector<std::pair<int, int>> row(int y, int from, int to)
{
    std::vector<std::pair<int, int>> pixels;
    for (int x = from; x < to; ++x)
        pixels.emplace_back(x, y);
    return pixels;
}

std::vector<std::pair<int, int>> column(int x, int from, int to)
{
    std::vector<std::pair<int, int>> pixels;
    for (int y = from; y < to; ++y)
        pixels.emplace_back(x, y);
    return pixels;
}

void expectRectEq(const Rect& actual, const Rect& expected)
{
    EXPECT_FLOAT_EQ(actual.origin.x, expected.origin.x);
    EXPECT_FLOAT_EQ(actual.origin.y, expected.origin.y);
    EXPECT_FLOAT_EQ(actual.size.width, expected.size.width);
    EXPECT_FLOAT_EQ(actual.size.height, expected.size.height);
}

} // namespace

TEST(NinePatchImageParser, recognisesNinePatchNames)
{
    const struct
    {
        const char* path;
        bool expected;
    } cases[] = {
        {"button.9.png", true}, {"a.9.png", true},     {"res/ui/panel.9.png", true},
        {".9.png", false},      {"button.png", false}, {"button.9.jpg", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NinePatchImageParser::isNinePatchImage(c.path), c.expected) << c.path;
}

TEST(NinePatchImageParser, horizontalMarginIsTheFirstOpaqueSpan)
{
    const struct
    {
        std::vector<std::pair<int, int>> opaque;
        Vec2 expected;
    } cases[] = {
        {row(0, 3, 7), Vec2(3, 7)},
        {{}, Vec2(0, 0)},
        {row(0, 0, 4), Vec2(0, 4)},
        // Only the first span counts.
        {[] {
             auto pixels = row(0, 1, 3);
             auto more = row(0, 5, 8);
             pixels.insert(pixels.end(), more.begin(), more.end());
             return pixels;
         }(),
         Vec2(1, 3)},
        // Opaque up to the frame's edge: the pixel past the data is transparent.
        {row(0, 6, 10), Vec2(6, 10)},
    };
    for (const auto& c : cases)
    {
        MarkerImage image(10, 1, c.opaque);
        NinePatchImageParser parser(image.get());
        const Vec2 margin = parser.parseHorizontalMargin();
        EXPECT_FLOAT_EQ(margin.x, c.expected.x);
        EXPECT_FLOAT_EQ(margin.y, c.expected.y);
    }
}

TEST(NinePatchImageParser, verticalMarginRunsDownTheFirstColumn)
{
    MarkerImage image(3, 10, column(0, 2, 6));
    NinePatchImageParser parser(image.get());
    EXPECT_EQ(parser.getFrameWidth(), 3);
    EXPECT_EQ(parser.getFrameHeight(), 10);
    const Vec2 margin = parser.parseVerticalMargin();
    EXPECT_FLOAT_EQ(margin.x, 2.0f);
    EXPECT_FLOAT_EQ(margin.y, 6.0f);
}

TEST(NinePatchImageParser, capInsetIsInPoints)
{
    DirectorMetrics metrics(Size::ZERO, Director::Projection::_3D, 2.0f);
    auto opaque = row(0, 4, 14);
    auto left = column(0, 6, 14);
    opaque.insert(opaque.end(), left.begin(), left.end());
    MarkerImage image(16, 16, opaque);
    NinePatchImageParser parser(image.get());
    expectRectEq(parser.parseCapInset(), Rect(2, 3, 5, 4));
}

TEST(NinePatchImageParser, rotatedFrameReadsItsStoredRowAndLastColumn)
{
    // Frame (2, 1, 4, 6) stored turned: 6 pixels wide, 4 high, at columns
    // 2..7 and rows 1..4 of the image.
    auto opaque = row(1, 3, 6);
    auto last = column(7, 2, 4);
    opaque.insert(opaque.end(), last.begin(), last.end());
    MarkerImage image(8, 8, opaque);
    NinePatchImageParser parser(image.get(), Rect(2, 1, 4, 6), true);
    EXPECT_EQ(parser.getFrameWidth(), 6);
    EXPECT_EQ(parser.getFrameHeight(), 4);
    EXPECT_EQ(parser.getPixelOriginOffset(NinePatchImageParser::Direction::HORIZONTAL), (1 * 8 + 2) * 4);
    EXPECT_EQ(parser.getPixelOriginOffset(NinePatchImageParser::Direction::VERTICAL), (1 * 8 + 2) * 4 + 6 * 4 - 4);

    const Vec2 horizontal = parser.parseHorizontalMargin();
    EXPECT_FLOAT_EQ(horizontal.x, 1.0f);
    EXPECT_FLOAT_EQ(horizontal.y, 4.0f);
    const Vec2 vertical = parser.parseVerticalMargin();
    EXPECT_FLOAT_EQ(vertical.x, 1.0f);
    EXPECT_FLOAT_EQ(vertical.y, 3.0f);
    expectRectEq(parser.parseCapInset(), Rect(3, 2, 2, 3));
}

TEST(NinePatchImageParser, withoutAnImageTheInsetIsEmpty)
{
    NinePatchImageParser parser;
    expectRectEq(parser.parseCapInset(), Rect(0, 0, 0, 0));
    parser.setSpriteFrameInfo(nullptr, Rect(0, 0, 10, 10), false);
    expectRectEq(parser.parseCapInset(), Rect(0, 0, 0, 0));
}
