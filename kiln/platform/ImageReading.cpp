#include "platform/ImageReading.h"

#include "base/Log.h"

namespace kiln {
namespace imagereading {

bool dimensionsAllowed(int64_t width, int64_t height, const char* reader, const std::string& path)
{
    if (width > 0 && height > 0 && width <= MAX_DIMENSION && height <= MAX_DIMENSION)
    {
        return true;
    }
    const char* in = path.empty() ? "" : " in ";
    if (width <= 0 || height <= 0)
    {
        log("%s: image size %lld x %lld has no pixels%s%s", reader, static_cast<long long>(width),
            static_cast<long long>(height), in, path.c_str());
    }
    else
    {
        log("%s: image size %lld x %lld refused, the limit is %lld x %lld%s%s", reader,
            static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(MAX_DIMENSION),
            static_cast<long long>(MAX_DIMENSION), in, path.c_str());
    }
    return false;
}

} // namespace imagereading
} // namespace kiln
