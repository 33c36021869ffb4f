#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kiln {
class Image;
class Texture2D;
}

// Reads thumbnails off the frame: a thread of its own decodes each picture
// file and scales it down to the size it is drawn at, so the main thread
// only uploads a small texture. Requests are served in the order they were
// made; one that is cancelled before its turn is never decoded, and one
// cancelled later is dropped, its callback never called.
//
// Decoded pictures wait for deliver(), which the owner calls once a frame on
// the main thread; it makes their textures and calls back. Pictures are not
// kept anywhere else: a texture lives as long as whoever was handed it holds
// it.
//
// The destructor stops the thread once the picture it is decoding is done
// and drops every request left, without calling back.
class ThumbnailLoader
{
public:
    // Main thread; the texture is autoreleased, null when the file is
    // missing or not a picture.
    using Ready = std::function<void(kiln::Texture2D* picture)>;
    using Ticket = uint64_t;
    // The largest file read as a picture, in bytes: no thumbnail comes near.
    static constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;

    ThumbnailLoader();
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Asks for the picture of the file scaled down (never up, keeping its
    // shape) to fit `width` x `height` pixels. The ticket names the request
    // for cancel().
    Ticket request(const std::string& fullPath, int width, int height, Ready ready);
    // The request's callback will not run. Unknown or finished tickets are
    // left alone.
    void cancel(Ticket ticket);
    // Main thread: makes the textures of the pictures decoded so far, at
    // most `limit` of them, and calls back; how many it delivered.
    int deliver(int limit);

    // Scales RGBA or RGB pixels (rows of `width` x `bytesPerPixel` bytes)
    // down by averaging the source pixels under each one, to RGBA8888 rows
    // of `toWidth` x `toHeight` pixels; RGB becomes opaque.
    static std::vector<uint8_t> scaleDown(const uint8_t* pixels, int width, int height, int bytesPerPixel,
                                          int toWidth, int toHeight);

private:
    struct Request
    {
        ~Request();

        Ticket ticket = 0;
        std::string fullPath;
        int width = 0;
        int height = 0;
        Ready ready;
        // Made and released on the main thread (reference counts are not
        // atomic); the loader thread only fills it.
        kiln::Image* image = nullptr;
        bool decoded = false;
    };

    void run();
    // The loader thread's work on one request.
    static void decode(Request& request);

    // Main thread: every request not yet cancelled or delivered.
    std::unordered_map<Ticket, std::unique_ptr<Request>> _requests;
    Ticket _lastTicket = 0;

    std::mutex _mutex;
    std::condition_variable _wake;
    // Guarded by the mutex: waiting for the thread, decoded, and whether
    // the thread is to stop.
    std::deque<Request*> _waiting;
    std::deque<Request*> _decoded;
    bool _stopping = false;
    std::thread _thread;
};
