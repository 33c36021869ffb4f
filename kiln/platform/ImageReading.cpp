/*
 * Holds the one size check that image readers make on a header's width and height, and logs why a
 * size is turned down.
 */
#include "platform/ImageReading.h"

#include "base/Configuration.h"
#include "base/Log.h"
#include "platform/Image.h"

namespace kiln {
namespace imagereading {

int64_t largestImageSide()
{
    const int glLargest = Configuration::getInstance()->getMaxTextureSize();
    return glLargest > 0 ? glLargest : Image::DEFAULT_MAX_IMAGE_SIDE;
}

bool dimensionsAllowed(int64_t width, int64_t height, const char* reader, const std::string& path)
{
    const int64_t largest = largestImageSide();
    // Each side is compared alone, so no product is formed that could overflow. A side equal to
    // the limit passes.
    if (width > 0 && height > 0 && width <= largest && height <= largest)
    {
        // Nothing is logged for an accepted size; the lines below run only for a refusal.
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
            static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(largest),
            static_cast<long long>(largest), in, path.c_str());
    }
    return false;
}

} // namespace imagereading
} // namespace kiln
