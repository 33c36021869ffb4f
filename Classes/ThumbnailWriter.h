#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "renderer/CustomCommand.h"

namespace kiln {
class RenderTexture;
class Scheduler;
}

// Writes thumbnails without holding up the frame. The picture is read back
// from its render texture when the renderer draws the frame; a worker thread
// then encodes it as PNG and replaces the file (a temporary file flushed to
// disk and renamed over it, so the file is always either the old picture or
// the new one, and the new one is on disk before its completion runs), one
// write at a time in the order they were asked for. Each write's completion
// runs afterwards on the main thread, from the scheduler's next update, or
// from complete() when that comes first.
//
// The instance finishes every queued write before it goes, also at the end
// of the process.
class ThumbnailWriter
{
public:
    // Main thread; `written` tells whether the file was replaced.
    using Completion = std::function<void(bool written)>;

    static ThumbnailWriter* getInstance();
    // Finishes the queued writes, then deletes the instance; the next
    // getInstance makes a new one.
    static void destroyInstance();

    // Queues the write of the texture's picture to `fullPath`; the texture is
    // retained until the completion has run.
    void save(kiln::RenderTexture* texture, const std::string& fullPath, Completion completion);

    // Blocks until every write read back so far is on disk. Their
    // completions still wait for the scheduler.
    void finish();

    // Main thread, while the GL context is there: reads back the pictures
    // the renderer has not drawn yet, waits until every write is on disk and
    // runs the completions due, now. For a scene that ends before its next
    // frame, whose completions would otherwise wait for an update that
    // never comes.
    void complete();

private:
    struct Capture
    {
        kiln::CustomCommand command;
        kiln::RenderTexture* texture = nullptr;
        kiln::Scheduler* scheduler = nullptr;
        std::string fullPath;
        Completion completion;
        bool done = false;
    };

    struct Job
    {
        // RGBA, top row first.
        std::vector<uint8_t> pixels;
        int width = 0;
        int height = 0;
        std::string fullPath;
        // Main thread: releases what the capture held and calls back.
        std::function<void(bool)> finished;
        kiln::Scheduler* scheduler = nullptr;
    };

    ThumbnailWriter();
    ~ThumbnailWriter();
    ThumbnailWriter(const ThumbnailWriter&) = delete;
    ThumbnailWriter& operator=(const ThumbnailWriter&) = delete;

    void readBack(Capture& capture);
    void enqueue(Job job);
    // Main thread: the completions of the writes done so far.
    void runCompletions();
    void run();
    static bool writePng(const Job& job);

    // Captures waiting for the renderer; finished ones go at the next save.
    std::list<Capture> _captures;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<Job> _jobs;
    // Written files' completions, with whether the file was replaced.
    std::deque<std::pair<std::function<void(bool)>, bool>> _completed;
    bool _writing = false;
    bool _stopping = false;
    std::thread _worker;
};
