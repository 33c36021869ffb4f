/*
 * Checks Texture2D first on plain memory, where the format table and the pixel converters need no
 * GL fixture, and then on a real context, where uploads are read back as texels, parameters or
 * drawn pixels. A converter returns either a new buffer, which the caller frees, or the source
 * pointer itself, which it must not free. Refused input is recognised by a false result and often
 * by text captured from stdout. The default alpha format and the director are shared by the whole
 * process, and the unpack alignment is GL state left by the last upload, so tests set or restore
 * what they depend on.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/Texture2D.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "math/Mat4.h"
#include "platform/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/RendererGLFixture.h"
#include "support/TestHome.h"

using kiln::Texture2D;
typedef Texture2D::PixelFormat PF;

namespace {

// A texture that only carries a pixel format, for the members that read it.
class FormatOnlyTexture : public Texture2D
{
public:
    // Writes the inherited field directly and calls no init method, so there is no upload and the
    // tests using it need no GL fixture.
    explicit FormatOnlyTexture(PF format) { _pixelFormat = format; }
};

// Copies the words in the machine's own byte order, which is also how GL reads packed 16-bit
// pixels, so the expected bytes hold on any host.
std::vector<uint8_t> bytesOfWords(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 2);
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

// The temporary texture is gone once this returns, so the result is usable only because the name
// is not stored in the object.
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
        // format_ is the GL pixel format, while format above is the engine's own enumerator and
        // the key into the table.
        uint32_t internalFormat, format_, type;
        int bpp;
        bool compressed, alpha;
    };
    // Compressed rows hold this marker because glCompressedTexImage2D takes an internal format but
    // no pixel format or type.
    const uint32_t none = 0xFFFFFFFFu;
    // The alpha flag does not say whether the pixels hold alpha data: A8, DXT3 and DXT5 do, yet
    // their rows expect false.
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
    // The loop below would find a missing or changed row but not an added one, so the sizes are
    // compared first.
    ASSERT_EQ(table.size(), std::size(rows));
    for (const Row& row : rows)
    {
        SCOPED_TRACE(static_cast<int>(row.format));
        auto found = table.find(row.format);
        // Stops the test before a missing row leads to reading through the end iterator.
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->second.internalFormat, row.internalFormat);
        EXPECT_EQ(found->second.format, row.format_);
        EXPECT_EQ(found->second.type, row.type);
        EXPECT_EQ(found->second.bpp, row.bpp);
        EXPECT_EQ(found->second.compressed, row.compressed);
        EXPECT_EQ(found->second.alpha, row.alpha);
    }
    // These enumerators exist but must have no row; a later test relies on that when it expects an
    // upload in ETC or AUTO to be refused.
    for (PF missing : {PF::NONE, PF::AUTO, PF::PVRTC4, PF::PVRTC2A, PF::ETC, PF::ATC_RGB})
        EXPECT_EQ(table.count(missing), 0u) << static_cast<int>(missing);
}

TEST(Texture2DPixelFormat, bitsPerPixelAndNames)
{
    FormatOnlyTexture texture(PF::RGB888);
    // Formats without a row give 0 bits instead of failing, so a caller that divides by the result
    // has to check it.
    EXPECT_EQ(texture.getBitsPerPixelForFormat(PF::AUTO), 0u);
    EXPECT_EQ(texture.getBitsPerPixelForFormat(PF::NONE), 0u);
    EXPECT_EQ(texture.getBitsPerPixelForFormat(PF::RGB888), 24u);
    EXPECT_EQ(texture.getBitsPerPixelForFormat(PF::S3TC_DXT1), 4u);
    // Without an argument the texture's own format is used, here RGB888 with 24 bits.
    EXPECT_EQ(texture.getBitsPerPixelForFormat(), 24u);

    const std::pair<PF, const char*> named[] = {
        {PF::RGBA8888, "RGBA8888"}, {PF::RGB888, "RGB888"}, {PF::RGB565, "RGB565"},
        {PF::A8, "A8"},             {PF::I8, "I8"},         {PF::AI88, "AI88"},
        {PF::RGBA4444, "RGBA4444"}, {PF::RGB5A1, "RGB5A1"}, {PF::PVRTC4, "PVRTC4"},
        {PF::PVRTC2, "PVRTC2"},
    };
    for (const auto& [format, name] : named)
        EXPECT_STREQ(nameOf(format), name);
    // A missing name is a null pointer, not an empty string. Names and table rows do not match one
    // to one: BGRA8888 has a row but no name, PVRTC4 a name but no row.
    for (PF unnamed : {PF::AUTO, PF::NONE, PF::BGRA8888, PF::PVRTC4A, PF::ETC, PF::S3TC_DXT5})
        EXPECT_EQ(nameOf(unnamed), nullptr) << static_cast<int>(unnamed);
}

TEST(Texture2DPixelFormat, defaultAlphaPixelFormatStartsAutomatic)
{
    // A director's init sets the default from the configuration, and earlier
    // tests in this process may have made one: the starting value is checked
    // in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process can report only through its exit code, so 0 stands for a default of AUTO
    // and 1 for anything else.
    EXPECT_EXIT(std::exit(Texture2D::getDefaultAlphaPixelFormat() == PF::AUTO ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    Texture2D::setDefaultAlphaPixelFormat(PF::RGBA4444);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), PF::RGBA4444);
    // The default is static and outlives the test, so it goes back to AUTO for the tests that
    // follow.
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
    // Channels shrink by dropping low bits: 200 becomes 25 in five bits, 50 in six and 12 in four.
    // A source without alpha gets the full value, which is 255, 15 or 1 depending on the target.
    const std::vector<uint8_t> grey = {200};
    const std::vector<uint8_t> greyAlpha = {200, 100};
    // L = (299*255 + 587*128 + 114*0 + 500) / 1000 = 151.
    const std::vector<uint8_t> rgb = {255, 128, 0};
    // Here 255 becomes 31 in five bits and 15 in four, and 128 becomes 32 in six, 16 in five and 8
    // in four. Alpha 100 becomes 6 in four bits and 0 in one.
    const std::vector<uint8_t> rgba = {255, 128, 0, 100};
    // The last case covers the one-bit alpha from the other side: 128 is the smallest alpha that
    // gives 1, while the 100 used above gives 0. Its colours 10, 20 and 30 become 1, 2 and 3.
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
        // Both outputs start at values that no conversion may leave, so a converter that forgets
        // to set one is caught below.
        ssize_t outLen = -1;
        PF produced = Texture2D::convertDataToFormat(c.source.data(), static_cast<ssize_t>(c.source.size()),
                                                     c.from, c.to, &out, &outLen);
        EXPECT_EQ(produced, c.to);
        // A supported pair must produce a new buffer. The test stops here otherwise, because the
        // free at the end would then be given the vector's own memory.
        ASSERT_NE(out, c.source.data());
        // The length has to be right before the next line reads that many bytes from the buffer.
        ASSERT_EQ(outLen, static_cast<ssize_t>(c.expected.size()));
        EXPECT_EQ(std::vector<uint8_t>(out, out + outLen), c.expected);
        // The converter allocates with malloc and leaves the buffer to its caller.
        std::free(out);
    }
}

TEST(Texture2DPixelFormat, unsupportedConversionsPassTheDataThrough)
{
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The pairs cover sources that have no converter, targets that a known source cannot reach, a
    // format converted to itself, and the targets AUTO and NONE.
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
        // The returned format is the source's, which tells the caller what the data still holds
        // after a conversion that did not happen.
        EXPECT_EQ(produced, c.from) << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to);
        // The output is the caller's own pointer, so nothing is freed here. Code that frees a
        // result has to compare it with its input first.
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
    // Four source bytes at two per pixel are two pixels, and each needs four bytes as RGBA.
    ASSERT_EQ(outLen, 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{10, 10, 10, 20, 30, 30, 30, 40}));
    std::free(out);

    // A trailing partial pixel is dropped rather than read past.
    const uint8_t rgbAndAHalf[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(Texture2D::convertRGB888ToFormat(rgbAndAHalf, 5, PF::RGBA8888, &out, &outLen), PF::RGBA8888);
    // Five bytes divided by three give one whole pixel, so four bytes come out and the values 4
    // and 5 are ignored.
    ASSERT_EQ(outLen, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 255}));
    std::free(out);

    // Shorter than one source pixel: the pixel converter writes nothing.
    uint8_t untouched[3] = {7, 7, 7};
    // One RGBA pixel needs four bytes and only three are offered, so the sevens must survive.
    Texture2D::convertRGBA8888ToRGB888(rgbAndAHalf, 3, untouched);
    EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 3), (std::vector<uint8_t>{7, 7, 7}));
}

// ---------------------------------------------------------------------------
// The texture
// ---------------------------------------------------------------------------

namespace {

// An image whose decoded state a test sets directly: its levels live in
// one malloc'd block owned as the image's data.
class PreparedImage : public kiln::Image
{
public:
    // Fills the fields that decoding would normally set. The levels are copied one after another
    // into one block: two levels of 16 and 4 bytes start at offsets 0 and 16 and give a length of
    // 20.
    PreparedImage(PF format, int width, int height, const std::vector<std::vector<uint8_t>>& levels)
    {
        size_t total = 0;
        for (const auto& level : levels)
            total += level.size();
        // malloc(0) may return null, so an image without any bytes still asks for one and keeps a
        // valid data pointer.
        _data = static_cast<unsigned char*>(std::malloc(total ? total : 1));
        _dataLen = static_cast<ssize_t>(total);
        size_t offset = 0;
        _numberOfMipmaps = static_cast<int>(levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
        {
            std::memcpy(_data + offset, levels[i].data(), levels[i].size());
            // The address points into the shared block and owns nothing, so it is valid only as
            // long as _data is.
            _mipmaps[i].address = _data + offset;
            _mipmaps[i].len = static_cast<int>(levels[i].size());
            offset += levels[i].size();
        }
        _renderFormat = format;
        _width = width;
        _height = height;
        _hasPremultipliedAlpha = false;
        // A fixed name lets a test check that the texture took its path from the image.
        _filePath = "prepared.img";
    }
};

// Leaves the texture bound. Tests rely on that when they follow this call with a GL query or
// parameter change that acts on the bound texture.
GLint texParameter(GLuint texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

// glGetTexImage writes the whole base level, so bytes must cover all of it in the given format.
// The filler 0xAB keeps a read that wrote nothing from passing for black or zero pixels.
std::vector<uint8_t> readTexture(GLuint texture, GLenum format, size_t bytes)
{
    std::vector<uint8_t> pixels(bytes, 0xAB);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL's initial pack alignment of 4 would pad a 9-byte row to 12, overrunning the buffer and
    // shifting the rows after it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

} // namespace

TEST(Texture2DNinePatch, capInsetsFallBackToTheWholeTexture)
{
    Texture2D texture;
    EXPECT_FALSE(texture.isContain9PatchInfo());
    // The addresses of two integers serve as distinct frame keys. That works only as long as the
    // cap inset methods compare the pointers and do not read through them.
    int frameA = 0;
    int frameB = 0;
    auto* a = reinterpret_cast<kiln::SpriteFrame*>(&frameA);
    auto* b = reinterpret_cast<kiln::SpriteFrame*>(&frameB);

    // A null frame sets the inset for the whole texture, which is what frame b gets below because
    // it has none of its own.
    texture.addSpriteFrameCapInset(nullptr, kiln::Rect(1, 2, 3, 4));
    texture.addSpriteFrameCapInset(a, kiln::Rect(5, 6, 7, 8));
    EXPECT_TRUE(texture.isContain9PatchInfo());
    EXPECT_TRUE(texture.getSpriteFrameCapInset(a).equals(kiln::Rect(5, 6, 7, 8)));
    EXPECT_TRUE(texture.getSpriteFrameCapInset(b).equals(kiln::Rect(1, 2, 3, 4)));
    EXPECT_TRUE(texture.getSpriteFrameCapInset(nullptr).equals(kiln::Rect(1, 2, 3, 4)));

    // Once its own entry is gone, frame a falls back to the texture's inset as b did.
    texture.removeSpriteFrameCapInset(a);
    EXPECT_TRUE(texture.getSpriteFrameCapInset(a).equals(kiln::Rect(1, 2, 3, 4)));
}

class GLTexture2D : public kiln::testing::RendererGLFixture
{
protected:
    // The tests expect formats chosen from the image, whatever default a
    // director installed earlier in the process.
    void SetUp() override
    {
        RendererGLFixture::SetUp();
        // Comes after the base SetUp so that a default set in there is replaced as well.
        Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);
    }
};

TEST_F(GLTexture2D, textureFromAGeneratedPNGReadsBackByteEqual)
{
    const int width = 3;
    const int height = 2;
    std::vector<uint8_t> rgba;
    for (int i = 0; i < width * height; ++i)
    {
        // Over six pixels red runs from 1 to 201, green from 250 down to 100 and blue from 0 to
        // 85, so no value wraps and each pixel is distinct. Alpha stays 255, at which
        // premultiplying would leave the colours as they are.
        rgba.push_back(static_cast<uint8_t>(40 * i + 1));
        rgba.push_back(static_cast<uint8_t>(250 - 30 * i));
        rgba.push_back(static_cast<uint8_t>(17 * i));
        rgba.push_back(255);
    }
    const std::string dir = kiln::testing::TestHome::makeTempDir("texture-png");
    // The director sets its own default when it starts; this test needs the
    // automatic choice, which keeps RGB images RGB.
    Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);

    const struct
    {
        const char* file;
        bool toRGB;
        PF format;
        GLenum readFormat;
        int bytesPerPixel;
    } cases[] = {
        // 3 pixels of RGB make 9-byte rows: the upload must use alignment 1.
        {"rgb.png", true, PF::RGB888, GL_RGB, 3},
        {"rgba.png", false, PF::RGBA8888, GL_RGBA, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        kiln::Image source;
        ASSERT_TRUE(source.initWithRawData(rgba.data(), rgba.size(), width, height, 8));
        const std::string path = dir + "/" + c.file;
        // With toRGB set the file is written without alpha, so loading it gives an RGB888 image
        // from the same source pixels.
        ASSERT_TRUE(source.saveToFile(path, c.toRGB));

        kiln::Image loaded;
        ASSERT_TRUE(loaded.initWithImageFile(path));
        Texture2D texture;
        ASSERT_TRUE(texture.initWithImage(&loaded));
        EXPECT_EQ(texture.getPixelFormat(), c.format);
        EXPECT_EQ(texture.getPixelsWide(), width);
        EXPECT_EQ(texture.getPixelsHigh(), height);
        EXPECT_EQ(texture.getPath(), path);

        // The expected texels are the first three or four bytes of each source pixel, in step with
        // the format they are read back in.
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < rgba.size(); i += 4)
            expected.insert(expected.end(), rgba.begin() + i, rgba.begin() + i + c.bytesPerPixel);
        EXPECT_EQ(readTexture(texture.getName(), c.readFormat, expected.size()), expected);
    }
}

TEST_F(GLTexture2D, singleLevelUploadAlignsToTheRow)
{
    // The expected alignment is the largest of 8, 4, 2 and 1 that divides the row's bytes: 9 gives
    // 1, 12 gives 4, 8 gives 8 and 2 gives 2.
    const struct
    {
        PF format;
        int width;
        GLint alignment;
    } cases[] = {
        {PF::RGB888, 3, 1},   // 9 bytes a row
        {PF::RGB888, 4, 4},   // 12
        {PF::RGBA8888, 2, 8}, // 8
        {PF::AI88, 1, 2},     // 2
    };
    for (const auto& c : cases)
    {
        // 64 bytes are more than the longest row here needs, so no case fails for lack of data.
        std::vector<uint8_t> pixels(64, 7);
        Texture2D texture;
        ASSERT_TRUE(texture.initWithData(pixels.data(), pixels.size(), c.format, c.width, 1, kiln::Size(1, 1)));
        // The upload leaves its alignment set in GL, which is the only trace of it that can be
        // read afterwards.
        EXPECT_EQ(getInteger(GL_UNPACK_ALIGNMENT), c.alignment) << "width " << c.width;
    }
}

TEST_F(GLTexture2D, mipmapLevelsHalveDownToOnePixel)
{
    // Each side is halved and rounded down but stays at 1 or more, so 5 goes to 2, 1 and 1. The
    // repeated last size shows that halving does not reach 0.
    const int sizes[][2] = {{5, 2}, {2, 1}, {1, 1}, {1, 1}};
    std::vector<std::vector<uint8_t>> levels;
    for (const auto& size : sizes)
        levels.emplace_back(size[0] * size[1] * 4, 200);
    // The entries borrow the vectors' memory, so levels must not change until the upload is done.
    std::vector<kiln::_MipmapInfo> mipmaps(levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
    {
        mipmaps[i].address = levels[i].data();
        mipmaps[i].len = static_cast<int>(levels[i].size());
    }

    Texture2D texture;
    ASSERT_TRUE(texture.initWithMipmaps(mipmaps.data(), 4, PF::RGBA8888, 5, 2));
    EXPECT_TRUE(texture.hasMipmaps());
    // One alignment serves all levels, and 1 fits any row length.
    EXPECT_EQ(getInteger(GL_UNPACK_ALIGNMENT), 1);
    // The minifying filter has to be one that reads mipmaps, or the lower levels would never be
    // sampled. The call also binds the texture for the size queries in the loop.
    EXPECT_EQ(texParameter(texture.getName(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    for (int level = 0; level < 4; ++level)
    {
        GLint width = 0;
        GLint height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
        EXPECT_EQ(width, sizes[level][0]) << "level " << level;
        EXPECT_EQ(height, sizes[level][1]) << "level " << level;
    }
}

TEST_F(GLTexture2D, requestedFormatAppliesOnlyToSingleLevelImages)
{
    const std::vector<uint8_t> red2x2 = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    const std::vector<uint8_t> red1x1 = {255, 0, 0, 255};

    PreparedImage mipmapped(PF::RGBA8888, 2, 2, {red2x2, red1x1});
    Texture2D keeps;
    // Asking for another format is not an error for an image with mipmaps: the request is ignored
    // and the upload succeeds in the image's own format.
    ASSERT_TRUE(keeps.initWithImage(&mipmapped, PF::RGB565));
    EXPECT_EQ(keeps.getPixelFormat(), PF::RGBA8888);

    PreparedImage single(PF::RGBA8888, 2, 2, {red2x2});
    Texture2D converts;
    // With a single level the same request is honoured, and the texture reports the converted
    // format.
    ASSERT_TRUE(converts.initWithImage(&single, PF::RGB565));
    EXPECT_EQ(converts.getPixelFormat(), PF::RGB565);
    EXPECT_FALSE(converts.hasPremultipliedAlpha());
}

TEST_F(GLTexture2D, failedUploadsAreReportedAndLeaveNoTexture)
{
    // The limit differs between drivers, so the size that must fail is derived from it.
    const GLint maxSize = getInteger(GL_MAX_TEXTURE_SIZE);
    Texture2D tooWide;
    ::testing::internal::CaptureStdout();
    // No pixels are read: GL refuses the size first.
    EXPECT_FALSE(tooWide.initWithData(nullptr, 0, PF::RGBA8888, maxSize * 2, 1, kiln::Size(1, 1)));
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("failed with GL error"), std::string::npos) << output;
    // A name of 0 means that no GL texture is held, so a failed upload must not keep the one it
    // generated.
    EXPECT_EQ(tooWide.getName(), 0u);

    // A compressed image whose data is shorter than one block.
    PreparedImage broken(PF::S3TC_DXT1, 4, 4, {{1, 2, 3}});
    Texture2D fromBroken;
    ::testing::internal::CaptureStdout();
    // A 4 x 4 DXT1 image is one block of 8 bytes, and this one holds only 3.
    EXPECT_FALSE(fromBroken.initWithImage(&broken));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fromBroken.getName(), 0u);

    const struct
    {
        const char* what;
        int levels;
        PF format;
    } refused[] = {{"no levels", 0, PF::RGBA8888}, {"a format without a row", 1, PF::ETC}, {"no format", 1, PF::AUTO}};
    for (const auto& c : refused)
    {
        // The pixel is valid and large enough for a 1 x 1 RGBA level, which leaves the level count
        // or the format as the reason for each refusal.
        uint8_t pixel[4] = {};
        kiln::_MipmapInfo level{pixel, 4};
        Texture2D texture;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(texture.initWithMipmaps(&level, c.levels, c.format, 1, 1)) << c.what;
        ::testing::internal::GetCapturedStdout();
    }

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Texture2D().initWithImage(nullptr));
    // One pixel over the limit is enough, and the image holds just 4 bytes, so it must be refused
    // before its pixels are read.
    PreparedImage huge(PF::RGBA8888, maxSize + 1, 1, {{0, 0, 0, 0}});
    Texture2D fromHuge;
    EXPECT_FALSE(fromHuge.initWithImage(&huge));
    ::testing::internal::GetCapturedStdout();
    // The texture takes its path from the image even when the image is then refused.
    EXPECT_EQ(fromHuge.getPath(), "prepared.img");
}

TEST_F(GLTexture2D, uploadsFromDataShorterThanTheirLevelsAreRefused)
{
    // A 4096 x 4096 RGBA level read from a 16-byte buffer.
    const uint8_t sixteen[16] = {1, 2, 3, 4};
    Texture2D texture;
    // 2 x 2 pixels of 4 bytes use the 16 bytes exactly, so a good texture is in place before the
    // bad upload is tried.
    ASSERT_TRUE(texture.initWithData(sixteen, sizeof(sixteen), PF::RGBA8888, 2, 2, kiln::Size(2, 2)));
    const GLuint earlier = texture.getName();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(texture.initWithData(sixteen, sizeof(sixteen), PF::RGBA8888, 4096, 4096, kiln::Size(1, 1)));
    std::string log = ::testing::internal::GetCapturedStdout();
    // 4096 x 4096 x 4 is 67108864 bytes.
    EXPECT_NE(log.find("needs 67108864 bytes, but its data holds 16"), std::string::npos) << log;
    // The length has to be checked before the old texture is given up, so a refused upload changes
    // neither the name nor the size nor the pixels.
    EXPECT_EQ(texture.getName(), earlier) << "the earlier texture stays";
    EXPECT_EQ(texture.getPixelsWide(), 2);
    EXPECT_EQ(readTexture(earlier, GL_RGBA, 16), std::vector<uint8_t>(sixteen, sixteen + 16));

    // The lengths sit on the boundary: RGB888 at 3 x 2 needs 18 bytes, while AI88 and RGB565 at 5
    // x 3 need 30. A level without pixels needs none and is accepted.
    const struct
    {
        const char* what;
        PF format;
        int width;
        int height;
        size_t length;
        bool accepted;
    } cases[] = {
        {"RGB888 rows of 9 bytes, one byte short", PF::RGB888, 3, 2, 17, false},
        {"RGB888 rows of 9 bytes", PF::RGB888, 3, 2, 18, true},
        {"AI88 one byte short", PF::AI88, 5, 3, 29, false},
        {"RGB565 exactly", PF::RGB565, 5, 3, 30, true},
        {"A8 of no pixels", PF::A8, 0, 0, 0, true},
    };
    for (const auto& c : cases)
    {
        // The extra byte keeps the pointer from being null in the empty case. Only c.length is
        // passed on, so it never counts as data.
        std::vector<uint8_t> pixels(c.length + 1, 9);
        Texture2D sized;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(sized.initWithData(pixels.data(), static_cast<ssize_t>(c.length), c.format, c.width, c.height,
                                     kiln::Size(1, 1)),
                  c.accepted)
            << c.what;
        log = ::testing::internal::GetCapturedStdout();
        // The message must appear exactly when the upload is refused, which shows that the length
        // was the reason.
        EXPECT_EQ(log.find("but its data holds") == std::string::npos, c.accepted) << c.what << ": " << log;
    }

    // Every mipmap level is checked, not only the first.
    std::vector<uint8_t> base(4 * 4 * 4, 1), half(2 * 2 * 4 - 1, 2), quarter(4, 3);
    // Level 1 needs 2 x 2 x 4 = 16 bytes and has 15. The levels on either side have their full 64
    // and 4 bytes.
    kiln::_MipmapInfo levels[] = {{base.data(), static_cast<int>(base.size())},
                                  {half.data(), static_cast<int>(half.size())},
                                  {quarter.data(), static_cast<int>(quarter.size())}};
    Texture2D mipmapped;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(mipmapped.initWithMipmaps(levels, 3, PF::RGBA8888, 4, 4));
    log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("level 1 of 2 x 2 pixels"), std::string::npos) << log;
    EXPECT_EQ(mipmapped.getName(), 0u);

    // Without the extension a compressed upload could fail for a reason other than its length, so
    // these checks run only where it is supported.
    if (kiln::Configuration::getInstance()->supportsS3TC())
    {
        // One 4 x 4 block of DXT1 is 8 bytes, of DXT5 16.
        std::vector<uint8_t> block(16, 0);
        Texture2D compressed;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(compressed.initWithData(block.data(), 15, PF::S3TC_DXT5, 4, 4, kiln::Size(1, 1)));
        log = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("needs 16 bytes, but its data holds 15"), std::string::npos) << log;
        EXPECT_TRUE(compressed.initWithData(block.data(), 8, PF::S3TC_DXT1, 4, 4, kiln::Size(1, 1)));
    }
}

TEST_F(GLTexture2D, updateRefusesRectanglesOutsideTheTextureAndShortData)
{
    Texture2D large;
    // A null pointer asks for storage without contents, so the length check does not apply to it.
    ASSERT_TRUE(large.initWithData(nullptr, 0, PF::RGBA8888, 4096, 4096, kiln::Size(1, 1)));
    const uint8_t sixteen[16] = {};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(large.updateWithData(sixteen, 0, 0, 4096, 4096, sizeof(sixteen)));
    std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("needs 67108864 bytes, but the data holds 16"), std::string::npos) << log;
    // The rectangle ends exactly at 4096 on both axes and needs exactly 16 bytes, so neither check
    // may be off by one.
    EXPECT_TRUE(large.updateWithData(sixteen, 4094, 4094, 2, 2, sizeof(sixteen)));

    // The cases go past each side, by as little as one pixel: 4095 + 2 is 4097. The last one has
    // the largest int as x, where adding the width would overflow, so the bounds check must not
    // rely on that sum.
    const int outside[][4] = {{-1, 0, 1, 1}, {0, -1, 1, 1}, {4095, 0, 2, 1}, {0, 4096, 1, 1}, {0, 0, -1, 1},
                              {2147483647, 0, 1, 1}};
    for (const auto& r : outside)
    {
        ::testing::internal::CaptureStdout();
        // No data length is given here, which leaves the position and size as the only grounds for
        // refusal.
        EXPECT_FALSE(large.updateWithData(sixteen, r[0], r[1], r[2], r[3])) << r[0] << ", " << r[1];
        log = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("does not lie inside texture"), std::string::npos) << log;
    }
}

TEST_F(GLTexture2D, updateReadsTightlyPackedRowsWhateverAlignmentWasLeft)
{
    // 4 RGB pixels make 12-byte rows, so the upload leaves alignment 4; an
    // update of 3 pixels has 9-byte rows that must not be read 12 apart.
    std::vector<uint8_t> zeroes(4 * 2 * 3, 0);
    Texture2D texture;
    ASSERT_TRUE(texture.initWithData(zeroes.data(), static_cast<ssize_t>(zeroes.size()), PF::RGB888, 4, 2,
                                     kiln::Size(4, 2)));
    // If the upload left any other alignment, the update below would prove nothing, so the test
    // stops.
    ASSERT_EQ(getInteger(GL_UNPACK_ALIGNMENT), 4);
    std::vector<uint8_t> patch(3 * 2 * 3);
    for (size_t i = 0; i < patch.size(); ++i)
        patch[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(texture.updateWithData(patch.data(), 0, 0, 3, 2, static_cast<ssize_t>(patch.size())));

    const std::vector<uint8_t> read = readTexture(texture.getName(), GL_RGB, zeroes.size());
    // A texture row is 12 bytes, so the patch's rows land at bytes 0 to 8 and 12 to 20. Read with
    // alignment 4, the second row would have started at byte 12 of the patch instead of byte 9.
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 9), std::vector<uint8_t>(patch.begin(), patch.begin() + 9));
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + 12, read.begin() + 21), std::vector<uint8_t>(patch.begin() + 9, patch.end()));
}

TEST_F(GLTexture2D, filteringSwitchesReachGLOnlyWhenTheModeChanges)
{
    const uint8_t pixel[4] = {1, 2, 3, 4};
    Texture2D texture;
    ASSERT_TRUE(texture.initWithData(pixel, 4, PF::RGBA8888, 1, 1, kiln::Size(1, 1)));
    // A new texture starts with linear filtering, so the first switch below is a real change.
    EXPECT_EQ(texParameter(texture.getName(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    texture.setAliasTexParameters();
    EXPECT_EQ(texParameter(texture.getName(), GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(texParameter(texture.getName(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);

    // A second switch to the same mode sends nothing.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL was just set to linear behind the texture's back. If this call sent the mode again, the
    // next check would find GL_NEAREST.
    texture.setAliasTexParameters();
    EXPECT_EQ(texParameter(texture.getName(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    // The texture still counts itself as aliased, so this switch is a change and has to reach GL.
    texture.setAntiAliasTexParameters();
    EXPECT_EQ(texParameter(texture.getName(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    // Without a GL name only the flag flips, and the next upload uses it.
    Texture2D nameless;
    // No upload has happened yet, so there is no GL texture to set the filter on and the choice
    // has to be remembered.
    nameless.setAliasTexParameters();
    ASSERT_TRUE(nameless.initWithData(pixel, 4, PF::RGBA8888, 1, 1, kiln::Size(1, 1)));
    EXPECT_EQ(texParameter(nameless.getName(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(texParameter(nameless.getName(), GL_TEXTURE_MAG_FILTER), GL_NEAREST);

    // The fields run minifying filter, magnifying filter, then wrapping along S and T; the two
    // wrap modes differ so that swapping them would show.
    texture.setTexParameters({GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_MIRRORED_REPEAT});
    EXPECT_EQ(texParameter(texture.getName(), GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(texParameter(texture.getName(), GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
}

TEST_F(GLTexture2D, updateReplacesARectangleOfTheBaseLevel)
{
    std::vector<uint8_t> pixels(2 * 2 * 4, 0);
    Texture2D texture;
    // Nothing has been uploaded yet, so there is no texture to update and the call has to fail.
    EXPECT_FALSE(texture.updateWithData(pixels.data(), 0, 0, 1, 1));
    ASSERT_TRUE(texture.initWithData(pixels.data(), pixels.size(), PF::RGBA8888, 2, 2, kiln::Size(2, 2)));
    const uint8_t patch[4] = {9, 8, 7, 6};
    EXPECT_TRUE(texture.updateWithData(patch, 1, 1, 1, 1));
    const std::vector<uint8_t> read = readTexture(texture.getName(), GL_RGBA, pixels.size());
    // Pixel (1, 1) of a 2 x 2 texture is the fourth one and starts at byte 12. The first pixel
    // must keep its zeros.
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + 12, read.end()), std::vector<uint8_t>(patch, patch + 4));
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 4), std::vector<uint8_t>(4, 0));
}

TEST_F(GLTexture2D, drawAtPointShowsTheTextureUpright)
{
    // Rows top first: red over green.
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255};
    Texture2D texture;
    ASSERT_TRUE(texture.initWithData(pixels, sizeof(pixels), PF::RGBA8888, 1, 2, kiln::Size(1, 2)));
    // Linear filtering would blend red and green where the rows meet, and drawAtPoint puts the
    // probes right next to that edge.
    texture.setAliasTexParameters();
    ASSERT_NE(texture.getGLProgram(), nullptr);
    EXPECT_EQ(texture.getGLProgram(),
              kiln::GLProgramCache::getInstance()->getGLProgram(kiln::GLProgram::SHADER_NAME_POSITION_TEXTURE));
    // The coordinates are the used share of the texture, which is 1 / 1 and 2 / 2 here.
    EXPECT_EQ(texture.getDescription(), "<Texture2D | Name = " + std::to_string(texture.getName()) +
                                            " | Dimensions = 1 x 2 | Coordinates = (1.00, 1.00)>");

    kiln::Director* director = kiln::Director::getInstance();
    director->resetMatrixStack();
    kiln::Mat4 projection;
    // One unit is one pixel and y grows upwards from the bottom left corner, so the positions
    // drawn at are also those read back.
    kiln::Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1, 1, &projection);
    director->loadMatrix(kiln::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The two texels stretch to 40 rows each: green fills y from 100 to 140 and red, the first row
    // of the data, lies above it up to 180. The probe at x = 90 is left of the rectangle.
    texture.drawInRect(kiln::Rect(100, 100, 40, 80));
    expectPixelNear(120, 170, 255, 0, 0, 255);
    expectPixelNear(120, 110, 0, 255, 0, 255);
    expectPixelNear(90, 110, 0, 0, 0, 255);

    glClear(GL_COLOR_BUFFER_BIT);
    // At its own size the texture covers a single column of two pixels, green at y = 20 and red at
    // y = 21, so x = 11 is already outside.
    texture.drawAtPoint(kiln::Vec2(10, 20));
    expectPixelNear(10, 21, 255, 0, 0, 255);
    expectPixelNear(10, 20, 0, 255, 0, 255);
    expectPixelNear(11, 20, 0, 0, 0, 255);

    // The matrix stack belongs to the shared director and would carry this projection into later
    // tests.
    director->resetMatrixStack();
}

TEST_F(GLTexture2D, contentSizeInPointsIsThePixelSizeOverTheDirectorsScale)
{
    std::vector<uint8_t> pixels(64 * 32 * 4, 0);
    Texture2D texture;
    ASSERT_TRUE(texture.initWithData(pixels.data(), pixels.size(), PF::RGBA8888, 64, 32, kiln::Size(64, 32)));
    kiln::Director* director = kiln::Director::getInstance();
    director->setContentScaleFactor(2.0f);
    // The size is read while the factor is 2 and the factor is put back before anything is
    // checked, since the director is shared with other tests.
    const kiln::Size points = texture.getContentSize();
    director->setContentScaleFactor(1.0f);
    // 64 / 2 and 32 / 2 give the points, while the size in pixels ignores the factor.
    EXPECT_TRUE(points.equals(kiln::Size(32, 16)));
    EXPECT_TRUE(texture.getContentSizeInPixels().equals(kiln::Size(64, 32)));
}

TEST_F(GLTexture2D, textFromTheSystemFont)
{
    Texture2D texture;
    ASSERT_TRUE(texture.initWithString("Kiln", "DejaVu Sans", 24.9f, kiln::Size(0, 0), kiln::TextHAlignment::RIGHT,
                                       kiln::TextVAlignment::CENTER));
    // Glyph sizes depend on the installed font, so the test asks only that the texture is not
    // empty.
    EXPECT_GT(texture.getPixelsWide(), 0);
    EXPECT_GT(texture.getPixelsHigh(), 0);
    EXPECT_EQ(texture.getPixelFormat(), PF::RGBA8888);
    EXPECT_TRUE(texture.hasPremultipliedAlpha());

    kiln::FontDefinition definition;
    definition._fontName = "DejaVu Sans";
    definition._fontSize = 20;
    // An empty text and a null one both give false, not a texture without pixels.
    EXPECT_FALSE(Texture2D().initWithString("", definition));
    EXPECT_FALSE(Texture2D().initWithString(nullptr, definition));
    // The cast gives a value that the test expects to be refused as a vertical alignment, although
    // the text and font are the ones that worked above.
    definition._vertAlignment = static_cast<kiln::TextVAlignment>(3);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Texture2D().initWithString("Kiln", definition));
    ::testing::internal::GetCapturedStdout();
}
