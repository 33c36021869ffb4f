/*
 * Turns the bytes of a TGA file into a malloc-owned record of RGB(A), grey or 16-bit pixels.
 * Loading parses the header, refuses types, depths and sizes it cannot take, and allocates the
 * pixels only once the byte count is plausible. It then copies or expands them and reverses the
 * rows if the header's origin bit is set. Most failures come back as a record with an error status
 * and must still go through tgaDestroy; null means there were no bytes, no readable file or no
 * memory for the record.
 */
#include "platform/TGAlib.h"

#include "base/Data.h"
#include "base/Log.h"
#include "platform/FileUtils.h"
#include "platform/ImageReading.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kiln {

namespace {

const unsigned long HEADER_SIZE = 18;
// Bytes of the widest pixel the reader takes (32 bits).
const int MAX_BYTES_PER_PIXEL = 4;
// A run-length packet describes at most this many pixels.
const uint64_t MAX_RUN_PIXELS = 128;

// Whole-byte depths only, because the rest of the reader takes pixelDepth / 8 as the size of a
// pixel.
bool isSupportedDepth(int depth)
{
    return depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Where the pixels start: after the header, the image-ID field (its length
// in byte 0) and, for files that carry one, the colour map (entry count at
// byte 5, entry size in bits at byte 7).
uint64_t pixelDataOffset(const unsigned char* buffer)
{
    // Bytes up to 7 are read without a check, so callers must already know that the buffer holds a
    // full header.
    const uint64_t idLength = buffer[0];
    uint64_t colorMapBytes = 0;
    if (buffer[1] == 1)
    {
        const uint64_t entries = imagereading::readLittle16(buffer + 5);
        // Rounds the entry size up to whole bytes: 15 bits give (15 + 7) / 8 = 2. With 256 entries
        // of 24 bits and a 10-byte ID the pixels start at 18 + 10 + 768 = 796.
        const uint64_t entryBytes = (static_cast<uint64_t>(buffer[7]) + 7) / 8;
        colorMapBytes = entries * entryBytes;
    }
    return HEADER_SIZE + idLength + colorMapBytes;
}

uint64_t imageBytes(const tImageTGA* info)
{
    // Widened before multiplying, since 65535 x 65535 x 4 is 17179344900 and does not fit in 32
    // bits.
    return static_cast<uint64_t>(info->width) * info->height * (info->pixelDepth / 8);
}

// Whether the file can hold the image's pixels: all of them uncompressed,
// or, run-length encoded, enough packets for every pixel at the densest
// encoding (one repeated packet per 128 pixels). Checked before the image is
// allocated, so a short file cannot make the reader ask for gigabytes.
bool pixelsFitTheFile(const unsigned char* buffer, unsigned long bufSize, const tImageTGA* info)
{
    const uint64_t offset = pixelDataOffset(buffer);
    // Must come before the subtraction below, which is unsigned and would wrap to a huge count.
    if (offset > bufSize)
    {
        return false;
    }
    const uint64_t available = bufSize - offset;
    if (info->type != 10)
    {
        return imageBytes(info) <= available;
    }
    const uint64_t pixels = static_cast<uint64_t>(info->width) * info->height;
    // Rounds up to whole packets. For 100 x 100 pixels of 24 bits this is (10000 + 127) / 128 = 79
    // packets, so at least 79 x 4 = 316 bytes must follow the offset.
    const uint64_t packets = (pixels + MAX_RUN_PIXELS - 1) / MAX_RUN_PIXELS;
    return packets * (1 + info->pixelDepth / 8) <= available;
}

void swapRedAndBlue(unsigned char* pixel, int depth)
{
    // The 8- and 16-bit pixels have no separate blue and red bytes to exchange, so they pass
    // through unchanged.
    if (depth == 24 || depth == 32)
    {
        const unsigned char blue = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = blue;
    }
}

// Run-length packets: a header byte whose bit 7 marks one pixel repeated and
// whose low bits count the further pixels. Data ending early leaves the rest
// of the image as it is (zero).
void loadRunLengthData(const unsigned char* buffer, unsigned long bufSize, tImageTGA* info)
{
    const int bytesPerPixel = info->pixelDepth / 8;
    const uint64_t total = static_cast<uint64_t>(info->width) * info->height;
    uint64_t offset = pixelDataOffset(buffer);
    int pending = 0;
    bool repeating = false;
    unsigned char last[MAX_BYTES_PER_PIXEL] = {0, 0, 0, 0};
    // Pixels are counted across the whole image and not per row, so a packet may run on from one
    // row into the next. The loop ends at the last pixel even if the packet has more to give.
    for (uint64_t pixel = 0; pixel < total; ++pixel)
    {
        if (pending > 0)
        {
            --pending;
        }
        else
        {
            if (offset >= bufSize)
            {
                return;
            }
            const unsigned char header = buffer[offset++];
            repeating = (header & 0x80) != 0;
            // The current pixel is the packet's first and is not counted here: header 0x83 repeats
            // one pixel 4 times, and 0x02 is followed by 3 separate pixels.
            pending = header & 0x7F;
            if (repeating)
            {
                if (offset + bytesPerPixel > bufSize)
                {
                    return;
                }
                std::memcpy(last, buffer + offset, bytesPerPixel);
                offset += bytesPerPixel;
                // Swapped once in the saved copy, so each repeat below is a plain copy.
                swapRedAndBlue(last, info->pixelDepth);
            }
        }
        unsigned char* out = info->imageData + pixel * bytesPerPixel;
        if (repeating)
        {
            std::memcpy(out, last, bytesPerPixel);
            continue;
        }
        if (offset + bytesPerPixel > bufSize)
        {
            return;
        }
        std::memcpy(out, buffer + offset, bytesPerPixel);
        offset += bytesPerPixel;
        swapRedAndBlue(out, info->pixelDepth);
    }
}

} // namespace

bool tgaLoadHeader(const unsigned char* buffer, unsigned long bufSize, tImageTGA* info)
{
    // Byte 17 is the last one read below, hence the minimum of 18 bytes.
    if (buffer == nullptr || info == nullptr || bufSize <= 17)
    {
        return false;
    }
    info->type = buffer[2];
    info->width = static_cast<uint16_t>(imagereading::readLittle16(buffer + 12));
    info->height = static_cast<uint16_t>(imagereading::readLittle16(buffer + 14));
    info->pixelDepth = buffer[16];
    info->flipped = (buffer[17] & 0x20) ? 1 : 0;
    return true;
}

bool tgaLoadImageData(const unsigned char* buffer, unsigned long bufSize, tImageTGA* info)
{
    // The caller must have filled in the header fields and made imageData at least width x height
    // x pixelDepth / 8 bytes; only the source length can be checked here.
    if (buffer == nullptr || info == nullptr || info->imageData == nullptr || bufSize < HEADER_SIZE)
    {
        return false;
    }
    const uint64_t offset = pixelDataOffset(buffer);
    const uint64_t length = imageBytes(info);
    if (offset + length > bufSize)
    {
        return false;
    }
    std::memcpy(info->imageData, buffer + offset, length);
    const int bytesPerPixel = info->pixelDepth / 8;
    for (uint64_t i = 0; bytesPerPixel > 0 && i < length; i += bytesPerPixel)
    {
        swapRedAndBlue(info->imageData + i, info->pixelDepth);
    }
    return true;
}

tImageTGA* tgaLoadBuffer(const unsigned char* buffer, long size)
{
    if (buffer == nullptr)
    {
        return nullptr;
    }
    // Allocated with malloc so tgaDestroy can free it as the record's users expect.
    void* memory = std::malloc(sizeof(tImageTGA));
    if (memory == nullptr)
    {
        return nullptr;
    }
    // Placement new runs the member initialisers on the raw memory, so imageData is null and
    // tgaDestroy works on a record that fails early.
    auto info = new (memory) tImageTGA();
    // A negative size becomes 0, which tgaLoadHeader then refuses.
    const unsigned long bufSize = size > 0 ? static_cast<unsigned long>(size) : 0;
    if (!tgaLoadHeader(buffer, bufSize, info))
    {
        info->status = TGA_ERROR_MEMORY;
        return info;
    }
    if (info->type == 1)
    {
        info->status = TGA_ERROR_INDEXED_COLOR;
        return info;
    }
    if (info->type != 2 && info->type != 3 && info->type != 10)
    {
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    // Checked before the byte count is taken, because pixelDepth / 8 would round an odd depth such
    // as 15 down to 1 byte.
    if (!isSupportedDepth(info->pixelDepth))
    {
        log("tgaLoadBuffer: pixel depth %d refused, only 8, 16, 24 and 32 bits are read", info->pixelDepth);
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    const uint64_t length = imageBytes(info);
    if (length == 0 || !imagereading::dimensionsAllowed(info->width, info->height, "tgaLoadBuffer"))
    {
        info->status = TGA_ERROR_MEMORY;
        return info;
    }
    if (!pixelsFitTheFile(buffer, bufSize, info))
    {
        log("tgaLoadBuffer: %u x %u pixels of %d bits do not fit in %lu bytes", static_cast<unsigned>(info->width),
            static_cast<unsigned>(info->height), info->pixelDepth, bufSize);
        info->status = TGA_ERROR_READING_FILE;
        return info;
    }
    // Uncovered pixels of a short run-length stream stay zero.
    info->imageData = static_cast<unsigned char*>(std::calloc(length, 1));
    if (info->imageData == nullptr)
    {
        info->status = TGA_ERROR_MEMORY;
        return info;
    }
    if (info->type == 10)
    {
        // Has no result to test: a stream that ends early still leaves the status TGA_OK.
        loadRunLengthData(buffer, bufSize, info);
    }
    else if (!tgaLoadImageData(buffer, bufSize, info))
    {
        info->status = TGA_ERROR_READING_FILE;
        return info;
    }
    info->status = TGA_OK;
    if (info->flipped)
    {
        tgaFlipImage(info);
        // tgaFlipImage clears the flag on success, so a flag still set means it could not allocate
        // its row buffer.
        if (info->flipped)
        {
            info->status = TGA_ERROR_MEMORY;
        }
    }
    return info;
}

tImageTGA* tgaLoad(const std::string& filename)
{
    Data data = FileUtils::getInstance()->getDataFromFile(filename);
    if (data.isNull())
    {
        return nullptr;
    }
    // The record gets its own copy of the pixels, so it outlives `data`, which goes at this
    // return.
    return tgaLoadBuffer(data.getBytes(), data.getSize());
}

void tgaFlipImage(tImageTGA* info)
{
    if (info == nullptr || info->imageData == nullptr)
    {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(info->width) * (info->pixelDepth / 8);
    // At least one byte is asked for, since malloc(0) may return null and would look like a
    // failure.
    auto row = static_cast<unsigned char*>(std::malloc(rowBytes > 0 ? rowBytes : 1));
    if (row == nullptr)
    {
        return;
    }
    // Swaps rows from both ends towards the middle. With height 5, rows 0 and 4 then 1 and 3
    // change places, and row 2 stays.
    for (int y = 0; y < info->height / 2; ++y)
    {
        unsigned char* top = info->imageData + static_cast<size_t>(y) * rowBytes;
        unsigned char* bottom = info->imageData + static_cast<size_t>(info->height - 1 - y) * rowBytes;
        std::memcpy(row, top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, row, rowBytes);
    }
    std::free(row);
    info->flipped = 0;
}

void tgaRGBtogreyscale(tImageTGA* info)
{
    // Only true-colour pixels have the three colour bytes the weights read.
    if (info == nullptr || info->imageData == nullptr || (info->pixelDepth != 24 && info->pixelDepth != 32))
    {
        return;
    }
    const int bytesPerPixel = info->pixelDepth / 8;
    const size_t pixels = static_cast<size_t>(info->width) * info->height;
    // The old pixels are kept until this succeeds, so a failed allocation leaves the record as it
    // was.
    auto grey = static_cast<unsigned char*>(std::malloc(pixels > 0 ? pixels : 1));
    if (grey == nullptr)
    {
        return;
    }
    for (size_t i = 0; i < pixels; ++i)
    {
        const unsigned char* pixel = info->imageData + i * bytesPerPixel;
        // Red is byte 0 here because loading swapped the file's order. The sum is cut, not
        // rounded: red 100, green 50, blue 0 give 59.5, stored as 59.
        grey[i] = static_cast<unsigned char>(pixel[2] * 0.11 + pixel[1] * 0.59 + pixel[0] * 0.30);
    }
    std::free(info->imageData);
    info->imageData = grey;
    // Depth and type must follow the new buffer, as sizes are computed from them. A second call
    // then returns at the depth test.
    info->pixelDepth = 8;
    info->type = 3;
}

void tgaDestroy(tImageTGA* info)
{
    if (info == nullptr)
    {
        return;
    }
    // Null once another owner has taken the pixels, as Image::initWithTGAData does, and free
    // ignores null.
    std::free(info->imageData);
    std::free(info);
}

} // namespace kiln
