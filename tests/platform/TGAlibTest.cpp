/*
 * Tests the TGA loader on files built in memory, byte by byte, so that each case controls exactly
 * what the header claims and what data follows it. A TgaHeader says what differs from a plain
 * one-pixel 24-bit image, tga() turns it into file bytes, load() runs the loader and owns the
 * result, and pixelsOf() reads back the decoded bytes. The cases cover pixel order, skipped
 * sections, run-length packets, refused input and greyscale conversion; the last one goes through
 * a real file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/TGAlib.h"
#include "support/TestHome.h"

using namespace kiln;
typedef std::vector<uint8_t> Bytes;

namespace {

struct TgaHeader
{
    uint8_t type = 2;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t depth = 24;
    bool topLeft = false;
    Bytes id;
    // Colour map entries of colorMapEntryBits each, present when not empty.
    Bytes colorMap;
    uint8_t colorMapEntryBits = 24;
};

Bytes tga(const TgaHeader& h, const Bytes& pixels)
{
    // Bits round up to whole bytes an entry: 6 map bytes at 24 bits are 6 / 3 = 2 entries, and at
    // 15 bits, (15 + 7) / 8 = 2 bytes each, they are 3.
    const uint16_t entries = h.colorMap.empty() ? 0 : uint16_t(h.colorMap.size() / ((h.colorMapEntryBits + 7) / 8));
    // The 18 header bytes in file order, 16-bit fields low byte first: a width of 16385 is stored
    // as 0x01, 0x40. The count of map entries is at offsets 5 and 6, which a case below
    // overwrites.
    Bytes out = {uint8_t(h.id.size()), uint8_t(h.colorMap.empty() ? 0 : 1), h.type, 0, 0,
                 uint8_t(entries), uint8_t(entries >> 8), h.colorMapEntryBits, 0, 0, 0, 0,
                 uint8_t(h.width), uint8_t(h.width >> 8), uint8_t(h.height), uint8_t(h.height >> 8),
                 h.depth, uint8_t(h.topLeft ? 0x20 : 0)};
    out.insert(out.end(), h.id.begin(), h.id.end());
    out.insert(out.end(), h.colorMap.begin(), h.colorMap.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

struct TgaDeleter
{
    // unique_ptr calls this only for a non-null pointer, so a load that returned null is not
    // passed to tgaDestroy.
    void operator()(tImageTGA* info) const { tgaDestroy(info); }
};
typedef std::unique_ptr<tImageTGA, TgaDeleter> TgaPtr;

TgaPtr load(const Bytes& file)
{
    return TgaPtr(tgaLoadBuffer(file.data(), long(file.size())));
}

Bytes pixelsOf(const tImageTGA* info)
{
    // Needs a loaded image with pixel data, so check the status first. The size follows the
    // current pixelDepth, which the greyscale conversion changes.
    return Bytes(info->imageData, info->imageData + info->width * info->height * (info->pixelDepth / 8));
}

} // namespace

TEST(TGAlib, truePixelsSwapToRgbAndRowsFollowTheOrigin)
{
    TgaHeader header;
    header.width = 1;
    header.height = 2;
    const Bytes rows = {10, 20, 30, 40, 50, 60};

    TgaPtr bottomLeft = load(tga(header, rows));
    ASSERT_EQ(bottomLeft->status, TGA_OK);
    // Each pixel has its first and third byte swapped, while the rows stay in file order. With the
    // top-left origin below, the same data comes out with its two rows exchanged, so both files
    // end up in one row order.
    EXPECT_EQ(pixelsOf(bottomLeft.get()), (Bytes{30, 20, 10, 60, 50, 40}));

    header.topLeft = true;
    TgaPtr topLeft = load(tga(header, rows));
    ASSERT_EQ(topLeft->status, TGA_OK);
    EXPECT_EQ(topLeft->flipped, 0);
    EXPECT_EQ(pixelsOf(topLeft.get()), (Bytes{60, 50, 40, 30, 20, 10}));
}

TEST(TGAlib, imageIdAndColourMapAreSkippedBeforeThePixels)
{
    TgaHeader header;
    header.id = {'h', 'e', 'l', 'l', 'o'};
    // The filler value differs from the pixel bytes, so a map or id that was not skipped would
    // show up in the decoded pixel.
    header.colorMap = Bytes(2 * 3, 0xEE);
    TgaPtr info = load(tga(header, {1, 2, 3}));
    ASSERT_EQ(info->status, TGA_OK);
    EXPECT_EQ(pixelsOf(info.get()), (Bytes{3, 2, 1}));

    // A 15-bit map takes two bytes an entry.
    header.id.clear();
    header.colorMapEntryBits = 15;
    header.colorMap = Bytes(3 * 2, 0xEE);
    header.type = 10;
    // 0x80 is a repeat packet of a single pixel, (0x80 & 0x7F) + 1 = 1.
    TgaPtr runLength = load(tga(header, {0x80, 7, 8, 9}));
    ASSERT_EQ(runLength->status, TGA_OK);
    EXPECT_EQ(pixelsOf(runLength.get()), (Bytes{9, 8, 7}));
}

TEST(TGAlib, runLengthPacketsRepeatOrCopyPixels)
{
    TgaHeader header;
    header.type = 10;
    header.width = 7;
    // 0x83: one pixel and three more copies; 0x02: three raw pixels.
    const Bytes packets = {0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TgaPtr info = load(tga(header, packets));
    ASSERT_EQ(info->status, TGA_OK);
    EXPECT_EQ(pixelsOf(info.get()),
              (Bytes{3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));

    // Data ending inside a packet still loads; the pixels it did not reach stay zero.
    const Bytes shortPackets = {0x81, 1, 2, 3, 0x04, 4, 5, 6};
    // The first packet fills two pixels and the second promises five but has data for one: 9 bytes
    // are decoded and the other 12 of the 21 are zero.
    TgaPtr partial = load(tga(header, shortPackets));
    ASSERT_EQ(partial->status, TGA_OK);
    EXPECT_EQ(pixelsOf(partial.get()),
              (Bytes{3, 2, 1, 3, 2, 1, 6, 5, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TGAlib, statusesTellWhatFailed)
{
    TgaHeader mapped;
    mapped.type = 1;
    TgaHeader compressedGrey;
    compressedGrey.type = 11;
    TgaHeader big;
    big.width = 16385;
    TgaHeader empty;
    empty.width = 0;
    struct Case
    {
        const char* name;
        Bytes file;
        int status;
    };
    const Case cases[] = {
        {"17-byte header", Bytes(17, 0), TGA_ERROR_MEMORY},
        {"colour-mapped", tga(mapped, {0}), TGA_ERROR_INDEXED_COLOR},
        {"run-length grey", tga(compressedGrey, {0}), TGA_ERROR_COMPRESSED_FILE},
        {"pixels cut short", tga(TgaHeader(), {1, 2}), TGA_ERROR_READING_FILE},
        {"colour map hides the pixels", [] {
             TgaHeader h;
             h.colorMap = Bytes(3, 0);
             Bytes file = tga(h, {1, 2, 3});
             // Raises the claimed map to 255 entries, 765 bytes at 24 bits, in a file of 24 bytes,
             // so the pixels would start past its end.
             file[5] = 0xFF;
             return file;
         }(), TGA_ERROR_READING_FILE},
        {"wider than 16384", tga(big, {}), TGA_ERROR_MEMORY},
        {"no pixels", tga(empty, {}), TGA_ERROR_MEMORY},
    };
    for (const Case& c : cases)
    {
        TgaPtr info = load(c.file);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->status, c.status) << c.name;
    }
    // Without a buffer there is no result at all, while the failures above return one that carries
    // a status.
    EXPECT_EQ(tgaLoadBuffer(nullptr, 10), nullptr);
}

TEST(TGAlib, depthsOtherThanTheFourReadAreRefusedBeforeAnyPixelIsRead)
{
    // A run-length repeat packet of a 40-bit pixel would copy five bytes
    // into the reader's four-byte pixel, and one of 255 bits 31 bytes.
    for (uint8_t depth : {uint8_t(0), uint8_t(12), uint8_t(40), uint8_t(255)})
    {
        for (uint8_t type : {uint8_t(2), uint8_t(10)})
        {
            TgaHeader header;
            header.type = type;
            header.width = 4;
            header.depth = depth;
            // 200 bytes are more than four pixels need even at 255 bits, so a refusal here comes
            // from the depth and not from missing data.
            TgaPtr info = load(tga(header, Bytes(200, 0x81)));
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->status, TGA_ERROR_COMPRESSED_FILE) << int(depth) << " bits, type " << int(type);
            EXPECT_EQ(info->imageData, nullptr) << int(depth) << " bits, type " << int(type);
        }
    }
}

TEST(TGAlib, pixelsThatCannotFitTheFileAreRefusedBeforeTheImageIsAllocated)
{
    TgaHeader largest;
    largest.width = 16384;
    largest.height = 16384;
    TgaHeader runLength = largest;
    runLength.type = 10;
    TgaHeader twoPixels;
    twoPixels.width = 2;
    TgaHeader twoRunLengthPixels = twoPixels;
    twoRunLengthPixels.type = 10;
    struct Case
    {
        const char* name;
        Bytes file;
    };
    // Each of these held 805 MB (or 6 bytes) of zeroes before it found the
    // file too short.
    const Case cases[] = {
        {"uncompressed, one byte of pixels", tga(largest, {0})},
        {"run-length, one packet for 268 million pixels", tga(runLength, {0xFF, 1, 2, 3})},
        {"uncompressed, one of two pixels", tga(twoPixels, {1, 2, 3})},
        {"run-length, a packet header alone", tga(twoRunLengthPixels, {0x81})},
    };
    for (const Case& c : cases)
    {
        TgaPtr info = load(c.file);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->status, TGA_ERROR_READING_FILE) << c.name;
        EXPECT_EQ(info->imageData, nullptr) << c.name;
    }

    // One repeat packet can cover 128 pixels: enough data for that still loads.
    TgaHeader oneRun;
    oneRun.type = 10;
    oneRun.width = 128;
    TgaPtr covered = load(tga(oneRun, {0xFF, 1, 2, 3}));
    ASSERT_EQ(covered->status, TGA_OK);
    EXPECT_EQ(pixelsOf(covered.get()).size(), 128u * 3);
    // Byte 381 is the first of the last pixel, 127 x 3, which shows that the run reached the end
    // of the row.
    EXPECT_EQ(pixelsOf(covered.get())[381], 3);
}

TEST(TGAlib, greyscaleConversionTakesOnlyTrueColour)
{
    TgaHeader header;
    header.width = 2;
    // Loaded as (100, 150, 200) and (255, 255, 255).
    TgaPtr rgb = load(tga(header, {200, 150, 100, 255, 255, 255}));
    tgaRGBtogreyscale(rgb.get());
    EXPECT_EQ(rgb->pixelDepth, 8);
    EXPECT_EQ(rgb->type, 3);
    // 100 x 0.30 + 150 x 0.59 + 200 x 0.11 = 140.5.
    EXPECT_EQ(pixelsOf(rgb.get()), (Bytes{140, 255}));

    header.depth = 16;
    TgaPtr sixteen = load(tga(header, {1, 2, 3, 4}));
    tgaRGBtogreyscale(sixteen.get());
    EXPECT_EQ(sixteen->pixelDepth, 16);
    // Sixteen-bit pixels are neither converted nor byte-swapped.
    EXPECT_EQ(pixelsOf(sixteen.get()), (Bytes{1, 2, 3, 4}));
}

TEST(TGAlib, loadReadsTheFileThroughTheFileUtilities)
{
    const std::string path = kiln::testing::TestHome::makeTempDir("tga") + "/one.tga";
    const Bytes file = tga(TgaHeader(), {1, 2, 3});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    // The temporary stream above closed at the end of its statement, so the whole file is on disk
    // before it is loaded.
    TgaPtr info(tgaLoad(path));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->status, TGA_OK);
    EXPECT_EQ(tgaLoad(path + ".missing"), nullptr);
}
