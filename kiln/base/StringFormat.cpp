/*
 * Formats printf arguments in a single pass into a heap buffer and copies the text into the
 * returned string.
 */
#include "base/StringFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kiln {
namespace StringUtils {

std::string format(const char* format, ...)
{
    constexpr size_t kBufferSize = 100 * 1024;
    char* buffer = static_cast<char*>(std::malloc(kBufferSize));
    if (buffer == nullptr)
        return std::string();

    va_list args;
    va_start(args, format);
    vsnprintf(buffer, kBufferSize, format, args);
    va_end(args);

    // Copies up to the terminating NUL, before the buffer goes.
    std::string result(buffer);
    std::free(buffer);
    return result;
}

} // namespace StringUtils
} // namespace kiln
