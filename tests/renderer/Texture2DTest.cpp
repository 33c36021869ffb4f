#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/Texture2D.h"

using kiln::Texture2D;
typedef Texture2D::PixelFormat PF;

namespace {

// A texture that only carries a pixel format, for the members that read it.
class FormatOnlyTexture : public Texture2D
{
public:
    explicit FormatOnlyTexture(PF format) { _pixelFormat = format; }
};

std::vector<uint8_t> bytesOfWords(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 2);
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

const char* nameOf(PF format)
{
    return FormatOnlyTexture(format).getStringForFormat();
}

} // namespace

TEST(Texture2DPixelFormat, tableHoldsTheTwelveUploadableFormats)
{
    struct Row
    {
        PF format;
        uint32_t internalFormat, format_, type;
        int bpp;
        bool compressed, alpha;
    };
    const uint32_t none = 0xFFFFFFFFu;
    const Row rows[] = {
        // BGRA data lives in an RGBA texture: desktop GL has no BGRA internal format.
        {PF::BGRA8888, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 32, false, true},
        {PF::RGBA8888, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true},
        {PF::RGBA4444, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true},
        {PF::RGB5A1, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true},
        {PF::RGB565, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false},
        {PF::RGB888, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false},
        {PF::A8, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false},
        {PF::I8, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false},
        {PF::AI88, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true},
        {PF::S3TC_DXT1, 0x83F1, none, none, 4, true, false},
        {PF::S3TC_DXT3, 0x83F2, none, none, 8, true, false},
        {PF::S3TC_DXT5, 0x83F3, none, none, 8, true, false},
    };
    const auto& table = Texture2D::getPixelFormatInfoMap();
    ASSERT_EQ(table.size(), std::size(rows));
    for (const Row& row : rows)
    {
        SCOPED_TRACE(static_cast<int>(row.format));
        auto found = table.find(row.format);
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->second.internalFormat, row.internalFormat);
        EXPECT_EQ(found->second.format, row.format_);
        EXPECT_EQ(found->second.type, row.type);
        EXPECT_EQ(found->second.bpp, row.bpp);
        EXPECT_EQ(found->second.compressed, row.compressed);
        EXPECT_EQ(found->second.alpha, row.alpha);
    }
    for (PF missing : {PF::NONE, PF::AUTO, PF::PVRTC4, PF::PVRTC2A, PF::ETC, PF::ATC_RGB})
        EXPECT_EQ(table.count(missing), 0u) << static_cast<int>(missing);
}

TEST(Texture2DPixelFormat, bitsPerPixelAndNames)
{
    FormatOnlyTexture texture(PF::RGB888);
    EXPECT_EQ(texture.getBitsPerPixelForFormat(PF::AUTO), 0u);
    EXPECT_EQ(texture.getBitsPerPixelForFormat(PF::NONE), 0u);
    EXPECT_EQ(texture.getBitsPerPixelForFormat(PF::RGB888), 24u);
    EXPECT_EQ(texture.getBitsPerPixelForFormat(PF::S3TC_DXT1), 4u);
    EXPECT_EQ(texture.getBitsPerPixelForFormat(), 24u);

    const std::pair<PF, const char*> named[] = {
        {PF::RGBA8888, "RGBA8888"}, {PF::RGB888, "RGB888"}, {PF::RGB565, "RGB565"},
        {PF::A8, "A8"},             {PF::I8, "I8"},         {PF::AI88, "AI88"},
        {PF::RGBA4444, "RGBA4444"}, {PF::RGB5A1, "RGB5A1"}, {PF::PVRTC4, "PVRTC4"},
        {PF::PVRTC2, "PVRTC2"},
    };
    for (const auto& [format, name] : named)
        EXPECT_STREQ(nameOf(format), name);
    for (PF unnamed : {PF::AUTO, PF::NONE, PF::BGRA8888, PF::PVRTC4A, PF::ETC, PF::S3TC_DXT5})
        EXPECT_EQ(nameOf(unnamed), nullptr) << static_cast<int>(unnamed);
}

TEST(Texture2DPixelFormat, defaultAlphaPixelFormatStartsAutomatic)
{
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), PF::AUTO);
    Texture2D::setDefaultAlphaPixelFormat(PF::RGBA4444);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), PF::RGBA4444);
    Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);
}

TEST(Texture2DPixelFormat, everySupportedPairConvertsItsPixels)
{
    struct Case
    {
        PF from;
        std::vector<uint8_t> source;
        PF to;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> grey = {200};
    const std::vector<uint8_t> greyAlpha = {200, 100};
    // L = (299*255 + 587*128 + 114*0 + 500) / 1000 = 151.
    const std::vector<uint8_t> rgb = {255, 128, 0};
    const std::vector<uint8_t> rgba = {255, 128, 0, 100};
    const Case cases[] = {
        {PF::I8, grey, PF::RGBA8888, {200, 200, 200, 255}},
        {PF::I8, grey, PF::RGB888, {200, 200, 200}},
        {PF::I8, grey, PF::RGB565, bytesOfWords({25 << 11 | 50 << 5 | 25})},
        {PF::I8, grey, PF::AI88, {200, 255}},
        {PF::I8, grey, PF::RGBA4444, bytesOfWords({12 << 12 | 12 << 8 | 12 << 4 | 15})},
        {PF::I8, grey, PF::RGB5A1, bytesOfWords({25 << 11 | 25 << 6 | 25 << 1 | 1})},

        {PF::AI88, greyAlpha, PF::RGBA8888, {200, 200, 200, 100}},
        {PF::AI88, greyAlpha, PF::RGB888, {200, 200, 200}},
        {PF::AI88, greyAlpha, PF::RGB565, bytesOfWords({25 << 11 | 50 << 5 | 25})},
        {PF::AI88, greyAlpha, PF::A8, {100}},
        {PF::AI88, greyAlpha, PF::I8, {200}},
        {PF::AI88, greyAlpha, PF::RGBA4444, bytesOfWords({12 << 12 | 12 << 8 | 12 << 4 | 6})},
        {PF::AI88, greyAlpha, PF::RGB5A1, bytesOfWords({25 << 11 | 25 << 6 | 25 << 1 | 0})},

        {PF::RGB888, rgb, PF::RGBA8888, {255, 128, 0, 255}},
        {PF::RGB888, rgb, PF::RGB565, bytesOfWords({31 << 11 | 32 << 5 | 0})},
        {PF::RGB888, rgb, PF::I8, {151}},
        {PF::RGB888, rgb, PF::AI88, {151, 255}},
        {PF::RGB888, rgb, PF::RGBA4444, bytesOfWords({15 << 12 | 8 << 8 | 0 << 4 | 15})},
        {PF::RGB888, rgb, PF::RGB5A1, bytesOfWords({31 << 11 | 16 << 6 | 0 << 1 | 1})},

        {PF::RGBA8888, rgba, PF::RGB888, {255, 128, 0}},
        {PF::RGBA8888, rgba, PF::RGB565, bytesOfWords({31 << 11 | 32 << 5 | 0})},
        {PF::RGBA8888, rgba, PF::A8, {100}},
        {PF::RGBA8888, rgba, PF::I8, {151}},
        {PF::RGBA8888, rgba, PF::AI88, {151, 100}},
        {PF::RGBA8888, rgba, PF::RGBA4444, bytesOfWords({15 << 12 | 8 << 8 | 0 << 4 | 6})},
        {PF::RGBA8888, rgba, PF::RGB5A1, bytesOfWords({31 << 11 | 16 << 6 | 0 << 1 | 0})},
        {PF::RGBA8888, {10, 20, 30, 128}, PF::RGB5A1, bytesOfWords({1 << 11 | 2 << 6 | 3 << 1 | 1})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.from)) + " -> " + std::to_string(static_cast<int>(c.to)));
        unsigned char* out = nullptr;
        ssize_t outLen = -1;
        PF produced = Texture2D::convertDataToFormat(c.source.data(), static_cast<ssize_t>(c.source.size()),
                                                     c.from, c.to, &out, &outLen);
        EXPECT_EQ(produced, c.to);
        ASSERT_NE(out, c.source.data());
        ASSERT_EQ(outLen, static_cast<ssize_t>(c.expected.size()));
        EXPECT_EQ(std::vector<uint8_t>(out, out + outLen), c.expected);
        std::free(out);
    }
}

TEST(Texture2DPixelFormat, unsupportedConversionsPassTheDataThrough)
{
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct
    {
        PF from, to;
    } cases[] = {
        {PF::RGB565, PF::RGBA8888}, {PF::RGB565, PF::I8},     {PF::BGRA8888, PF::RGB888},
        {PF::A8, PF::RGBA8888},     {PF::I8, PF::A8},         {PF::RGB888, PF::A8},
        {PF::RGB888, PF::RGB888},   {PF::RGBA8888, PF::AUTO}, {PF::RGBA8888, PF::BGRA8888},
        {PF::I8, PF::NONE},
    };
    for (const auto& c : cases)
    {
        unsigned char* out = nullptr;
        ssize_t outLen = 0;
        PF produced = Texture2D::convertDataToFormat(data, sizeof(data), c.from, c.to, &out, &outLen);
        EXPECT_EQ(produced, c.from) << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to);
        EXPECT_EQ(out, data);
        EXPECT_EQ(outLen, static_cast<ssize_t>(sizeof(data)));
    }
}

TEST(Texture2DPixelFormat, lengthsCountWholeSourcePixels)
{
    // Two grey-alpha pixels become two RGBA pixels, in order.
    const uint8_t greyAlpha[4] = {10, 20, 30, 40};
    unsigned char* out = nullptr;
    ssize_t outLen = 0;
    ASSERT_EQ(Texture2D::convertAI88ToFormat(greyAlpha, 4, PF::RGBA8888, &out, &outLen), PF::RGBA8888);
    ASSERT_EQ(outLen, 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{10, 10, 10, 20, 30, 30, 30, 40}));
    std::free(out);

    // A trailing partial pixel is dropped rather than read past.
    const uint8_t rgbAndAHalf[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(Texture2D::convertRGB888ToFormat(rgbAndAHalf, 5, PF::RGBA8888, &out, &outLen), PF::RGBA8888);
    ASSERT_EQ(outLen, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 255}));
    std::free(out);

    // Shorter than one source pixel: the pixel converter writes nothing.
    uint8_t untouched[3] = {7, 7, 7};
    Texture2D::convertRGBA8888ToRGB888(rgbAndAHalf, 3, untouched);
    EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 3), (std::vector<uint8_t>{7, 7, 7}));
}
