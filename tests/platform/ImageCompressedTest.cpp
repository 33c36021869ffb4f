/*
 * Assembles small ETC (PKM), S3TC (DDS) and ATITC (KTX) files byte by byte and checks what Image
 * decodes from them. A header writer makes the start of the file, the test appends flat colour
 * blocks, and initWithImageData reads the result. For S3TC and ATITC the capabilities set
 * beforehand choose the path: without support the levels are decoded to RGBA8888, with it the
 * blocks are kept as they are. Those capabilities live in a shared Configuration, which the
 * fixture destroys after each test so that the next one does not inherit them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Image.h"
#include "support/ConfigurationTestAccess.h"

using kiln::ConfigurationTestAccess;
using kiln::Image;
typedef kiln::Texture2D::PixelFormat PF;
typedef std::vector<uint8_t> Bytes;
typedef std::array<int, 4> Pixel;

namespace {

// Writes in place and does not grow the buffer, so offset + 4 must lie within it. Low byte first:
// 0x04030201 is stored as 01 02 03 04.
void putLittle32(Bytes* out, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        (*out)[offset + i] = uint8_t(value >> (8 * i));
}

void appendLittle32(Bytes* out, uint32_t value)
{
    out->resize(out->size() + 4);
    putLittle32(out, out->size() - 4, value);
}

// A DXT1 / ATC RGB colour block drawing colour 0 everywhere.
void appendFlatColorBlock(Bytes* out, uint16_t color0)
{
    // Widening to 32 bits puts colour 0 in the first two bytes and leaves colour 1 at zero.
    appendLittle32(out, color0);
    // Two index bits for each of the 16 pixels, all zero, so colour 0 is picked throughout.
    appendLittle32(out, 0);
}

Bytes pkm(uint16_t paddedWidth, uint16_t paddedHeight, uint16_t width, uint16_t height)
{
    Bytes header = {'P', 'K', 'M', ' ', '1', '0', 0, 0};
    // PKM sizes are big-endian, unlike the DDS and KTX fields written below: 5 becomes 0, 5.
    for (uint16_t value : {paddedWidth, paddedHeight, width, height})
    {
        header.push_back(uint8_t(value >> 8));
        header.push_back(uint8_t(value));
    }
    return header;
}

// Height precedes width in a DDS header. Fields not set here stay zero, and no block data is
// added, so the caller decides how far the body matches the header's claims.
Bytes dds(uint32_t width, uint32_t height, uint32_t mipmaps, const char* fourCC)
{
    Bytes header(128, 0);
    std::memcpy(header.data(), "DDS ", 4);
    putLittle32(&header, 12, height);
    putLittle32(&header, 16, width);
    putLittle32(&header, 28, mipmaps);
    std::memcpy(header.data() + 84, fourCC, 4);
    return header;
}

Bytes ktx(uint32_t internalFormat, uint32_t width, uint32_t height, uint32_t mipmaps, uint32_t keyValueLength)
{
    static const uint8_t identifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    // The key-value area is reserved as zeros, so level data appended later starts right behind
    // it.
    Bytes header(64 + keyValueLength, 0);
    std::memcpy(header.data(), identifier, 12);
    // The KTX byte-order mark, written low byte first to declare a little-endian file.
    putLittle32(&header, 12, 0x04030201);
    putLittle32(&header, 28, internalFormat);
    putLittle32(&header, 36, width);
    putLittle32(&header, 40, height);
    putLittle32(&header, 56, mipmaps);
    putLittle32(&header, 60, keyValueLength);
    return header;
}

// Gives up the reference from new at the end of the scope, also when a failed ASSERT leaves the
// test early.
struct ImageHolder
{
    Image* image = new Image();
    ~ImageHolder() { image->release(); }
    Image* operator->() { return image; }
};

// The width is that of the level being read, since rows are packed: in a level 8 wide, pixel (7,
// 7) starts at byte 252.
Pixel pixelAt(const unsigned char* rgba, int width, int x, int y)
{
    const unsigned char* p = rgba + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

const uint16_t RED565 = 0xF800;
const uint16_t GREEN565 = 0x07E0;

class ImageCompressed : public ::testing::Test
{
protected:
    void TearDown() override { kiln::Configuration::destroyInstance(); }

    static void setSupport(bool s3tc, bool atitc)
    {
        ConfigurationTestAccess::Capabilities capabilities;
        capabilities.s3tc = s3tc;
        capabilities.atitc = atitc;
        ConfigurationTestAccess::set(capabilities);
    }

    // 8 x 8 DXT1 with levels 8 x 8 (red), 4 x 4 (green), 2 x 2 and 1 x 1: 32 + 8 + 8 + 8 bytes.
    static Bytes dxt1Chain(uint32_t mipmaps)
    {
        // The count goes into the header only. The body is the same seven blocks whatever is asked
        // for, which lets tests claim 0, 9 or 17 levels over 56 bytes.
        Bytes file = dds(8, 8, mipmaps, "DXT1");
        for (int i = 0; i < 4; ++i)
            appendFlatColorBlock(&file, RED565);
        for (int i = 0; i < 3; ++i)
            appendFlatColorBlock(&file, GREEN565);
        return file;
    }
};

} // namespace

TEST_F(ImageCompressed, etcDecodesThePkmBlocksToRgb888)
{
    // 5 x 5 pixels in padded 8 x 8: four blocks, flat reds 0x11 to 0x44 (+2 from table 0).
    Bytes file = pkm(8, 8, 5, 5);
    // Each of these bytes holds the same four-bit base twice, so both halves of a block get the
    // same red.
    for (uint8_t red : {0x11, 0x22, 0x33, 0x44})
        file.insert(file.end(), {red, 0, 0, 0, 0, 0, 0, 0});
    ImageHolder image;
    ASSERT_TRUE(image->initWithImageData(file.data(), file.size()));
    EXPECT_EQ(image->getFileType(), Image::Format::ETC);
    EXPECT_EQ(image->getRenderFormat(), PF::RGB888);
    EXPECT_EQ(image->getWidth(), 5);
    ASSERT_EQ(image->getDataLen(), 5 * 5 * 3);
    // Pixel (4, 4) lies in the fourth block. Its red is at byte 72 because rows are packed at
    // width 5, not at the padded 8.
    EXPECT_EQ(image->getData()[(4 * 5 + 4) * 3], 0x44 + 2);

    // 47 bytes remain of 16 + 32, so the last block is one byte short.
    file.pop_back();
    ImageHolder truncated;
    EXPECT_FALSE(truncated->initWithImageData(file.data(), file.size()));
    EXPECT_EQ(truncated->getData(), nullptr);
}

TEST_F(ImageCompressed, s3tcWithoutSupportDecodesEveryLevelIntoOneBuffer)
{
    setSupport(false, false);
    const Bytes file = dxt1Chain(4);
    ImageHolder image;
    ASSERT_TRUE(image->initWithImageData(file.data(), file.size()));
    EXPECT_EQ(image->getFileType(), Image::Format::S3TC);
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    ASSERT_EQ(image->getNumberOfMipmaps(), 4);
    EXPECT_EQ(image->getDataLen(), (64 + 16 + 4 + 1) * 4);
    const kiln::_MipmapInfo* levels = image->getMipmaps();
    EXPECT_EQ(pixelAt(levels[0].address, 8, 7, 7), (Pixel{248, 0, 0, 255}));
    // Levels follow each other without gaps: the second starts after 64 pixels, at byte 256.
    EXPECT_EQ(levels[1].address, image->getData() + 64 * 4);
    EXPECT_EQ(pixelAt(levels[1].address, 4, 3, 3), (Pixel{0, 255, 0, 255}));
    // Levels smaller than a whole block decode to nothing.
    EXPECT_EQ(levels[2].len, 16);
    EXPECT_EQ(pixelAt(levels[2].address, 2, 1, 1), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(levels[3].len, 4);
}

TEST_F(ImageCompressed, s3tcWithSupportKeepsTheBlocks)
{
    setSupport(true, false);
    const Bytes file = dxt1Chain(4);
    ImageHolder image;
    ASSERT_TRUE(image->initWithImageData(file.data(), file.size()));
    EXPECT_EQ(image->getRenderFormat(), PF::S3TC_DXT1);
    ASSERT_EQ(image->getNumberOfMipmaps(), 4);
    const int lengths[4] = {32, 8, 8, 8};
    int offset = 0;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(image->getMipmaps()[i].address, image->getData() + offset);
        EXPECT_EQ(image->getMipmaps()[i].len, lengths[i]);
        offset += lengths[i];
    }
    // Only the 128-byte header is dropped; 32 + 8 + 8 + 8 = 56 bytes come through unchanged.
    EXPECT_EQ(0, std::memcmp(image->getData(), file.data() + 128, 56));
}

TEST_F(ImageCompressed, s3tcLevelCountStopsAtOneByOneAndZeroMeansOne)
{
    for (bool supported : {false, true})
    {
        setSupport(supported, false);
        ImageHolder many, none;
        // Halving 8 ends at 1 after four levels, so nine claimed levels become four, and the data
        // for four is enough.
        const Bytes manyLevels = dxt1Chain(9);
        ASSERT_TRUE(many->initWithImageData(manyLevels.data(), manyLevels.size()));
        EXPECT_EQ(many->getNumberOfMipmaps(), 4);
        const Bytes noCount = dxt1Chain(0);
        ASSERT_TRUE(none->initWithImageData(noCount.data(), noCount.size()));
        EXPECT_EQ(none->getNumberOfMipmaps(), 1);
    }
}

TEST_F(ImageCompressed, s3tcMalformedFilesFail)
{
    Bytes truncated = dxt1Chain(4);
    truncated.pop_back();
    Bytes headerShort = dxt1Chain(1);
    headerShort.resize(100);
    Bytes dxt5Short = dds(4, 4, 1, "DXT5");
    dxt5Short.resize(128 + 15);
    struct Case
    {
        const char* name;
        Bytes file;
    };
    // 17 levels must fail although nine are merely trimmed in the test above. The huge size would
    // need 4096 x 4096 blocks of 8 bytes, 128 MiB, while the file ends at its header.
    const Case cases[] = {
        {"last level cut short", truncated},
        {"17 levels", dxt1Chain(17)},
        {"DXT5 block cut short", dxt5Short},
        {"header only", dds(4, 4, 1, "DXT1")},
        {"header cut short", headerShort},
        {"unknown code", dds(4, 4, 1, "DXT2")},
        {"zero width", dds(0, 4, 1, "DXT1")},
        {"huge size, tiny file", dds(16384, 16384, 1, "DXT1")},
        {"above 16384", dds(16388, 4, 1, "DXT1")},
    };
    for (bool supported : {false, true})
    {
        setSupport(supported, false);
        for (const Case& c : cases)
        {
            ImageHolder image;
            EXPECT_FALSE(image->initWithImageData(c.file.data(), c.file.size())) << c.name << " " << supported;
            EXPECT_EQ(image->getData(), nullptr) << c.name;
        }
    }
}

TEST_F(ImageCompressed, atitcLevelsFollowTheKeyValueDataWithSizeWordsBetween)
{
    // 8 x 8 ATC RGB (four blocks of byte-2 red) and 4 x 4 (one block of byte-0 red).
    Bytes file = ktx(0x8C92, 8, 8, 2, 8);
    // Each level is preceded by its byte count: four blocks of 8 here, one block further down.
    appendLittle32(&file, 32);
    for (int i = 0; i < 4; ++i)
        appendFlatColorBlock(&file, 0x7C00);
    appendLittle32(&file, 8);
    appendFlatColorBlock(&file, 0x001F);

    setSupport(false, false);
    ImageHolder decoded;
    ASSERT_TRUE(decoded->initWithImageData(file.data(), file.size()));
    EXPECT_EQ(decoded->getFileType(), Image::Format::ATITC);
    EXPECT_EQ(decoded->getRenderFormat(), PF::RGBA8888);
    ASSERT_EQ(decoded->getNumberOfMipmaps(), 2);
    EXPECT_EQ(pixelAt(decoded->getMipmaps()[0].address, 8, 7, 7), (Pixel{0, 0, 248, 255}));
    // Colour 0's green takes the word's bits 4 to 9, so the low field's top bit shows there.
    EXPECT_EQ(pixelAt(decoded->getMipmaps()[1].address, 4, 0, 0), (Pixel{248, 4, 0, 255}));

    setSupport(false, true);
    ImageHolder kept;
    ASSERT_TRUE(kept->initWithImageData(file.data(), file.size()));
    EXPECT_EQ(kept->getRenderFormat(), PF::ATC_RGB);
    // The first size word is dropped, but the one between the levels stays in the buffer, which
    // puts level 1 at 32 + 4 = 36.
    EXPECT_EQ(kept->getDataLen(), 32 + 4 + 8);
    EXPECT_EQ(kept->getMipmaps()[0].address, kept->getData());
    EXPECT_EQ(kept->getMipmaps()[1].address, kept->getData() + 36);
    EXPECT_EQ(kept->getMipmaps()[1].len, 8);

    for (bool supported : {false, true})
    {
        setSupport(false, supported);
        Bytes truncated(file.begin(), file.end() - 1);
        ImageHolder image;
        EXPECT_FALSE(image->initWithImageData(truncated.data(), truncated.size())) << supported;
    }
}

TEST_F(ImageCompressed, atitcAlphaFormatsAndMalformedHeaders)
{
    Bytes interpolated = ktx(0x87EE, 4, 4, 1, 0);
    appendLittle32(&interpolated, 16);
    // a0 = 255, a1 = 0, pixel 0 code 7 (alpha 36); colour 0x7C00.
    interpolated.insert(interpolated.end(), {255, 0, 7, 0, 0, 0, 0, 0});
    appendFlatColorBlock(&interpolated, 0x7C00);
    ImageHolder image;
    ASSERT_TRUE(image->initWithImageData(interpolated.data(), interpolated.size()));
    // With a0 above a1, code 7 is (1 x 255 + 6 x 0) / 7 = 36.
    EXPECT_EQ(pixelAt(image->getData(), 4, 0, 0), (Pixel{0, 0, 248, 36}));

    struct Case
    {
        const char* name;
        Bytes file;
    };
    Bytes keyValuePastEnd = ktx(0x8C92, 4, 4, 1, 0);
    // Overwrites the length alone, so the header claims 1000 bytes in a file of 76.
    putLittle32(&keyValuePastEnd, 60, 1000);
    keyValuePastEnd.resize(64 + 12, 0);
    Bytes unknown = ktx(0x1234, 4, 4, 1, 0);
    unknown.resize(64 + 12, 0);
    Bytes levels17 = ktx(0x8C92, 4, 4, 17, 0);
    levels17.resize(64 + 17 * 12, 0);
    const Case cases[] = {
        {"key-value data past the end", keyValuePastEnd},
        {"unknown internal format", unknown},
        {"17 levels", levels17},
        {"header cut short", Bytes(unknown.begin(), unknown.begin() + 63)},
    };
    for (const Case& c : cases)
    {
        ImageHolder bad;
        EXPECT_FALSE(bad->initWithImageData(c.file.data(), c.file.size())) << c.name;
    }
}
