#include "base/Utils.h"

#include <sys/time.h>

#include <cstdlib>
#include <cstring>

namespace kiln {

int klNextPOT(int x)
{
    unsigned int v = static_cast<unsigned int>(x) - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1u);
}

namespace utils {

double atof(const char* text)
{
    if (text == nullptr)
        return 0.0;

    constexpr size_t kBufferSize = 256;
    char buffer[kBufferSize];
    std::strncpy(buffer, text, kBufferSize - 1);
    buffer[kBufferSize - 1] = '\0';

    // Keep at most 7 characters after the decimal point.
    char* dot = std::strchr(buffer, '.');
    if (dot != nullptr && dot - buffer + 8 < static_cast<long>(kBufferSize))
        dot[8] = '\0';

    return std::atof(buffer);
}

double gettime()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

long long getTimeInMilliseconds()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

} // namespace utils
} // namespace kiln
