/*
 * Builds PVR files of versions 2 and 3 in memory, one of them wrapped in CCZ, and checks the
 * levels, formats and flags that Image reports. A header writer is followed by appended level
 * data, and the two can be made to disagree for the failing cases. Two pieces of process-wide
 * state steer the outcome: the static premultiplied-alpha flag, which applies to version 2 files,
 * and the capabilities in Configuration. The fixture puts both back after each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "base/Director.h"
#include "platform/Image.h"
#include "support/ConfigurationTestAccess.h"

using kiln::ConfigurationTestAccess;
using kiln::Image;
typedef kiln::Texture2D::PixelFormat PF;
typedef std::vector<uint8_t> Bytes;
typedef std::array<int, 4> Pixel;

namespace {

void putLittle32(Bytes* out, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        (*out)[offset + i] = uint8_t(value >> (8 * i));
}

// Height comes before width, and the tag sits at byte 44 rather than at the start. The data length
// is only a claim: callers append the levels themselves and may give more or fewer bytes.
Bytes pvrV2Header(uint32_t width, uint32_t height, uint32_t formatCode, uint32_t dataLength)
{
    Bytes header(52, 0);
    putLittle32(&header, 0, 52);
    putLittle32(&header, 4, height);
    putLittle32(&header, 8, width);
    putLittle32(&header, 16, formatCode);
    putLittle32(&header, 20, dataLength);
    header[44] = 'P';
    header[45] = 'V';
    header[46] = 'R';
    header[47] = '!';
    return header;
}

// The low word spells the channel order in its bytes, 72 67 62 61 being r, g, b, a, and the high
// word gives 8 bits to each channel.
const uint64_t PVR3_RGBA8888 = 0x0808080861626772ull;
const uint64_t PVR3_BGRA8888 = 0x0808080861726762ull;

// Unlike version 2, this header states its level count. It also states a metadata length, but the
// metadata itself is not added: the caller must append it ahead of the pixels.
Bytes pvrV3Header(uint32_t width, uint32_t height, uint64_t pixelFormat, uint32_t flags, uint32_t mipmapCount,
                  uint32_t metadataLength)
{
    Bytes header(52, 0);
    header[0] = 'P';
    header[1] = 'V';
    header[2] = 'R';
    header[3] = 3;
    putLittle32(&header, 4, flags);
    // The 64-bit format is stored as two little-endian words, the low one first.
    putLittle32(&header, 8, uint32_t(pixelFormat));
    putLittle32(&header, 12, uint32_t(pixelFormat >> 32));
    putLittle32(&header, 24, height);
    putLittle32(&header, 28, width);
    putLittle32(&header, 44, mipmapCount);
    putLittle32(&header, 48, metadataLength);
    return header;
}

void append(Bytes* out, const Bytes& more)
{
    out->insert(out->end(), more.begin(), more.end());
}

// A PVRTC 4 bpp block whose every pixel is opaque colour B with this red (5 bits).
void appendPvrtcRedBlocks(Bytes* out, int count, int red5)
{
    // The low half is colour A, opaque black, and the high half colour B, opaque with red in bits
    // 10 to 14. Red 31 gives 0xFC008000. Bit 0, the block's mode flag, stays clear.
    const uint32_t colors = 0x8000u | ((0x8000u | (uint32_t(red5) << 10)) << 16);
    for (int i = 0; i < count; ++i)
    {
        // The modulation word comes first. With every bit set it picks colour B at 4 bpp and also
        // at 2 bpp, where one bit serves a pixel, so the same block works for both.
        const uint32_t words[2] = {0xFFFFFFFF, colors};
        for (uint32_t word : words)
            for (int b = 0; b < 4; ++b)
                out->push_back(uint8_t(word >> (8 * b)));
    }
}

// The destructor runs on every way out of a test, so an ASSERT that returns early still releases
// the image.
struct ImageHolder
{
    Image* image = new Image();
    ~ImageHolder() { image->release(); }
    Image* operator->() { return image; }
};

Pixel pixelAt(const unsigned char* rgba, int width, int x, int y)
{
    const unsigned char* p = rgba + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

class ImagePVR : public ::testing::Test
{
protected:
    // The premultiplied flag is static in Image and would outlive the Configuration, so each has
    // to be reset on its own.
    void TearDown() override
    {
        Image::setPVRImagesHavePremultipliedAlpha(false);
        kiln::Configuration::destroyInstance();
    }

    // The 64 x 64 PVRTC 4 bpp chain: 2048, 512, 128 and four levels of the
    // 2 x 2 block minimum, level i filled with red 4 x i.
    static Bytes fullPvrtcChain()
    {
        Bytes levels;
        // A 4 bpp block covers 4 x 4 pixels: 64 x 64 takes 16 x 16 = 256 blocks and 8 x 8 takes 4.
        // From 4 x 4 down the minimum keeps the count at 4.
        const int blocks[7] = {256, 64, 16, 4, 4, 4, 4};
        for (int i = 0; i < 7; ++i)
            appendPvrtcRedBlocks(&levels, blocks[i], 4 * i);
        return levels;
    }
};

} // namespace

TEST_F(ImagePVR, version2PvrtcChainDecodesEveryLevelFromItsOwnOffset)
{
    const Bytes levels = fullPvrtcChain();
    // 352 blocks of 8 bytes. Later cases depend on this total when they cut off one byte.
    ASSERT_EQ(levels.size(), 2816u);
    Bytes file = pvrV2Header(64, 64, 0x19, uint32_t(levels.size()));
    append(&file, levels);

    ImageHolder image;
    ASSERT_TRUE(image->initWithImageData(file.data(), file.size()));
    EXPECT_EQ(image->getFileType(), Image::Format::PVR);
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 7);
    int size = 64;
    // Each level has its own red, so a level read from a wrong offset shows a wrong colour. The
    // sixth, i = 5, holds red 20, which expands to 165.
    for (int i = 0; i < 7; ++i, size /= 2)
    {
        const kiln::_MipmapInfo& level = image->getMipmaps()[i];
        EXPECT_EQ(level.len, size * size * 4) << "level " << i;
        // 5-bit red 4i expands to 8.25 x 4i.
        EXPECT_EQ(pixelAt(level.address, size, size - 1, size - 1), (Pixel{(33 * i), 0, 0, 255})) << "level " << i;
    }
    EXPECT_EQ(image->getData(), image->getMipmaps()[0].address);
    // The length covers the base level only, although seven levels exist.
    EXPECT_EQ(image->getDataLen(), 64 * 64 * 4);
}

TEST_F(ImagePVR, version2TruncatedOrOverlongLevelDataFails)
{
    const Bytes levels = fullPvrtcChain();
    struct Case
    {
        const char* name;
        uint32_t declared;
        size_t present;
    };
    // In the first case header and file agree on a chain one byte short of 2816. In the second the
    // header alone is right. In the third all the data is there, but the header's zero decides.
    const Case cases[] = {
        {"last level cut short", 2815, 2815},
        {"header claims more than the file", 2816, 2815},
        {"no level data", 0, 2816},
    };
    for (const Case& c : cases)
    {
        Bytes file = pvrV2Header(64, 64, 0x19, c.declared);
        file.insert(file.end(), levels.begin(), levels.begin() + c.present);
        ImageHolder image;
        EXPECT_FALSE(image->initWithImageData(file.data(), file.size())) << c.name;
        EXPECT_EQ(image->getData(), nullptr) << c.name;
    }

    // Level data for seventeen 1 x 1 levels is more than an image holds.
    Bytes tooManyLevels = pvrV2Header(1, 1, 0x12, 17 * 4);
    // A 1 x 1 level takes 4 bytes and cannot shrink further, so the data length alone determines
    // the count: 68 / 4 = 17.
    tooManyLevels.resize(tooManyLevels.size() + 17 * 4, 1);
    ImageHolder image;
    EXPECT_FALSE(image->initWithImageData(tooManyLevels.data(), tooManyLevels.size()));
}

TEST_F(ImagePVR, version2UncompressedLevelsPointIntoTheCopiedData)
{
    // 4 x 2 RGBA8888 with 4 x 2, 2 x 1 and 1 x 1 levels: 32 + 8 + 4 bytes.
    Bytes pixels(44);
    // Each byte equals its offset, so a level's first byte tells where it starts: 40 for the
    // third, after 32 + 8.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    Bytes file = pvrV2Header(4, 2, 0x12, 44);
    append(&file, pixels);

    for (bool premultiplied : {false, true})
    {
        // The same file is loaded under both settings, so the reported flag can only come from
        // this static one.
        Image::setPVRImagesHavePremultipliedAlpha(premultiplied);
        ImageHolder image;
        ASSERT_TRUE(image->initWithImageData(file.data(), file.size()));
        EXPECT_EQ(image->hasPremultipliedAlpha(), premultiplied);
        ASSERT_EQ(image->getNumberOfMipmaps(), 3);
        const kiln::_MipmapInfo* levels = image->getMipmaps();
        EXPECT_EQ(levels[0].address, image->getData());
        EXPECT_EQ(levels[0].len, 32);
        EXPECT_EQ(levels[1].address, image->getData() + 32);
        EXPECT_EQ(levels[1].len, 8);
        EXPECT_EQ(levels[2].address[0], 40);
        EXPECT_EQ(levels[2].len, 4);
    }
}

TEST_F(ImagePVR, directorTakesTheVersion2FlagFromTheConfiguration)
{
    Bytes file = pvrV2Header(1, 1, 0x12, 4);
    append(&file, {1, 2, 3, 4});
    for (bool premultiplied : {true, false})
    {
        // The value must be set before getInstance, since the director picks it up when it is
        // created.
        kiln::Configuration::getInstance()->setValue("kiln.texture.pvrv2_has_alpha_premultiplied",
                                                     kiln::Value(premultiplied));
        kiln::Director::getInstance();
        ImageHolder image;
        ASSERT_TRUE(image->initWithImageData(file.data(), file.size()));
        EXPECT_EQ(image->hasPremultipliedAlpha(), premultiplied);
        // Destroying the director makes the next pass create a new one, which then takes the
        // changed value.
        kiln::Director::destroyInstance();
    }
}

TEST_F(ImagePVR, version2ChecksTheConfigurationBothWays)
{
    // Width 3 is not a power of two, which is what the npot capability decides on.
    Bytes npot = pvrV2Header(3, 1, 0x12, 12);
    append(&npot, Bytes(12, 1));
    Bytes bgra = pvrV2Header(1, 1, 0x1A, 4);
    append(&bgra, Bytes(4, 1));
    Bytes pvrtc = pvrV2Header(8, 8, 0x19, 32);
    appendPvrtcRedBlocks(&pvrtc, 4, 31);

    // With no capability set, PVRTC is the one of the three files that loads, because it can be
    // decoded to RGBA8888.
    ConfigurationTestAccess::set({});
    {
        ImageHolder a, b, c;
        EXPECT_FALSE(a->initWithImageData(npot.data(), npot.size()));
        EXPECT_FALSE(b->initWithImageData(bgra.data(), bgra.size()));
        ASSERT_TRUE(c->initWithImageData(pvrtc.data(), pvrtc.size()));
        EXPECT_EQ(c->getRenderFormat(), PF::RGBA8888);
    }
    ConfigurationTestAccess::Capabilities all;
    all.pvrtc = all.npot = all.bgra8888 = true;
    ConfigurationTestAccess::set(all);
    {
        ImageHolder a, b, c;
        EXPECT_TRUE(a->initWithImageData(npot.data(), npot.size()));
        ASSERT_TRUE(b->initWithImageData(bgra.data(), bgra.size()));
        EXPECT_EQ(b->getRenderFormat(), PF::BGRA8888);
        // The GPU could take PVRTC, but no texture format here uploads it.
        EXPECT_FALSE(c->initWithImageData(pvrtc.data(), pvrtc.size()));
    }
}

TEST_F(ImagePVR, version3PremultipliedFlagAndMetadataAreHonoured)
{
    for (uint32_t flags : {0u, 2u})
    {
        // Six bytes of metadata put the pixel at 52 + 6 = 58. They are all 9, so a reader that
        // failed to skip them would return 9s.
        Bytes file = pvrV3Header(1, 1, PVR3_RGBA8888, flags, 1, 6);
        append(&file, {9, 9, 9, 9, 9, 9});
        append(&file, {10, 20, 30, 40});
        ImageHolder image;
        ASSERT_TRUE(image->initWithImageData(file.data(), file.size())) << flags;
        EXPECT_EQ(image->hasPremultipliedAlpha(), flags == 2);
        EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
        ASSERT_EQ(image->getDataLen(), 4);
        EXPECT_EQ(pixelAt(image->getData(), 1, 0, 0), (Pixel{10, 20, 30, 40}));
    }
}

TEST_F(ImagePVR, version3MalformedHeadersFail)
{
    struct Case
    {
        const char* name;
        Bytes file;
    };
    // The body length is independent of the header, so a case can be wrong in one respect while
    // its data is complete.
    auto file = [](uint32_t width, uint32_t height, uint64_t format, uint32_t mipmaps, uint32_t metadata,
                   size_t body) {
        Bytes bytes = pvrV3Header(width, height, format, 0, mipmaps, metadata);
        bytes.resize(bytes.size() + body, 1);
        return bytes;
    };
    // The counts are exact where data is not the issue: 12 x 8 at 4 bpp is 3 x 2 blocks, 48 bytes.
    // A 2 x 2 level needs 16 bytes, so 15 cut it short and 16 leave nothing for a second level.
    // The huge size would need 1 GiB.
    const Case cases[] = {
        {"17 levels", file(1, 1, PVR3_RGBA8888, 17, 0, 17 * 4)},
        {"no levels", file(1, 1, PVR3_RGBA8888, 0, 0, 4)},
        {"metadata past the end", file(1, 1, PVR3_RGBA8888, 1, 100, 4)},
        {"level cut short", file(2, 2, PVR3_RGBA8888, 1, 0, 15)},
        {"second level missing", file(2, 2, PVR3_RGBA8888, 2, 0, 16)},
        {"S3TC code", file(4, 4, 7, 1, 0, 8)},
        {"PVRTC grid of three blocks across", file(12, 8, 2, 1, 0, 48)},
        {"BGRA8888 unsupported", file(1, 1, PVR3_BGRA8888, 1, 0, 4)},
        {"width above 16384", file(16385, 1, PVR3_RGBA8888, 1, 0, 4)},
        {"huge size, tiny file", file(16384, 16384, PVR3_RGBA8888, 1, 0, 4)},
    };
    for (const Case& c : cases)
    {
        ImageHolder image;
        EXPECT_FALSE(image->initWithImageData(c.file.data(), c.file.size())) << c.name;
        EXPECT_EQ(image->getData(), nullptr) << c.name;
        EXPECT_EQ(image->getNumberOfMipmaps(), 0) << c.name;
    }
}

TEST_F(ImagePVR, version3Etc1LevelsDecodeToRgb888)
{
    // 8 x 8 then 4 x 4: four blocks and one; flat reds 0x11 and 0x88 (+2 from table 0).
    Bytes file = pvrV3Header(8, 8, 6, 0, 2, 0);
    // The first four blocks fill the 8 x 8 level and the fifth is the whole 4 x 4 level.
    for (int i = 0; i < 5; ++i)
        append(&file, {uint8_t(i < 4 ? 0x11 : 0x88), 0, 0, 0, 0, 0, 0, 0});

    ImageHolder image;
    ASSERT_TRUE(image->initWithImageData(file.data(), file.size()));
    EXPECT_EQ(image->getRenderFormat(), PF::RGB888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 2);
    EXPECT_EQ(image->getMipmaps()[0].len, 8 * 8 * 3);
    EXPECT_EQ(image->getMipmaps()[0].address[(7 * 8 + 7) * 3], 0x11 + 2);
    EXPECT_EQ(image->getMipmaps()[1].len, 4 * 4 * 3);
    EXPECT_EQ(image->getMipmaps()[1].address[0], 0x88 + 2);
}

TEST_F(ImagePVR, version3PvrtcTwoBitDecodesWithoutSupport)
{
    // 16 x 8 at 2 bpp is the 2 x 2 block minimum: 32 bytes.
    Bytes file = pvrV3Header(16, 8, 1, 0, 1, 0);
    // At 2 bpp a block covers 8 x 4 pixels, so four of them make 16 x 8.
    appendPvrtcRedBlocks(&file, 4, 31);
    ImageHolder image;
    ASSERT_TRUE(image->initWithImageData(file.data(), file.size()));
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    EXPECT_EQ(pixelAt(image->getData(), 16, 15, 7), (Pixel{255, 0, 0, 255}));
}

TEST_F(ImagePVR, cczWrappedPvrDecodesAsPvr)
{
    Bytes pvr = pvrV3Header(1, 1, PVR3_RGBA8888, 0, 1, 0);
    append(&pvr, {10, 20, 30, 40});
    // An upper bound for the buffer; compress replaces it with the real length, and only that many
    // bytes are copied below.
    uLongf packedLength = compressBound(pvr.size());
    Bytes packed(packedLength);
    ASSERT_EQ(compress(packed.data(), &packedLength, pvr.data(), pvr.size()), Z_OK);
    // The last four bytes are the big-endian unpacked length. 52 + 4 = 56 fits in the lowest one.
    Bytes ccz = {'C', 'C', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, uint8_t(pvr.size())};
    ccz.insert(ccz.end(), packed.begin(), packed.begin() + packedLength);

    ImageHolder image;
    ASSERT_TRUE(image->initWithImageData(ccz.data(), ccz.size()));
    EXPECT_EQ(image->getFileType(), Image::Format::PVR);
    EXPECT_EQ(pixelAt(image->getData(), 1, 0, 0), (Pixel{10, 20, 30, 40}));
}
