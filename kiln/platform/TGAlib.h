#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kiln {

// Outcome of reading a TGA file.
enum
{
    TGA_OK = 0,
    TGA_ERROR_FILE_OPEN = 1,
    TGA_ERROR_READING_FILE = 2,
    TGA_ERROR_INDEXED_COLOR = 3,
    TGA_ERROR_MEMORY = 4,
    TGA_ERROR_COMPRESSED_FILE = 5,
};

// A TGA image as read: uncompressed true colour (type 2) or greyscale (3),
// or run-length true colour (10), with RGB(A) pixels (bytes swapped from the
// file's BGR(A)).
struct sImageTGA
{
    int status = TGA_OK;
    unsigned char type = 0;
    // Bits per pixel.
    unsigned char pixelDepth = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    // width x height x pixelDepth / 8 bytes, owned (malloc).
    unsigned char* imageData = nullptr;
    // Set while the rows are in top-left-origin order.
    int flipped = 0;
};
typedef sImageTGA tImageTGA;

// Reads type, size, depth and origin; false for 17 bytes or fewer.
bool tgaLoadHeader(const unsigned char* buffer, unsigned long bufSize, tImageTGA* info);
// Copies the uncompressed pixels after the header, the image-ID field and
// any colour map; false when the data is shorter than the image.
bool tgaLoadImageData(const unsigned char* buffer, unsigned long bufSize, tImageTGA* info);
// A new record (free it with tgaDestroy) whose status tells the outcome;
// null only for null bytes.
tImageTGA* tgaLoadBuffer(const unsigned char* buffer, long size);
// The same for a file read through the file utilities; null when it cannot be read.
tImageTGA* tgaLoad(const std::string& filename);
// Swaps the row order and clears flipped.
void tgaFlipImage(tImageTGA* info);
// Turns 24- and 32-bit pixels into 8-bit grey; leaves other depths alone.
void tgaRGBtogreyscale(tImageTGA* info);
// Frees the pixel data (when the record still owns it) and the record.
void tgaDestroy(tImageTGA* info);

} // namespace kiln
