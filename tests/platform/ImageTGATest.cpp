/*
 * Feeds hand-built TGA files to Image and compares the format and pixel bytes that come out. TGA
 * data has no leading signature, so the first test also shows that data no other format claims is
 * tried as TGA. The second checks that files which cannot be decoded leave no pixels behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Image.h"

using kiln::Image;
typedef kiln::Texture2D::PixelFormat PF;
typedef std::vector<uint8_t> Bytes;

namespace {

Bytes tga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, bool topLeft, const Bytes& pixels)
{
    // The 18-byte header: sizes are little-endian at bytes 12 to 15, and 0x20 marks the first row
    // as the top one.
    Bytes out = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                 uint8_t(height >> 8), depth, uint8_t(topLeft ? 0x20 : 0)};
    for (uint8_t byte : pixels)
        out.push_back(byte);
    return out;
}

struct ImageHolder
{
    Image* image = new Image();
    ~ImageHolder() { image->release(); }
    Image* operator->() { return image; }
};

Bytes imageBytes(Image* image)
{
    return Bytes(image->getData(), image->getData() + image->getDataLen());
}

} // namespace

TEST(ImageTGA, unrecognisedDataIsReadAsTga)
{
    struct Case
    {
        const char* name;
        Bytes file;
        PF format;
        Bytes pixels;
    };
    // Blue and red swap places at 24 and 32 bits, while 16-bit words pass unchanged. Rows stay in
    // file order for a bottom-left file and are reversed for a top-left one. The run-length byte
    // 0x82 repeats the next pixel 0x82 - 0x80 + 1 = 3 times.
    const Case cases[] = {
        {"32-bit", tga(2, 1, 2, 32, false, {1, 2, 3, 4, 5, 6, 7, 8}), PF::RGBA8888, {3, 2, 1, 4, 7, 6, 5, 8}},
        {"24-bit top-left", tga(2, 1, 2, 24, true, {1, 2, 3, 4, 5, 6}), PF::RGB888, {6, 5, 4, 3, 2, 1}},
        {"16-bit", tga(2, 1, 1, 16, false, {0x34, 0x12}), PF::RGB5A1, {0x34, 0x12}},
        {"8-bit grey", tga(3, 2, 1, 8, false, {9, 10}), PF::I8, {9, 10}},
        {"run-length 24-bit", tga(10, 3, 1, 24, false, {0x82, 1, 2, 3}), PF::RGB888, {3, 2, 1, 3, 2, 1, 3, 2, 1}},
    };
    for (const Case& c : cases)
    {
        ImageHolder image;
        ASSERT_TRUE(image->initWithImageData(c.file.data(), c.file.size())) << c.name;
        EXPECT_EQ(image->getFileType(), Image::Format::TGA) << c.name;
        EXPECT_EQ(image->getRenderFormat(), c.format) << c.name;
        EXPECT_FALSE(image->hasPremultipliedAlpha()) << c.name;
        EXPECT_EQ(imageBytes(image.image), c.pixels) << c.name;
    }
}

TEST(ImageTGA, unsupportedOrBrokenTgaFails)
{
    struct Case
    {
        const char* name;
        Bytes file;
    };
    // Four 32-bit pixels need 16 bytes where 3 are given, and 10 bytes cannot hold the 18-byte
    // header.
    const Case cases[] = {
        {"colour-mapped", tga(1, 1, 1, 8, false, {0})},
        {"grey at 16 bits", tga(3, 1, 1, 16, false, {0, 0})},
        {"true colour at 8 bits", tga(2, 1, 1, 8, false, {0})},
        {"pixels cut short", tga(2, 2, 2, 32, false, {1, 2, 3})},
        {"no header", Bytes(10, 0)},
    };
    for (const Case& c : cases)
    {
        ImageHolder image;
        EXPECT_FALSE(image->initWithImageData(c.file.data(), c.file.size())) << c.name;
        EXPECT_EQ(image->getData(), nullptr) << c.name;
    }
}
