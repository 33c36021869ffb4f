/*
 * Takes pictures from render textures and leaves PNG encoding and disk work to one worker thread.
 * A picture passes through three queues: save puts a capture in _captures and a command in the
 * renderer, readBack turns it into a job in _jobs, and run writes it and puts its callback in
 * _completed for runCompletions. _mutex guards the last two queues and both flags. _captures is
 * touched without it, so save, readBack and complete have to stay on one thread.
 */
#include "ThumbnailWriter.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "2d/RenderTexture.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "platform/Image.h"
#include "renderer/Renderer.h"

namespace {

ThumbnailWriter* s_instance = nullptr;
bool s_exitHookInstalled = false;

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// RGBA rows, top first, as a PNG file with alpha.
bool encodePng(const std::vector<uint8_t>& pixels, int width, int height, std::vector<uint8_t>* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Made before setjmp, so a jump back from libpng skips no constructor and the vector is freed
    // on either return.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // setjmp gives 0 at first; a libpng error in a call below jumps back here with another value,
    // and this branch then frees both structures.
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels.data() + static_cast<size_t>(y) * width * 4);
    png_set_write_fn(png, out, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t written = 0;
    while (written < bytes.size())
    {
        // write may take less than it is offered: if 4 of 10 bytes go, the next round offers 6
        // from offset 4.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// The folder's entries (a rename into it) on disk.
void syncFolderOf(const std::string& path)
{
    // "a/b.png" gives "a", "/b.png" gives "/" and "b.png" gives ".".
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

ThumbnailWriter* ThumbnailWriter::getInstance()
{
    if (!s_instance)
    {
        s_instance = new ThumbnailWriter();
        if (!s_exitHookInstalled)
        {
            // Queued thumbnails reach the disk even when nobody finishes them.
            s_exitHookInstalled = true;
            std::atexit([] { ThumbnailWriter::destroyInstance(); });
        }
    }
    return s_instance;
}

void ThumbnailWriter::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

// The thread starts here and uses the other members at once; _worker is declared last so that they
// are ready.
ThumbnailWriter::ThumbnailWriter()
    : _worker([this] { run(); })
{
}

ThumbnailWriter::~ThumbnailWriter()
{
    {
        // Set under the lock, or the worker could test its condition, miss the notification and
        // sleep on, and join would never return.
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _worker.join();
}

void ThumbnailWriter::save(kiln::RenderTexture* texture, const std::string& fullPath, Completion completion)
{
    // Erased here and not in readBack, which may be running inside the capture's own command.
    _captures.remove_if([](const Capture& capture) { return capture.done; });

    auto* director = kiln::Director::getInstance();
    _captures.emplace_back();
    // A list keeps its elements in place, so the command's address and this reference outlast
    // later saves.
    Capture& capture = _captures.back();
    capture.texture = texture;
    capture.texture->retain();
    capture.scheduler = director->getScheduler();
    capture.scheduler->retain();
    capture.fullPath = fullPath;
    capture.completion = std::move(completion);
    capture.command.init(texture->getGlobalZOrder());
    capture.command.func = [this, &capture] { readBack(capture); };
    director->getRenderer()->addCommand(&capture.command);
}

void ThumbnailWriter::readBack(Capture& capture)
{
    // Both the renderer and complete() can bring the same capture here; the second call must not
    // queue it or release its objects again.
    if (capture.done)
        return;
    capture.done = true;
    Job job;
    job.fullPath = capture.fullPath;
    job.scheduler = capture.scheduler;
    kiln::RenderTexture* texture = capture.texture;
    kiln::Scheduler* scheduler = capture.scheduler;
    Completion completion = std::move(capture.completion);
    // Holds copies of the pointers, since the next save may erase the capture first. The texture
    // is released after the callback, which can still use it.
    job.finished = [texture, scheduler, completion](bool written) {
        if (completion)
            completion(written);
        texture->release();
        scheduler->release();
    };

    kiln::Image* image = texture->newImage(true);
    if (image && image->getData())
    {
        job.width = image->getWidth();
        job.height = image->getHeight();
        const unsigned char* data = image->getData();
        job.pixels.assign(data, data + static_cast<size_t>(job.width) * job.height * 4);
    }
    else
    {
        // The job is queued without pixels: writePng refuses it, so the completion still runs,
        // with false, and the objects are released.
        kiln::log("ThumbnailWriter: cannot read back the pixels for %s", job.fullPath.c_str());
    }
    if (image)
        image->release();
    enqueue(std::move(job));
}

void ThumbnailWriter::enqueue(Job job)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void ThumbnailWriter::finish()
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The worker takes a job off the queue before writing it, so an empty queue alone does not
    // mean the disk is done.
    _idle.wait(lock, [this] { return _jobs.empty() && !_writing; });
}

void ThumbnailWriter::complete()
{
    for (Capture& capture : _captures)
        readBack(capture);
    finish();
    runCompletions();
}

void ThumbnailWriter::runCompletions()
{
    std::deque<std::pair<std::function<void(bool)>, bool>> due;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Swapped out so that callbacks run unlocked; one that calls finish would otherwise lock
        // the mutex twice.
        due.swap(_completed);
    }
    for (auto& completion : due)
        completion.first(completion.second);
}

void ThumbnailWriter::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;)
    {
        _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
        // Awake with nothing queued means stopping; with jobs left, the loop goes on even then.
        if (_jobs.empty())
            return;
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        _writing = true;
        lock.unlock();

        const bool written = writePng(job);

        lock.lock();
        // Whichever comes first runs the completion: the scheduler's next
        // update or complete(). The completion holds the scheduler, and
        // cannot run before the lock is given back; the instance may have
        // gone by the update.
        _completed.emplace_back(std::move(job.finished), written);
        job.scheduler->performFunctionInMainThread([] {
            if (s_instance)
                s_instance->runCompletions();
        });
        // Cleared under the lock that added the completion, so complete() finds it as soon as
        // finish returns.
        _writing = false;
        if (_jobs.empty())
            _idle.notify_all();
    }
}

bool ThumbnailWriter::writePng(const Job& job)
{
    if (job.pixels.empty())
        return false;
    std::vector<uint8_t> bytes;
    if (!encodePng(job.pixels, job.width, job.height, &bytes))
    {
        std::fprintf(stderr, "ThumbnailWriter: cannot encode %s\n", job.fullPath.c_str());
        return false;
    }
    const std::string temporary = job.fullPath + ".writing";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        std::fprintf(stderr, "ThumbnailWriter: cannot create %s: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    // On disk before its completion runs: a new circuit is listed from
    // there, and a listing must never reach the disk before its picture.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), job.fullPath.c_str()) != 0)
    {
        std::fprintf(stderr, "ThumbnailWriter: cannot write %s: %s\n", job.fullPath.c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolderOf(job.fullPath);
    return true;
}
