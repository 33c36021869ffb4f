#pragma once

#include <cstdint>
#include <string>

// Helpers shared by the container readers of Image: byte-order reads of
// header fields and the size limit every reader applies before it allocates.

namespace kiln {
namespace imagereading {

// Widest and tallest image a reader accepts: the GL's largest texture side
// once the GL is known, Image::DEFAULT_MAX_IMAGE_SIDE before. Larger headers
// are refused before anything is allocated.
int64_t largestImageSide();

inline uint32_t readLittle16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t readLittle32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t readLittle64(const unsigned char* p)
{
    return static_cast<uint64_t>(readLittle32(p)) | (static_cast<uint64_t>(readLittle32(p + 4)) << 32);
}

inline uint32_t readBig16(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

// True when width x height is a size a reader may allocate for; logs one
// line naming the reader, the size and the file (when known) otherwise.
bool dimensionsAllowed(int64_t width, int64_t height, const char* reader, const std::string& path = std::string());

} // namespace imagereading
} // namespace kiln
