/*
 * Exercises Image from detection through decoding, size limits, raw pixels, premultiplication,
 * gzip and CCZ unwrapping, to loading from and saving to files. Most inputs are encoded at run
 * time with libpng, libjpeg, libtiff, libwebp and zlib; headers with false claims are put together
 * by hand, and one TIFF is read from a fixture file. Tests pass these bytes to initWithImageData
 * and compare format, flags and pixels. Those that touch files use the ImageFiles fixture, which
 * installs file utilities rooted at a new directory before the test and removes them afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include "base/Configuration.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/TestFileUtils.h"
#include "support/TestHome.h"

using kiln::Image;
typedef kiln::Texture2D::PixelFormat PF;
typedef std::vector<uint8_t> Bytes;

namespace {

// ---- Fixture writers: every image a test reads is encoded here ----

struct PngFixture
{
    // Tests fill this struct by position, so the order of the members matters. Members left out at
    // the end keep their defaults.
    int width;
    int height;
    int colorType;
    int bitDepth;
    // Packed rows as libpng takes them (16-bit samples big-endian).
    Bytes rows;
    // Left empty for types other than palette; encodePng then writes no palette chunk.
    std::vector<png_color> palette;
    // One alpha for each palette entry from the first on. Entries beyond its end are opaque.
    Bytes paletteAlpha;
    // Grey or RGB value that the transparency chunk marks transparent.
    bool transparentColour = false;
    // Has an effect only when transparentColour is set.
    png_color_16 transparent = {};
    bool interlaced = false;
};

// libpng calls this for each piece of output; the io pointer is the Bytes that encodePng passed to
// png_set_write_fn.
void appendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes encodePng(const PngFixture& fixture)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back here. The structs are
    // freed and the test is marked as failed, but the caller goes on with empty data.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(png, &out, appendToBytes, nullptr);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colorType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
    if (!fixture.paletteAlpha.empty())
        png_set_tRNS(png, info, fixture.paletteAlpha.data(), static_cast<int>(fixture.paletteAlpha.size()), nullptr);
    // For grey and RGB images the transparency chunk holds a single colour value instead of a list
    // of alphas.
    if (fixture.transparentColour)
        png_set_tRNS(png, info, nullptr, 0, &fixture.transparent);
    // Writes the chunks that precede the pixels, so palette and transparency have to be set by
    // now.
    png_write_info(png, info);
    // Derived from the total, so it holds for packed samples too, provided the fixture contains
    // whole rows: four 2-bit pixels in one row give a stride of 1.
    const size_t stride = fixture.rows.size() / fixture.height;
    std::vector<png_bytep> rows(fixture.height);
    for (int y = 0; y < fixture.height; ++y)
        rows[y] = const_cast<png_bytep>(fixture.rows.data() + y * stride);
    // Takes full rows and makes the interlace passes itself, so an interlaced fixture supplies its
    // rows like any other.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes rgbaPng(int width, int height, const Bytes& pixels)
{
    return encodePng({width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, pixels, {}, {}});
}

Bytes encodeJpeg(int width, int height, int components, const Bytes& pixels)
{
    jpeg_compress_struct compressor;
    jpeg_error_mgr errors;
    // The error manager must be in place before the compressor is created, because creation can
    // already report errors through it.
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and enlarges it as needed. It belongs to the
    // caller, hence the free after copying.
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = width;
    compressor.image_height = height;
    compressor.input_components = components;
    compressor.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality comes
    // after, as this call would reset it.
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 95, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    // next_scanline is advanced by jpeg_write_scanlines, so the loop needs no counter of its own.
    while (compressor.next_scanline < compressor.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + compressor.next_scanline * width * components);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    // Flushes the remaining output; buffer and size are final only after this call.
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Four samples per pixel carry unassociated alpha when withAlpha is set.
Bytes encodeTiff(int width, int height, bool withAlpha, const Bytes& pixels)
{
    // The TIFF is written to a temporary file and read back; the directory is new for each call,
    // so fixtures do not overwrite each other.
    const std::string path = kiln::testing::TestHome::makeTempDir("tiff") + "/fixture.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
    {
        ADD_FAILURE() << "libtiff could not create " << path;
        return {};
    }
    const int samples = withAlpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Puts the whole image into one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    if (withAlpha)
    {
        // Declares the fourth sample as straight alpha, so the colours in the file are not yet
        // multiplied and the decoder has to do it.
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(tiff, const_cast<uint8_t*>(pixels.data() + y * width * samples), y, 0);
    // Closing writes the directory that describes the image, so the file must not be read back
    // before this.
    TIFFClose(tiff);
    return readFile(path);
}

// The encoder allocates the output, which must go back through WebPFree. On failure the size is 0
// and the result is empty.
Bytes encodeWebpLossless(int width, int height, bool withAlpha, const Bytes& pixels)
{
    uint8_t* output = nullptr;
    size_t size = withAlpha ? WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &output)
                            : WebPEncodeLosslessRGB(pixels.data(), width, height, width * 3, &output);
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

Bytes gzipWrap(const Bytes& payload)
{
    z_stream stream = {};
    // 15 is the largest window; adding 16 asks zlib for a gzip header and trailer instead of its
    // own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Large enough for the one deflate call below to finish the stream without a second round.
    Bytes out(deflateBound(&stream, payload.size()) + 32);
    stream.next_in = const_cast<Bytes::value_type*>(payload.data());
    stream.avail_in = static_cast<uInt>(payload.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // total_out has to be read before deflateEnd releases the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// "CCZ!", zlib compression, version 2, then the big-endian length and a zlib stream.
Bytes cczWrap(const Bytes& payload)
{
    uLongf size = compressBound(payload.size());
    Bytes body(size);
    compress(body.data(), &size, payload.data(), payload.size());
    // compress has replaced the upper bound in size with the real length, so this drops the unused
    // tail.
    body.resize(size);
    const uint32_t length = static_cast<uint32_t>(payload.size());
    const uint8_t header[16] = {'C', 'C', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0, uint8_t(length >> 24),
                                uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    Bytes out(sizeof(header) + body.size());
    std::memcpy(out.data(), header, sizeof(header));
    std::memcpy(out.data() + sizeof(header), body.data(), body.size());
    return out;
}

// The stream is closed when the function returns, so the file can be read right away. The folder
// must already exist.
void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes repeatPixel(const Bytes& pixel, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// Use it after a successful load only, as it reads getDataLen bytes from getData.
Bytes imageBytes(Image* image)
{
    return Bytes(image->getData(), image->getData() + image->getDataLen());
}

// Every channel within tolerance of the expected pixel, for lossy codecs.
void expectAllPixelsNear(Image* image, const Bytes& expected, int tolerance)
{
    // The number of expected bytes is also the number of channels, so a decoder that returns a
    // different format fails the length check first.
    const size_t channels = expected.size();
    ASSERT_EQ(static_cast<size_t>(image->getDataLen()), image->getWidth() * image->getHeight() * channels);
    for (ssize_t i = 0; i < image->getDataLen(); ++i)
    {
        // Byte i belongs to channel i % channels: with three channels byte 4 is compared with the
        // expected green. A failed ASSERT leaves this helper only, not the calling test.
        const int difference = std::abs(image->getData()[i] - expected[i % channels]);
        ASSERT_LE(difference, tolerance) << "byte " << i;
    }
}

// Holds the one reference from new and releases it on any exit from the scope, a failed ASSERT
// included.
struct ImageHolder
{
    Image* image = new Image();
    ~ImageHolder() { image->release(); }
    Image* operator->() { return image; }
};

// Installs file utilities rooted at a fresh directory for the tests that
// read or write files.
class ImageFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = kiln::testing::TestHome::makeTempDir("images");
        kiln::FileUtils::setDelegate(new kiln::testing::TestFileUtils(dir + "/"));
    }
    // Removes the installed file utilities, so later tests do not look for files under this
    // directory.
    void TearDown() override { kiln::FileUtils::destroyInstance(); }

    std::string dir;
};

} // namespace

// ---- Detection ----

TEST(Image, detectsFormatsByTheirLeadingBytes)
{
    // Takes its data by value and returns the changed copy, so calls can be nested: RIFF at byte 0
    // inside, WEBP at byte 8 outside.
    auto withBytes = [](Bytes data, size_t offset, const char* text, size_t count) {
        std::memcpy(data.data() + offset, text, count);
        return data;
    };
    const Bytes pngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes png9 = pngSignature;
    // The signature alone counts as unknown; detection needs at least one byte behind it.
    png9.push_back(0);
    // Padded 8 x 8 for a real size of 7 x 5, all big-endian. The variants below change one byte
    // each.
    const Bytes pkm = {'P', 'K', 'M', ' ', '1', '0', 0, 0, 0, 8, 0, 8, 0, 7, 0, 5};
    Bytes pkmOverPadded = pkm;
    pkmOverPadded[9] = 12; // padded width 12 for an image 7 wide
    Bytes pkmWrongFormat = pkm;
    // The low byte of the type field at bytes 6 and 7, where 0 stands for a single level.
    pkmWrongFormat[7] = 1;

    // Several formats appear twice, at the shortest accepted length and one byte below it: 5 and 4
    // for JPEG and TIFF, 13 and 12 for WebP, 52 and 51 for PVR, 16 and 15 for PKM, 4 and 3 for
    // KTX.
    const struct
    {
        const char* name;
        Bytes data;
        Image::Format expected;
    } cases[] = {
        {"png, 9 bytes", png9, Image::Format::PNG},
        {"png signature alone", pngSignature, Image::Format::UNKNOWN},
        {"jpeg, 5 bytes", {0xFF, 0xD8, 0, 0, 0}, Image::Format::JPG},
        {"jpeg, 4 bytes", {0xFF, 0xD8, 0, 0}, Image::Format::UNKNOWN},
        {"tiff little-endian", {'I', 'I', 0x2A, 0, 0}, Image::Format::TIFF},
        {"tiff big-endian", {'M', 'M', 0, 0x2A, 0}, Image::Format::TIFF},
        {"tiff, 4 bytes", {'I', 'I', 0x2A, 0}, Image::Format::UNKNOWN},
        {"webp", withBytes(withBytes(Bytes(13), 0, "RIFF", 4), 8, "WEBP", 4), Image::Format::WEBP},
        {"webp, 12 bytes", withBytes(withBytes(Bytes(12), 0, "RIFF", 4), 8, "WEBP", 4), Image::Format::UNKNOWN},
        {"pvr version 2", withBytes(Bytes(52), 44, "PVR!", 4), Image::Format::PVR},
        {"pvr version 3", withBytes(Bytes(52), 0, "PVR\x03", 4), Image::Format::PVR},
        {"pvr, 51 bytes", withBytes(Bytes(51), 44, "PVR!", 4), Image::Format::UNKNOWN},
        {"pkm", pkm, Image::Format::ETC},
        {"pkm padded by more than a block", pkmOverPadded, Image::Format::UNKNOWN},
        {"pkm with mipmaps", pkmWrongFormat, Image::Format::UNKNOWN},
        {"pkm, 15 bytes", Bytes(pkm.begin(), pkm.end() - 1), Image::Format::UNKNOWN},
        {"dds", {'D', 'D', 'S'}, Image::Format::S3TC},
        {"ktx", {0xAB, 'K', 'T', 'X'}, Image::Format::ATITC},
        {"ktx, 3 bytes", {0xAB, 'K', 'T'}, Image::Format::UNKNOWN},
        {"nothing known", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Image::Format::UNKNOWN},
    };
    ImageHolder image;
    for (const auto& c : cases)
        EXPECT_EQ(image->detectFormat(c.data.data(), static_cast<ssize_t>(c.data.size())), c.expected) << c.name;
}

TEST(Image, undecodableDataFailsAndLeavesNoPixels)
{
    Bytes truncatedPng = rgbaPng(8, 8, repeatPixel({1, 2, 3, 4}, 64));
    // The closing chunk takes 12 of the 30 bytes; the rest come off the image data chunk, so the
    // header stays whole.
    truncatedPng.resize(truncatedPng.size() - 30);
    Bytes truncatedJpeg = encodeJpeg(8, 8, 3, repeatPixel({10, 20, 30}, 64));
    // 40 bytes end inside the first quantisation table, before the frame header that gives the
    // size.
    truncatedJpeg.resize(40);
    Bytes truncatedTiff = encodeTiff(8, 8, false, repeatPixel({10, 20, 30}, 64));
    // libtiff writes the directory behind the pixels here, so half the file keeps the signature
    // but loses the directory.
    truncatedTiff.resize(truncatedTiff.size() / 2);
    Bytes truncatedWebp = encodeWebpLossless(8, 8, true, repeatPixel({10, 20, 30, 40}, 64));
    truncatedWebp.resize(truncatedWebp.size() - 10);
    // Long enough and marked well enough to be detected, but every header field is zero.
    Bytes pvr(64);
    std::memcpy(pvr.data() + 44, "PVR!", 4);

    const struct
    {
        const char* name;
        Bytes data;
        Image::Format detected;
    } cases[] = {
        {"jpeg signature with nothing behind it", {0xFF, 0xD8, 0, 0, 0}, Image::Format::JPG},
        {"png signature alone", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, Image::Format::UNKNOWN},
        {"png cut inside its image data", truncatedPng, Image::Format::PNG},
        {"jpeg cut inside its header", truncatedJpeg, Image::Format::JPG},
        {"tiff cut in half", truncatedTiff, Image::Format::TIFF},
        {"webp cut short", truncatedWebp, Image::Format::WEBP},
        {"pvr header of zeros", pvr, Image::Format::PVR},
        {"dds signature with no header", {'D', 'D', 'S', ' ', 0, 0}, Image::Format::S3TC},
        {"nothing known", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Image::Format::UNKNOWN},
    };
    for (const auto& c : cases)
    {
        ImageHolder image;
        EXPECT_FALSE(image->initWithImageData(c.data.data(), static_cast<ssize_t>(c.data.size()))) << c.name;
        // The detected type is kept even when decoding fails, so it does not show that an image
        // was loaded.
        EXPECT_EQ(image->getFileType(), c.detected) << c.name;
        EXPECT_EQ(image->getData(), nullptr) << c.name;
        EXPECT_EQ(image->getDataLen(), 0) << c.name;
    }

    ImageHolder image;
    const uint8_t one = 0xFF;
    // Null data and a length of zero are refused whatever the other argument says.
    EXPECT_FALSE(image->initWithImageData(nullptr, 10));
    EXPECT_FALSE(image->initWithImageData(&one, 0));
}

// ---- Decoders ----

TEST(Image, pngColourTypesDecodeToEightBitFormats)
{
    std::vector<png_color> palette = {{200, 100, 50}, {0, 255, 0}};
    png_color_16 transparentGrey = {};
    transparentGrey.gray = 0;
    PngFixture interlaced = {3, 3, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}};
    interlaced.interlaced = true;
    // Nine different pixels, so a wrongly combined interlace pass would misplace some of them.
    for (int i = 0; i < 9; ++i)
        interlaced.rows.insert(interlaced.rows.end(), {uint8_t(i * 20), uint8_t(i), uint8_t(255 - i)});
    PngFixture greyWithTransparent = {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 90}, {}, {}};
    greyWithTransparent.transparentColour = true;
    greyWithTransparent.transparent = transparentGrey;

    // Expected values follow a few rules. Samples under 8 bits are stretched: 0xC6 is 3, 0, 1, 2,
    // each times 85. 16-bit samples keep their high byte, 0x1234 becoming 0x12. RGBA is
    // premultiplied as channel x (alpha + 1) >> 8, so 200 at alpha 128 is 25800 >> 8 = 100. Grey
    // with alpha is not premultiplied. In the 4-bit palette row, 0x10 0x00 holds indices 1, 0, 0
    // and one unused half byte.
    const struct
    {
        const char* name;
        PngFixture fixture;
        PF format;
        bool premultiplied;
        Bytes pixels;
    } cases[] = {
        {"rgba premultiplies", {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {200, 100, 50, 128, 10, 20, 30, 255}, {}, {}},
         PF::RGBA8888, true, {100, 50, 25, 128, 10, 20, 30, 255}},
        {"rgb", {2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}}, PF::RGB888, false, {1, 2, 3, 4, 5, 6}},
        {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 250}, {}, {}}, PF::I8, false, {7, 250}},
        // 2-bit grey values 3, 0, 1, 2 packed in one byte expand to whole bytes.
        {"2-bit grey", {4, 1, PNG_COLOR_TYPE_GRAY, 2, {0xC6}, {}, {}}, PF::I8, false, {255, 0, 85, 170}},
        {"16-bit grey with alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x12, 0x34, 0x80, 0x01}, {}, {}},
         PF::AI88, false, {0x12, 0x80}},
        {"16-bit rgb", {1, 1, PNG_COLOR_TYPE_RGB, 16, {0xAA, 1, 0xBB, 2, 0xCC, 3}, {}, {}}, PF::RGB888, false,
         {0xAA, 0xBB, 0xCC}},
        {"palette", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, palette, {}}, PF::RGB888, false,
         {0, 255, 0, 200, 100, 50}},
        {"palette with transparency", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, palette, {128, 0}}, PF::RGBA8888,
         true, {100, 50, 25, 128, 0, 0, 0, 0}},
        {"4-bit palette", {3, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x10, 0x00}, palette, {}}, PF::RGB888, false,
         {0, 255, 0, 200, 100, 50, 200, 100, 50}},
        {"grey with a transparent value", greyWithTransparent, PF::AI88, false, {0, 0, 90, 255}},
        {"interlaced", interlaced, PF::RGB888, false, interlaced.rows},
    };
    for (const auto& c : cases)
    {
        // Adds the case name to any failure in this pass, as the checks below do not print it.
        SCOPED_TRACE(c.name);
        Bytes file = encodePng(c.fixture);
        ImageHolder image;
        ASSERT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_EQ(image->getFileType(), Image::Format::PNG);
        EXPECT_EQ(image->getRenderFormat(), c.format);
        EXPECT_EQ(image->hasPremultipliedAlpha(), c.premultiplied);
        EXPECT_EQ(image->getWidth(), c.fixture.width);
        EXPECT_EQ(image->getHeight(), c.fixture.height);
        EXPECT_EQ(imageBytes(image.image), c.pixels);
    }
}

TEST(Image, jpegDecodesToRgbOrGrey)
{
    // A single flat colour keeps the loss of JPEG small, so a tolerance of 3 is enough.
    const Bytes colour = {200, 100, 50};
    Bytes rgbFile = encodeJpeg(16, 8, 3, repeatPixel(colour, 16 * 8));
    ImageHolder rgb;
    ASSERT_TRUE(rgb->initWithImageData(rgbFile.data(), static_cast<ssize_t>(rgbFile.size())));
    EXPECT_EQ(rgb->getFileType(), Image::Format::JPG);
    EXPECT_EQ(rgb->getRenderFormat(), PF::RGB888);
    EXPECT_FALSE(rgb->hasPremultipliedAlpha());
    EXPECT_EQ(rgb->getWidth(), 16);
    EXPECT_EQ(rgb->getHeight(), 8);
    expectAllPixelsNear(rgb.image, colour, 3);

    Bytes greyFile = encodeJpeg(8, 8, 1, repeatPixel({90}, 64));
    // A one-component JPEG stays at one byte per pixel instead of being widened to RGB.
    ImageHolder grey;
    ASSERT_TRUE(grey->initWithImageData(greyFile.data(), static_cast<ssize_t>(greyFile.size())));
    EXPECT_EQ(grey->getRenderFormat(), PF::I8);
    EXPECT_EQ(grey->getDataLen(), 64);
    expectAllPixelsNear(grey.image, {90}, 2);
}

TEST(Image, tiffDecodesToPremultipliedRgba)
{
    Bytes opaqueFile = encodeTiff(2, 2, false, repeatPixel({10, 20, 30}, 4));
    ImageHolder opaque;
    ASSERT_TRUE(opaque->initWithImageData(opaqueFile.data(), static_cast<ssize_t>(opaqueFile.size())));
    EXPECT_EQ(opaque->getFileType(), Image::Format::TIFF);
    EXPECT_EQ(opaque->getRenderFormat(), PF::RGBA8888);
    // Set even though the file has no alpha: TIFF comes out as RGBA with alpha filled in as 255,
    // and the flag goes with that.
    EXPECT_TRUE(opaque->hasPremultipliedAlpha());
    EXPECT_EQ(opaque->getWidth(), 2);
    // 2 x 2 pixels of four bytes, although the file stores three samples per pixel.
    EXPECT_EQ(opaque->getDataLen(), 16);
    EXPECT_EQ(imageBytes(opaque.image), repeatPixel({10, 20, 30, 255}, 4));

    // Top row and bottom row differ, so a flipped read would show.
    Bytes rows = {200, 100, 50, 128, 200, 100, 50, 128, 0, 0, 255, 255, 0, 0, 255, 255};
    Bytes alphaFile = encodeTiff(2, 2, true, rows);
    ImageHolder withAlpha;
    ASSERT_TRUE(withAlpha->initWithImageData(alphaFile.data(), static_cast<ssize_t>(alphaFile.size())));
    // 200 at alpha 128 becomes about 100. The tolerance of 1 below leaves room for a different
    // rounding in the premultiplication.
    const Bytes expected = {100, 50, 25, 128, 100, 50, 25, 128, 0, 0, 255, 255, 0, 0, 255, 255};
    Bytes actual = imageBytes(withAlpha.image);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1) << "byte " << i;
}

TEST(Image, webpDecodesWithOrWithoutAlpha)
{
    // Lossless encoding means that any difference from the source comes from premultiplication,
    // not from the codec.
    Bytes alphaFile = encodeWebpLossless(2, 1, true, {200, 100, 50, 128, 10, 20, 30, 255});
    ImageHolder withAlpha;
    ASSERT_TRUE(withAlpha->initWithImageData(alphaFile.data(), static_cast<ssize_t>(alphaFile.size())));
    EXPECT_EQ(withAlpha->getFileType(), Image::Format::WEBP);
    EXPECT_EQ(withAlpha->getRenderFormat(), PF::RGBA8888);
    EXPECT_TRUE(withAlpha->hasPremultipliedAlpha());
    const Bytes expected = {100, 50, 25, 128, 10, 20, 30, 255};
    Bytes actual = imageBytes(withAlpha.image);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1) << "byte " << i;

    // Without alpha WebP stays at three bytes per pixel and the premultiplied flag is off, unlike
    // an opaque TIFF.
    Bytes opaqueFile = encodeWebpLossless(2, 1, false, {1, 2, 3, 4, 5, 6});
    ImageHolder opaque;
    ASSERT_TRUE(opaque->initWithImageData(opaqueFile.data(), static_cast<ssize_t>(opaqueFile.size())));
    EXPECT_EQ(opaque->getRenderFormat(), PF::RGB888);
    EXPECT_FALSE(opaque->hasPremultipliedAlpha());
    EXPECT_EQ(imageBytes(opaque.image), (Bytes{1, 2, 3, 4, 5, 6}));
}

namespace {

void appendPngChunk(Bytes& png, const char* type, const Bytes& body)
{
    // The length is big-endian and counts the body only, not the type or the checksum.
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<uint8_t>(body.size() >> shift));
    // Remembers where the type begins, because the checksum covers type and body but not the
    // length before them.
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    const uLong crc = crc32(0, png.data() + typeAt, static_cast<uInt>(4 + body.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<uint8_t>(crc >> shift));
}

// A well-formed RGBA PNG header for any size, followed by a token image
// data chunk: enough for a decoder to reach its allocation.
Bytes pngHeaderClaiming(uint32_t width, uint32_t height)
{
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    // PNG stores both sizes with the high byte first.
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<uint8_t>(value >> shift));
    // Bit depth 8 and the colour type, then zeros for compression, filter and interlace method.
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
    appendPngChunk(png, "IHDR", header);
    // Has a valid checksum but far too little data for the claimed pixels.
    appendPngChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    appendPngChunk(png, "IEND", {});
    return png;
}

// A little-endian TIFF whose one directory claims this layout over a few
// bytes of deflated data in one strip or tile: enough for libtiff to open it
// and for a reader to reach its allocation. (libtiff cuts a single
// uncompressed strip into small ones by itself.)
struct TiffLayout
{
    uint32_t width;
    uint32_t height;
    uint16_t samples;
    uint16_t bits;
    // Used for strips only; a tiled layout ignores it.
    uint32_t rowsPerStrip;
    // A tiled image when both are set.
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    uint16_t planarConfig = PLANARCONFIG_CONTIG;
};

Bytes tiffClaiming(const TiffLayout& layout)
{
    // One of the two tile sides alone still gives a layout in strips.
    const bool tiled = layout.tileWidth && layout.tileLength;
    // The 16 data bytes directly follow the 8-byte file header, and the directory follows them at
    // byte 24.
    const uint32_t dataOffset = 8;
    const uint32_t dataLength = 16;
    // Pairs of tag number and value for the entries that strips and tiles have in common.
    std::vector<std::pair<uint16_t, uint32_t>> entries = {
        {256, layout.width}, {257, layout.height}, {258, layout.bits}, {259, COMPRESSION_ADOBE_DEFLATE},
        {262, layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK}, {277, layout.samples},
        {284, layout.planarConfig},
    };
    if (tiled)
        entries.insert(entries.end(), {{322, layout.tileWidth}, {323, layout.tileLength}, {324, dataOffset},
                                       {325, dataLength}});
    else
        entries.insert(entries.begin() + 5, {{273, dataOffset}, {278, layout.rowsPerStrip}, {279, dataLength}});
    // TIFF wants its entries in ascending tag order. The strip tags were inserted ahead of 277, so
    // 278 and 279 would otherwise come too early.
    std::sort(entries.begin(), entries.end());

    auto put = [](Bytes& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    Bytes tiff = {'I', 'I', 0x2A, 0};
    // Offset of the directory: 8 + 16 = 24.
    put(tiff, dataOffset + dataLength, 4);
    // At this point 8 bytes are written, so this appends the 16 data bytes, each of them 7.
    tiff.resize(dataOffset + dataLength, 7);
    put(tiff, static_cast<uint32_t>(entries.size()), 2);
    for (const auto& entry : entries)
    {
        // These five tags are written as 16-bit values, the others as 32-bit ones.
        const bool isShort = entry.first == 258 || entry.first == 259 || entry.first == 262 || entry.first == 277 ||
                             entry.first == 284;
        // An entry takes 12 bytes: tag, type, count and value. A 16-bit value may be written as
        // four bytes because, low byte first, it lands at the front of the field.
        put(tiff, entry.first, 2);
        put(tiff, isShort ? TIFF_SHORT : TIFF_LONG, 2);
        put(tiff, 1, 4);
        put(tiff, entry.second, 4);
    }
    // A next-directory offset of zero ends the chain after this one.
    put(tiff, 0, 4);
    return tiff;
}

// A missing fixture gives an empty result without an error, so the caller has to check for that.
Bytes readFixture(const std::string& name)
{
    std::ifstream file(std::string(KILN_TEST_SOURCE_DIR) + "/platform/fixtures/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One byte per pixel keeps even an image of the largest width small.
Bytes greyPng(int width, int height)
{
    return encodePng({width, height, PNG_COLOR_TYPE_GRAY, 8, Bytes(static_cast<size_t>(width) * height, 90), {}, {}});
}

} // namespace

TEST(Image, decodersRefuseImagesLargerThanTheLargestSideBeforeAllocating)
{
    // The limit in force is the texture size that Configuration reports, or the built-in default
    // when it reports none. The cases are built from it, so they sit right at the edge on any
    // machine.
    const int glLargest = kiln::Configuration::getInstance()->getMaxTextureSize();
    const int largest = glLargest > 0 ? glLargest : Image::DEFAULT_MAX_IMAGE_SIDE;
    const int over = largest + 1;
    // The claimed text must appear in the log. It shows that the size check refused the file, and
    // not some later decoding error.
    const struct
    {
        const char* name;
        Bytes data;
        std::string claimed;
    } cases[] = {
        {"PNG header claiming 100000 x 100000", pngHeaderClaiming(100000, 100000), "100000 x 100000 pixels"},
        {"PNG one pixel too wide", greyPng(over, 1), std::to_string(over) + " x 1 pixels"},
        {"JPEG one pixel too wide", encodeJpeg(over, 1, 1, Bytes(over, 90)), std::to_string(over) + " x 1 pixels"},
        {"TIFF one pixel too high", encodeTiff(1, over, false, Bytes(3 * over, 90)),
         "1 x " + std::to_string(over) + " pixels"},
    };
    for (const auto& c : cases)
    {
        ImageHolder image;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(image->initWithImageData(c.data.data(), static_cast<ssize_t>(c.data.size()))) << c.name;
        // Ends the capture, so failures of the checks below still reach the console.
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(image->getData(), nullptr) << c.name;
        // The refused size must not stay behind in the image.
        EXPECT_EQ(image->getWidth(), 0) << c.name;
        EXPECT_NE(log.find(c.claimed), std::string::npos) << c.name << ": " << log;
    }

    // The largest side itself is still an image.
    const Bytes widest = greyPng(largest, 1);
    ImageHolder image;
    // One row at exactly the limit loads, so the limit itself is included.
    ASSERT_TRUE(image->initWithImageData(widest.data(), static_cast<ssize_t>(widest.size())));
    EXPECT_EQ(image->getWidth(), largest);
}

// Within the side limit a TIFF can still claim gigabytes for one strip or
// tile through its samples, bits or rows: libtiff's RGBA reader would
// allocate them before it reads a byte of pixels.
TEST(Image, tiffLayoutsThatWouldTakeHugeBlocksAreRefusedBeforeReading)
{
    // Each case but the first two stays within the allowed sample layout and fails on size alone,
    // against 268435456 bytes. The 16-bit strip is 16384 x 4096 x 4 x 2 = 536870912 bytes and the
    // tile is 2^20 x 2^20 x 3. The grey strip would fit at one plane, 134217728 bytes, and goes
    // over the limit only when counted three times.
    const struct
    {
        const char* name;
        Bytes data;
        std::string logged;
    } cases[] = {
        // 1280 x 76 with 30977 samples a pixel: one strip of 3.0 GB.
        {"huge-samples-per-pixel.tiff", readFixture("huge-samples-per-pixel.tiff"),
         "has 30977 samples per pixel of 8 bits"},
        {"32-bit samples", tiffClaiming({64, 64, 3, 32, 64}), "has 3 samples per pixel of 32 bits"},
        {"one strip of 16-bit RGBA", tiffClaiming({16384, 4096, 4, 16, 4096}),
         "needs 536870912 bytes for one strip, more than 268435456"},
        {"one tile far larger than the image", tiffClaiming({64, 64, 3, 8, 64, 1u << 20, 1u << 20}),
         "needs 3298534883328 bytes for one tile"},
        // The reader takes room for three planes even of a grey image.
        {"one strip of a grey plane", tiffClaiming({16384, 8192, 1, 8, 8192, 0, 0, PLANARCONFIG_SEPARATE}),
         "needs 402653184 bytes for one strip"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Guards against a fixture that was not found: empty data would be refused as well, for
        // the wrong reason.
        ASSERT_FALSE(c.data.empty());
        ImageHolder image;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(image->initWithImageData(c.data.data(), static_cast<ssize_t>(c.data.size())));
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(image->getData(), nullptr);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// ---- Raw data and premultiplication ----

TEST(Image, rawDataIsCopiedOnlyWhenItCoversTheImage)
{
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    ImageHolder image;
    // Arguments are data, length, width, height, bits per component and the premultiplied flag.
    // Zero and negative sides are refused.
    EXPECT_FALSE(image->initWithRawData(pixels.data(), 8, 0, 1, 8, false));
    EXPECT_FALSE(image->initWithRawData(pixels.data(), 8, 2, -1, 8, false));
    EXPECT_FALSE(image->initWithRawData(nullptr, 8, 2, 1, 8, false));
    // Two pixels need 8 bytes; 7 would have been read past.
    EXPECT_FALSE(image->initWithRawData(pixels.data(), 7, 2, 1, 8, false));
    // None of the refused calls left pixels behind, and the same image can still be initialised
    // below.
    EXPECT_EQ(image->getData(), nullptr);

    ASSERT_TRUE(image->initWithRawData(pixels.data(), 8, 2, 1, 8, true));
    // The image holds a copy of its own, so the caller's buffer may go away after the call.
    EXPECT_NE(image->getData(), pixels.data());
    EXPECT_EQ(imageBytes(image.image), pixels);
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    // Four components of 8 bits: raw data is taken as RGBA8888.
    EXPECT_EQ(image->getBitPerPixel(), 32);
    EXPECT_TRUE(image->hasAlpha());
    EXPECT_FALSE(image->isCompressed());
}

TEST(Image, premultiplicationScalesColoursByAlphaPlusOne)
{
    // Five pixels around the edges of the formula channel x (alpha + 1) >> 8. Alpha 255 multiplies
    // by 256 and changes nothing, alpha 0 gives 0, and alpha 1 turns 255 into 510 >> 8 = 1.
    const Bytes pixels = {200, 100, 50, 128, 9, 99, 199, 255, 200, 100, 50, 0, 255, 255, 255, 1, 128, 3, 255, 127};
    ImageHolder image;
    ASSERT_TRUE(image->initWithRawData(pixels.data(), 20, 5, 1, 8, false));
    image->premultipliedAlpha();
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    // (128 * 128) >> 8 = 64, where dividing by 255 would give 63.
    EXPECT_EQ(imageBytes(image.image),
              (Bytes{100, 50, 25, 128, 9, 99, 199, 255, 0, 0, 0, 0, 1, 1, 1, 1, 64, 1, 127, 127}));

    // RGB data has no alpha byte to scale by: it must be left as it is, not overrun.
    Bytes file = encodePng({2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}});
    ImageHolder rgb;
    ASSERT_TRUE(rgb->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
    rgb->premultipliedAlpha();
    EXPECT_EQ(imageBytes(rgb.image), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(rgb->hasPremultipliedAlpha());
}

// ---- Wrapped data and files ----

TEST(Image, gzipAndCczWrappersAreRemovedBeforeDetection)
{
    // The first pixel comes back premultiplied and the opaque second one unchanged, which shows
    // that the unwrapped bytes went through the PNG decoder.
    const Bytes png = rgbaPng(2, 1, {200, 100, 50, 128, 1, 2, 3, 255});
    Bytes corruptCcz = cczWrap(png);
    // Half of the wrapper keeps its header, so it is still recognised but cannot be unpacked in
    // full.
    corruptCcz.resize(corruptCcz.size() / 2);
    Bytes corruptGzip = gzipWrap(png);
    corruptGzip.resize(corruptGzip.size() / 2);

    const struct
    {
        const char* name;
        Bytes data;
        bool decodes;
    } cases[] = {
        {"gzip", gzipWrap(png), true},
        {"ccz", cczWrap(png), true},
        {"ccz cut short", corruptCcz, false},
        {"gzip cut short", corruptGzip, false},
        {"gzip of nothing known", gzipWrap({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageHolder image;
        ASSERT_EQ(image->initWithImageData(c.data.data(), static_cast<ssize_t>(c.data.size())), c.decodes);
        // Failed cases end here, as there are no pixels for the checks that follow.
        if (!c.decodes)
        {
            EXPECT_EQ(image->getData(), nullptr);
            continue;
        }
        // The type is that of the content, not of the wrapper.
        EXPECT_EQ(image->getFileType(), Image::Format::PNG);
        EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
        EXPECT_EQ(imageBytes(image.image), (Bytes{100, 50, 25, 128, 1, 2, 3, 255}));
    }
}

TEST_F(ImageFiles, filesAreFoundThroughTheFileUtilities)
{
    writeFile(dir + "/pic.png", encodePng({2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}}));

    ImageHolder resolved;
    // A bare name is resolved against the directory the fixture installed, and getFilePath then
    // returns the full path.
    ASSERT_TRUE(resolved->initWithImageFile("pic.png"));
    EXPECT_EQ(resolved->getFilePath(), dir + "/pic.png");
    EXPECT_EQ(resolved->getRenderFormat(), PF::RGB888);
    EXPECT_EQ(imageBytes(resolved.image), (Bytes{1, 2, 3, 4, 5, 6}));

    ImageHolder direct;
    ASSERT_TRUE(direct->initWithImageFileThreadSafe(dir + "/pic.png"));
    EXPECT_EQ(direct->getFilePath(), dir + "/pic.png");
    EXPECT_EQ(direct->getWidth(), 2);

    // The thread-safe form takes the path as it is and resolves nothing.
    ImageHolder unresolved;
    EXPECT_FALSE(unresolved->initWithImageFileThreadSafe("pic.png"));
    // The path is recorded even though loading failed.
    EXPECT_EQ(unresolved->getFilePath(), "pic.png");

    ImageHolder missing;
    EXPECT_FALSE(missing->initWithImageFile("missing.png"));
    // An empty file exists and resolves, yet fails in both forms just like a missing one.
    writeFile(dir + "/empty.png", {});
    EXPECT_FALSE(missing->initWithImageFile("empty.png"));
    EXPECT_FALSE(missing->initWithImageFileThreadSafe(dir + "/empty.png"));
}

// ---- Saving ----

namespace {

struct SavedPng
{
    // Remains -1 when the file is missing or too short to hold a header.
    int colourType = -1;
    Bytes rgba;
};

// Reads back what the writer produced: the header's colour type and the
// pixels as straight RGBA (libpng's simplified reader does not premultiply).
SavedPng readSavedPng(const std::string& path)
{
    SavedPng saved;
    Bytes file = readFile(path);
    // The colour type is byte 25: 8 of signature, 8 of chunk length and type, 8 of size, then the
    // bit depth. 26 bytes are the least that contain it.
    if (file.size() < 26)
        return saved;
    saved.colourType = file[25];
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return saved;
    // Must be set before the size is computed, since PNG_IMAGE_SIZE depends on it. A PNG without
    // alpha then reads back with alpha 255.
    image.format = PNG_FORMAT_RGBA;
    saved.rgba.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, saved.rgba.data(), 0, nullptr);
    return saved;
}

bool fileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

} // namespace

TEST_F(ImageFiles, savingChoosesTheWriterByTheLowerCasedExtension)
{
    const Bytes pixels = {100, 50, 25, 128, 1, 2, 3, 255};
    ImageHolder image;
    ASSERT_TRUE(image->initWithRawData(pixels.data(), 8, 2, 1, 8, true));

    // The second argument asks for RGB output; false keeps the alpha channel. The upper-case
    // extension still selects PNG.
    EXPECT_TRUE(image->saveToFile(dir + "/shot.PNG", false));
    SavedPng png = readSavedPng(dir + "/shot.PNG");
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
    // Equal to the raw input, so the writer neither changed nor reordered the channels.
    EXPECT_EQ(png.rgba, pixels);

    EXPECT_TRUE(image->saveToFile(dir + "/shot.jpg", false));
    Bytes jpeg = readFile(dir + "/shot.jpg");
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);

    // Only the last extension counts, so .png.txt is refused, and .jpeg is not taken for .jpg. No
    // file may be created for a refused name.
    for (const char* refused : {"/shot.jpeg", "/shot.bmp", "/shot", "/shot.png.txt"})
    {
        EXPECT_FALSE(image->saveToFile(dir + refused)) << refused;
        EXPECT_FALSE(fileExists(dir + refused)) << refused;
    }
    // The writer does not create folders; a path that cannot be opened makes the call return
    // false.
    EXPECT_FALSE(image->saveToFile(dir + "/missing-folder/shot.png"));
    EXPECT_FALSE(image->saveToFile(dir + "/missing-folder/shot.jpg"));
}

TEST_F(ImageFiles, savingWritesStoredBytesWithoutUndoingPremultiplication)
{
    const Bytes premultiplied = {100, 50, 25, 128};
    ImageHolder image;
    // A flat 16 x 16 area keeps the JPEG written below close to the stored colour.
    Bytes pixels = repeatPixel(premultiplied, 16 * 16);
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8, true));

    // The to-RGB flag drops the alpha from a PNG; colours stay as stored.
    ASSERT_TRUE(image->saveToFile(dir + "/rgb.png", true));
    SavedPng png = readSavedPng(dir + "/rgb.png");
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
    // Undoing the premultiplication would have given about 200, 100, 50. The 255 is filled in by
    // the reader, as the file has no alpha.
    EXPECT_EQ(png.rgba, repeatPixel({100, 50, 25, 255}, 16 * 16));

    ASSERT_TRUE(image->saveToFile(dir + "/rgb.jpg"));
    Bytes jpeg = readFile(dir + "/rgb.jpg");
    ImageHolder reread;
    ASSERT_TRUE(reread->initWithImageData(jpeg.data(), static_cast<ssize_t>(jpeg.size())));
    EXPECT_EQ(reread->getRenderFormat(), PF::RGB888);
    EXPECT_EQ(reread->getWidth(), 16);
    // JPEG has no alpha channel, so just the stored colours are compared, with room for the loss.
    expectAllPixelsNear(reread.image, {100, 50, 25}, 3);

    // An RGB image has no alpha to keep, whatever the flag says.
    Bytes rgbFile = encodePng({2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}});
    ImageHolder rgb;
    ASSERT_TRUE(rgb->initWithImageData(rgbFile.data(), static_cast<ssize_t>(rgbFile.size())));
    ASSERT_TRUE(rgb->saveToFile(dir + "/from-rgb.png", false));
    SavedPng fromRgb = readSavedPng(dir + "/from-rgb.png");
    EXPECT_EQ(fromRgb.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(fromRgb.rgba, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST_F(ImageFiles, savingRefusesFormatsOtherThanRgbAndRgba)
{
    const struct
    {
        const char* name;
        PngFixture fixture;
    } cases[] = {
        {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 250}, {}, {}}},
        {"grey with alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 250}, {}, {}}},
    };
    // Both fixtures load correctly, so a false result below comes from saving and not from
    // decoding.
    for (const auto& c : cases)
    {
        Bytes file = encodePng(c.fixture);
        ImageHolder image;
        ASSERT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size()))) << c.name;
        EXPECT_FALSE(image->saveToFile(dir + "/refused.png")) << c.name;
        EXPECT_FALSE(image->saveToFile(dir + "/refused.jpg")) << c.name;
    }
    // The refusal has to come before the file is opened for writing, or an empty one would be left
    // here.
    EXPECT_FALSE(fileExists(dir + "/refused.png"));

    ImageHolder empty;
    // An image that was never initialised has no pixels to write.
    EXPECT_FALSE(empty->saveToFile(dir + "/empty.png"));
}
