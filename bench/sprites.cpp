// Frames per second, draw calls and vertices per frame for many moving
// sprites, drawn through the director's frame loop into a window.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
constexpr int kTimedFrames = 60;
constexpr float kWidth = 1024;
constexpr float kHeight = 768;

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

struct Result
{
    double fps;
    int64_t drawCalls;
    int64_t vertices;
};

Result run(Mode mode, int count)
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
    Result result{0, 0, 0};
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kWarmUpFrames + kTimedFrames; ++frame)
    {
        if (frame == kWarmUpFrames)
            start = std::chrono::steady_clock::now();
        const float t = frame * 0.05f;
        for (int i = 0; i < count; ++i)
        {
            const float phase = t + i * 0.618f;
            sprites[i]->setPosition(kWidth * 0.5f + std::cos(phase) * (40 + (i % 400)),
                                    kHeight * 0.5f + std::sin(phase * 1.3f) * (30 + (i % 300)));
        }
        renderer->clearDrawStats();
        director->mainLoop();
        result.drawCalls = renderer->getDrawnBatches();
        result.vertices = renderer->getDrawnVertices();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.fps = kTimedFrames / seconds;
    for (Texture2D* texture : textures)
        texture->release();
    return result;
}

} // namespace

int main()
{
    GLViewImpl* view = GLViewImpl::createWithRect("kiln sprite benchmark", Rect(0, 0, kWidth, kHeight));
    if (!view)
    {
        std::fprintf(stderr, "sprites: no GL window (is a display available?)\n");
        return 1;
    }
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    director->setAnimationInterval(1.0f / 60);

    std::printf("%-28s %8s %10s %12s %14s\n", "case", "sprites", "fps", "draw calls", "vertices");
    for (Mode mode : {Mode::AutoBatched, Mode::BatchNode, Mode::EightTextures})
    {
        for (int count : {1000, 10000, 50000})
        {
            const Result r = run(mode, count);
            std::printf("%-28s %8d %10.1f %12lld %14lld\n", modeName(mode), count, r.fps,
                        static_cast<long long>(r.drawCalls), static_cast<long long>(r.vertices));
            std::fflush(stdout);
        }
    }
    director->end();
    director->mainLoop();
    return 0;
}
