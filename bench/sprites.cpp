// Frames per second, draw calls and vertices per frame for many moving
// sprites, drawn through the director's frame loop into a window.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "base/Director.h"
#include "base/Log.h"
#include "platform/Image.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

using namespace kiln;

namespace {

constexpr int kWarmUpFrames = 5;
constexpr int kDefaultTimedFrames = 60;
constexpr float kWidth = 1024;
constexpr float kHeight = 768;

// Gives an autoreleased 16 x 16 texture of one colour, or null when the image or the texture
// cannot be initialised. The texture joins the pool only once it is ready, so the failure path
// deletes it directly.
Texture2D* makeTexture(const Color4B& colour)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 16; ++i)
        pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
    Image image;
    auto* texture = new Texture2D();
    if (!image.initWithRawData(pixels.data(), pixels.size(), 16, 16, 8) || !texture->initWithImage(&image))
    {
        delete texture;
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

// The mode settles which parent and which texture run() gives each sprite: the scene with one
// shared texture, batch nodes with that same texture, or the scene with eight textures in turn, so
// that no two neighbouring sprites share one.
enum class Mode
{
    AutoBatched,
    BatchNode,
    EightTextures
};

const char* modeName(Mode mode)
{
    switch (mode)
    {
    case Mode::AutoBatched:
        return "one texture, auto-batched";
    case Mode::BatchNode:
        return "sprite batch node";
    case Mode::EightTextures:
        return "eight textures interleaved";
    }
    return "";
}

// CPU time of the calling thread in seconds: the engine's share of a frame,
// apart from the rasteriser threads and from other load on the machine.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Result
{
    double fps;
    double mainThreadMs;
    // The two counts are those of the last frame, not averages like the two fields above.
    int64_t drawCalls;
    int64_t vertices;
};

// Builds a scene for one case, plays the warm-up and timed frames and measures the latter. The
// director needs its GL view before this, and timedFrames must be positive since both averages
// depend on it. The scene stays the running one on return, until the next case replaces it.
Result run(Mode mode, int count, int timedFrames)
{
    Director* director = Director::getInstance();
    Scene* scene = Scene::create();
    std::vector<Texture2D*> textures;
    for (int i = 0; i < 8; ++i)
    {
        textures.push_back(makeTexture(Color4B(static_cast<uint8_t>(30 * i), 200, static_cast<uint8_t>(255 - 30 * i), 255)));
        textures.back()->retain();
    }

    // 16-bit indices cap one atlas: larger counts take several batch nodes.
    Node* parent = scene;
    std::vector<Sprite*> sprites;
    sprites.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        // In batch mode a new parent starts at sprite 0 and again at each multiple of
        // MAX_CAPACITY; the last one is sized for the sprites that remain. In the other modes the
        // parent stays the scene.
        if (mode == Mode::BatchNode && i % TextureAtlas::MAX_CAPACITY == 0)
        {
            const int64_t capacity = std::min<int64_t>(count - i, TextureAtlas::MAX_CAPACITY);
            parent = SpriteBatchNode::createWithTexture(textures[0], capacity);
            scene->addChild(parent);
        }
        Texture2D* texture = mode == Mode::EightTextures ? textures[i % 8] : textures[0];
        Sprite* sprite = Sprite::createWithTexture(texture);
        parent->addChild(sprite);
        sprites.push_back(sprite);
    }

    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);

    Renderer* renderer = director->getRenderer();
    Result result{0, 0, 0, 0};
    auto start = std::chrono::steady_clock::now();
    double startCpu = threadSeconds();
    for (int frame = 0; frame < kWarmUpFrames + timedFrames; ++frame)
    {
        // With 5 warm-up frames, timing restarts at frame 5, before its sprites are moved, so the
        // cost of setPosition is included in both clocks.
        if (frame == kWarmUpFrames)
        {
            start = std::chrono::steady_clock::now();
            startCpu = threadSeconds();
        }
        // Motion follows the frame number, not the clock, so slow and fast runs put the sprites
        // through the same positions.
        const float t = frame * 0.05f;
        for (int i = 0; i < count; ++i)
        {
            const float phase = t + i * 0.618f;
            // The orbits reach at most 40 + 399 = 439 across and 30 + 299 = 329 up, so positions
            // stay within x 73 to 951 and y 55 to 713, inside the window.
            sprites[i]->setPosition(kWidth * 0.5f + std::cos(phase) * (40 + (i % 400)),
                                    kHeight * 0.5f + std::sin(phase * 1.3f) * (30 + (i % 300)));
        }
        renderer->clearDrawStats();
        director->mainLoop();
        result.drawCalls = renderer->getDrawnBatches();
        result.vertices = renderer->getDrawnVertices();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.fps = timedFrames / seconds;
    result.mainThreadMs = (threadSeconds() - startCpu) * 1000.0 / timedFrames;
    for (Texture2D* texture : textures)
        texture->release();
    return result;
}

} // namespace

// With no arguments every case runs; `sprites auto|node|eight [count [frames]]`
// runs one case alone, for a profiler.
int main(int argc, char** argv)
{
    std::vector<Mode> modes = {Mode::AutoBatched, Mode::BatchNode, Mode::EightTextures};
    std::vector<int> counts = {1000, 10000, 50000};
    int timedFrames = kDefaultTimedFrames;
    if (argc > 1)
    {
        const std::string name = argv[1];
        if (name == "auto")
            modes = {Mode::AutoBatched};
        else if (name == "node")
            modes = {Mode::BatchNode};
        else if (name == "eight")
            modes = {Mode::EightTextures};
        else
        {
            std::fprintf(stderr, "sprites: unknown case \"%s\" (auto, node or eight)\n", argv[1]);
            return 1;
        }
        if (argc > 2)
        {
            // atoi yields 0 for text that is no number, so the check below turns down "abc" as
            // well as 0 and -5; "12abc" passes as 12.
            const int count = std::atoi(argv[2]);
            if (count <= 0)
            {
                std::fprintf(stderr, "sprites: the sprite count \"%s\" is not a positive number\n", argv[2]);
                return 1;
            }
            counts = {count};
        }
        if (argc > 3)
        {
            timedFrames = std::atoi(argv[3]);
            if (timedFrames <= 0)
            {
                std::fprintf(stderr, "sprites: the frame count \"%s\" is not a positive number\n", argv[3]);
                return 1;
            }
        }
    }

    GLViewImpl* view = GLViewImpl::createWithRect("kiln sprite benchmark", Rect(0, 0, kWidth, kHeight));
    if (!view)
    {
        std::fprintf(stderr, "sprites: no GL window (is a display available?)\n");
        return 1;
    }
    Director* director = Director::getInstance();
    // Comes before the first run(), as creating textures needs a GL context.
    director->setOpenGLView(view);
    director->setAnimationInterval(1.0f / 60);

    // "cpu ms" is the main thread's CPU time per frame: the engine's work and
    // the driver's vertex stage, without the rasteriser threads.
    std::printf("%-28s %8s %8s %9s %7s %11s %10s\n", "case", "sprites", "fps", "ms/frame", "cpu ms", "draw calls",
                "vertices");
    std::map<std::pair<Mode, int>, Result> results;
    for (Mode mode : modes)
    {
        for (int count : counts)
        {
            const Result r = run(mode, count, timedFrames);
            results[{mode, count}] = r;
            std::printf("%-28s %8d %8.1f %9.2f %7.2f %11lld %10lld\n", modeName(mode), count, r.fps, 1000.0 / r.fps,
                        r.mainThreadMs, static_cast<long long>(r.drawCalls), static_cast<long long>(r.vertices));
            // Pushes each row out when its case ends, even when the output goes to a file or pipe.
            std::fflush(stdout);
        }
    }
    // The same sprites drawn both ways, compared within this run, since the
    // machine's load moves both figures together.
    for (int count : counts)
    {
        // A single-case run lacks one of the two modes, so no comparison is printed.
        const auto autoBatched = results.find({Mode::AutoBatched, count});
        const auto batchNode = results.find({Mode::BatchNode, count});
        if (autoBatched == results.end() || batchNode == results.end())
            continue;
        // Frame time is the inverse of fps, hence the swapped operands: 120 fps batched against
        // 100 auto-batched gives 1.20. The CPU times divide directly. In both, a figure above 1
        // means auto-batching costs more.
        std::printf("auto-batched / batch node at %d sprites: %.2f x frame time, %.2f x main-thread CPU\n", count,
                    batchNode->second.fps / autoBatched->second.fps,
                    autoBatched->second.mainThreadMs / batchNode->second.mainThreadMs);
    }
    director->end();
    // One more pass lets the director carry out the end() asked for above.
    director->mainLoop();
    return 0;
}
