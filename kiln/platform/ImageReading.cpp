#include "platform/ImageReading.h"

#include "base/Log.h"

namespace kiln {
namespace imagereading {

bool dimensionsAllowed(int64_t width, int64_t height, const char* reader)
{
    if (width > 0 && height > 0 && width <= MAX_DIMENSION && height <= MAX_DIMENSION)
    {
        return true;
    }
    log("%s: image size %lld x %lld refused (limit %lld x %lld)", reader, static_cast<long long>(width),
        static_cast<long long>(height), static_cast<long long>(MAX_DIMENSION), static_cast<long long>(MAX_DIMENSION));
    return false;
}

} // namespace imagereading
} // namespace kiln
