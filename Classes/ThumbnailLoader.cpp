/*
 * Decodes picture files on a worker thread and turns them into textures on the main thread.
 * request() stores a Request in _requests, which owns it, and queues a bare pointer in _waiting;
 * run() takes the pointer, has decode() fill the image without holding the lock, and passes it on
 * to _decoded, where deliver() picks it up. The mutex guards the two queues and the stop flag.
 * While the thread works on a request, the main thread changes nothing in it but the callback,
 * which decode() does not touch.
 */
#include "ThumbnailLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <system_error>

#include "base/Log.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"

namespace {

// The file's bytes, read to its end; empty when it cannot be read, is a
// folder, or holds more than the loader takes.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat status = {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))
    {
        ::close(fd);
        return bytes;
    }
    // The size is just a hint for the reservation; the loop counts the bytes it really reads, so a
    // file that grows meanwhile still meets the limit.
    if (S_ISREG(status.st_mode))
        bytes.reserve(static_cast<size_t>(std::min<int64_t>(status.st_size, ThumbnailLoader::kMaxFileBytes)));
    uint8_t chunk[64 * 1024];
    for (;;)
    {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // An error drops the part already read, so half a file is not decoded; at the end of the
        // file, where read gives 0, the bytes stay.
        if (got < 0)
            bytes.clear();
        if (got <= 0)
            break;
        if (static_cast<int64_t>(bytes.size()) + got > ThumbnailLoader::kMaxFileBytes)
        {
            kiln::log("ThumbnailLoader: %s holds more than the %lld bytes a thumbnail may have", path.c_str(),
                      static_cast<long long>(ThumbnailLoader::kMaxFileBytes));
            bytes.clear();
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return bytes;
}

} // namespace

ThumbnailLoader::Request::~Request()
{
    if (image)
        image->release();
}

ThumbnailLoader::ThumbnailLoader() = default;

ThumbnailLoader::~ThumbnailLoader()
{
    {
        // Setting the flag under the lock keeps the thread from missing it between testing its
        // condition and falling asleep.
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    if (_thread.joinable())
        _thread.join();
    // The thread is gone: what is left is the main thread's to release.
    _waiting.clear();
    _decoded.clear();
    _requests.clear();
}

ThumbnailLoader::Ticket ThumbnailLoader::request(const std::string& fullPath, int width, int height, Ready ready)
{
    auto request = std::make_unique<Request>();
    request->ticket = ++_lastTicket;
    request->fullPath = fullPath;
    request->width = width;
    request->height = height;
    request->ready = std::move(ready);
    request->image = new (std::nothrow) kiln::Image();
    Request* queued = request.get();
    // The map owns the request through a pointer, so the bare pointer in the queues stays valid
    // when the map rehashes.
    _requests.emplace(queued->ticket, std::move(request));

    // The first request starts the thread; if that fails, the next request tries again.
    bool started = _thread.joinable();
    if (!started)
    {
        try
        {
            _thread = std::thread([this] { run(); });
            started = true;
        }
        catch (const std::system_error& error)
        {
            kiln::log("ThumbnailLoader: cannot start the loader thread (%s); %s is not shown", error.what(),
                      fullPath.c_str());
        }
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Without a thread the request fails at the next delivery.
        (started ? _waiting : _decoded).push_back(queued);
    }
    _wake.notify_one();
    return queued->ticket;
}

void ThumbnailLoader::cancel(Ticket ticket)
{
    auto found = _requests.find(ticket);
    if (found == _requests.end())
        return;
    Request* request = found->second.get();
    bool waiting = false;
    {
        // Search and removal share one lock, so the thread cannot take the request in between.
        std::lock_guard<std::mutex> lock(_mutex);
        auto queued = std::find(_waiting.begin(), _waiting.end(), request);
        waiting = queued != _waiting.end();
        if (waiting)
            _waiting.erase(queued);
    }
    if (waiting)
        _requests.erase(found);
    else
        // On the thread or decoded already: dropped when it is delivered.
        request->ready = nullptr;
}

int ThumbnailLoader::deliver(int limit)
{
    // The batch is taken under the lock but handled after it is released, because a callback may
    // call request() or cancel(), which lock the same mutex.
    std::vector<Request*> batch;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        while (!_decoded.empty() && static_cast<int>(batch.size()) < limit)
        {
            batch.push_back(_decoded.front());
            _decoded.pop_front();
        }
    }
    int delivered = 0;
    for (Request* decoded : batch)
    {
        auto found = _requests.find(decoded->ticket);
        if (found == _requests.end())
            continue;
        // Out of the map before its callback runs, the request is unknown to cancel() from here on
        // and is freed at the end of this pass.
        std::unique_ptr<Request> request = std::move(found->second);
        _requests.erase(found);
        // A cancelled request uses up a place in the batch but is not counted as delivered.
        if (!request->ready)
            continue;
        kiln::Texture2D* picture = nullptr;
        if (request->decoded)
        {
            picture = new (std::nothrow) kiln::Texture2D();
            if (picture && picture->initWithImage(request->image))
            {
                picture->autorelease();
            }
            else
            {
                kiln::log("ThumbnailLoader: cannot make a texture of %s", request->fullPath.c_str());
                if (picture)
                    picture->release();
                picture = nullptr;
            }
        }
        request->ready(picture);
        ++delivered;
    }
    return delivered;
}

void ThumbnailLoader::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;)
    {
        _wake.wait(lock, [this] { return _stopping || !_waiting.empty(); });
        // Tested before the queue, so stopping leaves waiting requests undecoded.
        if (_stopping)
            return;
        Request* request = _waiting.front();
        _waiting.pop_front();
        lock.unlock();
        decode(*request);
        lock.lock();
        _decoded.push_back(request);
    }
}

void ThumbnailLoader::decode(Request& request)
{
    kiln::Image* image = request.image;
    if (!image)
        return;
    const std::vector<uint8_t> bytes = readFile(request.fullPath);
    if (bytes.empty() || !image->initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size())))
        return;
    // Set before the scaling, so the early returns below still deliver the picture at its own
    // size.
    request.decoded = true;

    const int width = image->getWidth();
    const int height = image->getHeight();
    const auto format = image->getRenderFormat();
    const int bytesPerPixel = format == kiln::Texture2D::PixelFormat::RGBA8888 ? 4
                              : format == kiln::Texture2D::PixelFormat::RGB888 ? 3
                                                                                : 0;
    // Other formats (and images of several levels) are shown as they come.
    if (bytesPerPixel == 0 || image->getNumberOfMipmaps() > 1 || width <= 0 || height <= 0)
        return;
    // The tighter side decides: 1920 x 1080 for a 240 x 240 box gives the smaller of 0.125 and
    // 0.222, hence 240 x 135.
    const double fit = std::min({1.0, static_cast<double>(request.width) / width,
                                 static_cast<double>(request.height) / height});
    if (fit >= 1.0)
        return;
    // A very flat picture keeps at least one row: 4000 x 2 for 100 x 100 has a fit of 0.025, and
    // its height of 0.05 would round to 0.
    const int toWidth = std::max(1, static_cast<int>(std::lround(width * fit)));
    const int toHeight = std::max(1, static_cast<int>(std::lround(height * fit)));
    const std::vector<uint8_t> scaled = scaleDown(image->getData(), width, height, bytesPerPixel, toWidth, toHeight);
    const bool premultiplied = bytesPerPixel == 4 && image->hasPremultipliedAlpha();
    // The result replaces the earlier true, so a failure here reaches the callback as a null
    // picture.
    request.decoded = image->initWithRawData(scaled.data(), static_cast<ssize_t>(scaled.size()), toWidth, toHeight, 8,
                                             premultiplied);
}

std::vector<uint8_t> ThumbnailLoader::scaleDown(const uint8_t* pixels, int width, int height, int bytesPerPixel,
                                                int toWidth, int toHeight)
{
    std::vector<uint8_t> scaled(static_cast<size_t>(toWidth) * toHeight * 4);
    // The source columns under each target column, as [start, end).
    std::vector<int> columnStart(static_cast<size_t>(toWidth) + 1);
    // One entry more than there are columns gives the last one its end: 10 source columns onto 4
    // start at 0, 2, 5 and 7 and end at 10, with no gap or overlap.
    for (int x = 0; x <= toWidth; ++x)
        columnStart[x] = static_cast<int>(static_cast<int64_t>(x) * width / toWidth);
    for (int y = 0; y < toHeight; ++y)
    {
        const int rowStart = static_cast<int>(static_cast<int64_t>(y) * height / toHeight);
        const int rowEnd = std::max(rowStart + 1, static_cast<int>(static_cast<int64_t>(y + 1) * height / toHeight));
        for (int x = 0; x < toWidth; ++x)
        {
            const int start = columnStart[x];
            // At least one source column, as with the rows above, keeps the count below from being
            // zero.
            const int end = std::max(start + 1, columnStart[x + 1]);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int row = rowStart; row < rowEnd; ++row)
            {
                const uint8_t* source = pixels + (static_cast<size_t>(row) * width + start) * bytesPerPixel;
                for (int column = start; column < end; ++column, source += bytesPerPixel)
                {
                    for (int channel = 0; channel < bytesPerPixel; ++channel)
                        sum[channel] += source[channel];
                }
            }
            const uint32_t count = static_cast<uint32_t>((rowEnd - rowStart) * (end - start));
            uint8_t* target = scaled.data() + (static_cast<size_t>(y) * toWidth + x) * 4;
            // Adding half the count rounds to the nearest value: a sum of 7 over 4 pixels gives 9
            // / 4 = 2 instead of 1.
            for (int channel = 0; channel < 4; ++channel)
                target[channel] = channel < bytesPerPixel ? static_cast<uint8_t>((sum[channel] + count / 2) / count)
                                                          : 255;
        }
    }
    return scaled;
}
