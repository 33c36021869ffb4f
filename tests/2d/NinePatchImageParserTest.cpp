/*
 * Feeds the nine-patch parser small images built in memory and checks the stretch spans, byte
 * offsets and cap insets it derives from them. Opaque pixels along one row and one column act as
 * markers; a span comes back as a Vec2 holding the first opaque index and the first index after
 * it, and the cap inset combines both spans. The helpers place markers in image coordinates, so a
 * test with a frame has to subtract the frame's origin to get the expected span. The later tests
 * hand over frames and pixel data that must be refused, and capture standard output to check the
 * reason logged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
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
    // The buffer starts zeroed, hence fully transparent, and each listed pixel becomes opaque
    // white. The pixel (x, y) starts at byte (y * width + x) * 4: with a width of 10, (3, 0) is
    // byte 12. The coordinates are not checked, so they must lie inside the image.
    MarkerImage(int width, int height, const std::vector<std::pair<int, int>>& opaque)
        : _pixels(static_cast<size_t>(width) * height * 4, 0)
    {
        for (const auto& p : opaque)
        {
            unsigned char* pixel = &_pixels[(static_cast<size_t>(p.second) * width + p.first) * 4];
            pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
        }
        _image = new Image();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(_image->initWithRawData(_pixels.data(), static_cast<ssize_t>(_pixels.size()), width, height, 8));
    }
    // Gives back the reference that new created. The tests declare the image before its parser, so
    // the parser is gone by the time this runs.
    ~MarkerImage() { _image->release(); }

    Image* get() const { return _image; }

private:
    std::vector<unsigned char> _pixels;
    Image* _image;
};

// The end is exclusive, as in the parser's own spans: row(0, 3, 7) marks x 3 to 6, and the margin
// expected for it is (3, 7).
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
    // A bare ".9.png" is refused because the suffix needs a name in front of it, while a single
    // letter is enough.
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
             // Marks x 1 to 2 and x 5 to 7. The transparent pixel at 3 closes the first span, so
             // the second is not reached.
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
        // A single row is enough here, since the horizontal margin is read from the top row alone.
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
    // With no frame given the whole image is the frame, hence the size of 3 x 10.
    NinePatchImageParser parser(image.get());
    EXPECT_EQ(parser.getFrameWidth(), 3);
    EXPECT_EQ(parser.getFrameHeight(), 10);
    const Vec2 margin = parser.parseVerticalMargin();
    EXPECT_FLOAT_EQ(margin.x, 2.0f);
    EXPECT_FLOAT_EQ(margin.y, 6.0f);
}

TEST(NinePatchImageParser, capInsetIsInPoints)
{
    // The factor of 2 halves the pixel spans. Horizontally 4 to 14 gives x 2 and width 5, and
    // vertically 6 to 14 gives y 3 and height 4.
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
    // Column 7 is the last stored column, 2 + 6 - 1. Its opaque rows 2 to 3 are 1 to 2 once the
    // frame's top row 1 is taken off, and the opaque columns 3 to 5 of row 1 are 1 to 3 once
    // column 2 is taken off.
    auto last = column(7, 2, 4);
    opaque.insert(opaque.end(), last.begin(), last.end());
    MarkerImage image(8, 8, opaque);
    NinePatchImageParser parser(image.get(), Rect(2, 1, 4, 6), true);
    EXPECT_EQ(parser.getFrameWidth(), 6);
    EXPECT_EQ(parser.getFrameHeight(), 4);
    EXPECT_EQ(parser.getPixelOriginOffset(NinePatchImageParser::Direction::HORIZONTAL), (1 * 8 + 2) * 4);
    // The horizontal scan starts at pixel 10, byte 40. The vertical one starts in the same row at
    // the last stored pixel: 40 + 24 - 4 = 60, which is column 7.
    EXPECT_EQ(parser.getPixelOriginOffset(NinePatchImageParser::Direction::VERTICAL), (1 * 8 + 2) * 4 + 6 * 4 - 4);

    const Vec2 horizontal = parser.parseHorizontalMargin();
    EXPECT_FLOAT_EQ(horizontal.x, 1.0f);
    EXPECT_FLOAT_EQ(horizontal.y, 4.0f);
    const Vec2 vertical = parser.parseVerticalMargin();
    EXPECT_FLOAT_EQ(vertical.x, 1.0f);
    EXPECT_FLOAT_EQ(vertical.y, 3.0f);
    // The spans swap when the frame is turned back: the vertical length 3 - 1 = 2 becomes the
    // width and the horizontal length 4 - 1 = 3 the height. The origin is the frame's (2, 1) plus
    // a start of 1 each way.
    expectRectEq(parser.parseCapInset(), Rect(3, 2, 2, 3));
}

TEST(NinePatchImageParser, withoutAnImageTheInsetIsEmpty)
{
    NinePatchImageParser parser;
    expectRectEq(parser.parseCapInset(), Rect(0, 0, 0, 0));
    // A valid frame does not help without an image: the null has to be noticed before any pixel is
    // looked up.
    parser.setSpriteFrameInfo(nullptr, Rect(0, 0, 10, 10), false);
    expectRectEq(parser.parseCapInset(), Rect(0, 0, 0, 0));
}

namespace {

// An image holding pixels in any format, with any length, as a decoder or a
// broken one might leave it.
class FormattedImage : public Image
{
public:
    // Fills the base class's fields directly, so format, size and length need not agree. malloc(0)
    // may return null, so an empty list still gets one byte while _dataLen stays 0. The buffer is
    // left to the base class, as this class has no destructor.
    FormattedImage(kiln::Texture2D::PixelFormat format, int width, int height, std::vector<unsigned char> pixels)
    {
        _data = static_cast<unsigned char*>(std::malloc(pixels.empty() ? 1 : pixels.size()));
        std::copy(pixels.begin(), pixels.end(), _data);
        _dataLen = static_cast<ssize_t>(pixels.size());
        _width = width;
        _height = height;
        _renderFormat = format;
    }
};

// Returns what the action wrote to standard output, so it works only for messages logged there. A
// failed expectation inside the action prints there too and ends up in the returned text. Captures
// cannot be nested.
std::string capturedLogOf(const std::function<void()>& action)
{
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

} // namespace

TEST(NinePatchImageParser, framesOutsideTheImageAreRefusedWithoutReadingIt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Opaque top row (but its last pixel) and left column: any frame that
    // were read would give margins.
    auto opaque = row(0, 0, 7);
    auto left = column(0, 0, 8);
    opaque.insert(opaque.end(), left.begin(), left.end());
    MarkerImage image(8, 8, opaque);

    // Each frame targets one check. 2147483520 is the largest float below 2^31, so it fits an int
    // alone but not when doubled. Row 1073741824 times a width of 8 is 2^33, which cut to 32 bits
    // is 0 and would pass for the first row. Comparisons with NaN are false, so a test for being
    // outside would let it through, and converting an out-of-range float to int is undefined, so
    // the bounds must be checked before converting.
    const struct
    {
        const char* what;
        Rect frame;
        bool rotated;
    } hostile[] = {
        {"NaN origin", Rect(nan, 0, 4, 4), false},
        {"NaN size", Rect(0, 0, 4, nan), true},
        {"infinite width", Rect(0, 0, inf, 4), false},
        {"negative infinite origin", Rect(-inf, 0, 4, 4), false},
        {"origin past int", Rect(3e9f, 3e9f, 4, 4), false},
        {"size past int", Rect(0, 0, 1e30f, 1e30f), true},
        {"origin and size that overflow int together", Rect(2147483520.0f, 0, 2147483520.0f, 1), false},
        {"row times width past int", Rect(0, 1073741824.0f, 1, 1), false},
        {"negative origin", Rect(-1, 0, 4, 4), false},
        {"negative width", Rect(0, 0, -4, 4), false},
        {"one pixel past the right edge", Rect(5, 0, 4, 8), false},
        {"one pixel past the bottom", Rect(0, 1, 8, 8), false},
        {"rotated, stored area past the right edge", Rect(0, 0, 4, 9), true},
    };
    for (const auto& c : hostile)
    {
        NinePatchImageParser parser(image.get(), c.frame, c.rotated);
        std::string log = capturedLogOf([&] { expectRectEq(parser.parseCapInset(), Rect(0, 0, 0, 0)); });
        EXPECT_NE(log.find("does not lie inside image"), std::string::npos) << c.what << ": " << log;
        // The cap inset needs both margins, yet a bad frame is to be reported once and not once
        // per margin.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": one line per refusal";
        log = capturedLogOf([&] {
            const Vec2 horizontal = parser.parseHorizontalMargin();
            const Vec2 vertical = parser.parseVerticalMargin();
            EXPECT_EQ(horizontal, Vec2(0, 0)) << c.what;
            EXPECT_EQ(vertical, Vec2(0, 0)) << c.what;
        });
        // The getters stay defined for any frame.
        parser.getFrameWidth();
        // The results are ignored; what matters is that these calls neither convert an
        // out-of-range float nor overflow.
        parser.getFrameHeight();
        parser.getPixelOriginOffset(NinePatchImageParser::Direction::HORIZONTAL);
        parser.getPixelOriginOffset(NinePatchImageParser::Direction::VERTICAL);
    }

    // The frame that fills the image exactly, and a fractional one whose
    // whole pixels lie inside, are still read.
    NinePatchImageParser whole(image.get(), Rect(0, 0, 8, 8), false);
    // The top row is opaque at x 0 to 6, so the span ends at 7. Had a refused frame been read, it
    // would have found these markers.
    EXPECT_EQ(whole.parseHorizontalMargin(), Vec2(0, 7));
    // The origin 0.5 is cut to 0 and the width 7.9 to 7, so the whole pixels fit although 0.5 +
    // 7.9 exceeds 8. Being rotated, the frame is stored 8 wide and 7 high.
    NinePatchImageParser fractional(image.get(), Rect(0.5f, 0, 7.9f, 8), true);
    EXPECT_EQ(fractional.parseHorizontalMargin(), Vec2(0, 7));
    EXPECT_EQ(fractional.getFrameWidth(), 8);
    EXPECT_EQ(fractional.getFrameHeight(), 7);
}

TEST(NinePatchImageParser, markersAreReadInTheImagesOwnFormat)
{
    typedef kiln::Texture2D::PixelFormat PF;
    // A 6 x 3 image whose top row is opaque at x 2..3 and whose left column
    // is opaque at y 1; alpha is the last byte of each pixel in every format.
    const int width = 6;
    const int height = 3;
    // Only the last byte of a marked pixel is set. For (0, 1) at 4 bytes per pixel that is (6 + 0)
    // * 4 + 3 = 27.
    auto pixelsOf = [&](int bytesPerPixel) {
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * bytesPerPixel, 0);
        for (const auto& [x, y] : {std::pair<int, int>{2, 0}, {3, 0}, {0, 1}})
            pixels[(static_cast<size_t>(y) * width + x) * bytesPerPixel + bytesPerPixel - 1] = 255;
        return pixels;
    };
    const struct
    {
        PF format;
        int bytesPerPixel;
    } formats[] = {{PF::RGBA8888, 4}, {PF::AI88, 2}, {PF::A8, 1}};
    for (const auto& f : formats)
    {
        SCOPED_TRACE(static_cast<int>(f.format));
        FormattedImage image(f.format, width, height, pixelsOf(f.bytesPerPixel));
        NinePatchImageParser parser(&image);
        EXPECT_EQ(parser.getPixelOriginOffset(NinePatchImageParser::Direction::HORIZONTAL), 0);
        EXPECT_EQ(parser.parseHorizontalMargin(), Vec2(2, 4));
        EXPECT_EQ(parser.parseVerticalMargin(), Vec2(1, 2));
        // The frame starts at pixel 6 + 1 = 7, so its offset is 28, 14 or 7 bytes depending on the
        // format. A fixed step of 4 bytes would miss in the two smaller ones.
        NinePatchImageParser framed(&image, Rect(1, 1, 5, 2), false);
        EXPECT_EQ(framed.getPixelOriginOffset(NinePatchImageParser::Direction::HORIZONTAL),
                  (width + 1) * f.bytesPerPixel);
    }

    // No alpha byte to read, or fewer bytes than the size needs: refused.
    const struct
    {
        const char* what;
        PF format;
        std::vector<unsigned char> pixels;
        const char* logged;
    } refused[] = {
        {"RGB without alpha", PF::RGB888, pixelsOf(3), "carries no alpha byte"},
        {"grey without alpha", PF::I8, pixelsOf(1), "carries no alpha byte"},
        {"RGBA data one byte short", PF::RGBA8888,
         std::vector<unsigned char>(static_cast<size_t>(width) * height * 4 - 1, 255), "holds only 71 bytes"},
    };
    // The data would yield margins if it were read: pixelsOf sets the last byte even where that is
    // no alpha, and the short buffer is 255 throughout. RGBA needs 6 * 3 * 4 = 72 bytes, so 71 are
    // too few.
    for (const auto& c : refused)
    {
        FormattedImage image(c.format, width, height, c.pixels);
        NinePatchImageParser parser(&image);
        const std::string log = capturedLogOf([&] { EXPECT_EQ(parser.parseHorizontalMargin(), Vec2(0, 0)) << c.what; });
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
    }
}
