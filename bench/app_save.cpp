// The main thread's cost of one drop on a full board of 200 parts, with 30
// other circuits of that size in the store (DropTiming says what a drop
// costs and its budget).
//
// Then one whole frame of the designer as a user sees it while editing (the
// board with its parts, the menu at its bar, the list closed) against the
// floor: the same picture drawn with plain GL in a window of its own, frames
// of the two taken in turns so that both see the same load. The designer's
// frame must cost no more than 1.25 floors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Director.h"
#include "renderer/Renderer.h"

#include <GL/gl.h>
#include "support/TolvarunSceneProbe.h"

#include "Figures.h"
#include "DesignerInProcess.h"
#include "DropTiming.h"
#include "PlainGLFloor.h"
#include "TolvarunScene.h"

using namespace kiln;
using Probe = TolvarunSceneProbe;
using Clock = std::chrono::steady_clock;

namespace {

constexpr float kWidth = 1024;
constexpr float kHeight = 768;
constexpr int kParts = 200;
// Other circuits already in the store, each as large as the open one: every
// flush writes them all.
constexpr int kStoredCircuits = 30;
constexpr int kDrops = 30;
constexpr double kFloorRatioLimit = 1.25;
constexpr int kFrameRounds = 8;
constexpr int kFramesPerRound = 15;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What one frame draws: GL draw calls and the fragments that reached the
// window (samples passed), the pixels the rasteriser had to shade.
struct FrameCounts
{
    int64_t drawCalls = 0;
    int64_t fragments = 0;
};

// The window rectangle a node covers, in pixels (the design resolution is
// the window's, so points of the world are pixels).
PlainGLFloor::Quad windowQuadOf(Node* node)
{
    const Size size = node->getContentSize();
    const Mat4 toWorld = node->getNodeToWorldTransform();
    float left = 1e9f, bottom = 1e9f, right = -1e9f, top = -1e9f;
    for (const Vec2& corner : {Vec2(0, 0), Vec2(size.width, 0), Vec2(0, size.height), Vec2(size.width, size.height)})
    {
        Vec3 point;
        toWorld.transformVector(corner.x, corner.y, 0, 1, &point);
        left = std::min(left, point.x);
        right = std::max(right, point.x);
        bottom = std::min(bottom, point.y);
        top = std::max(top, point.y);
    }
    return PlainGLFloor::Quad{left, bottom, right - left, top - bottom};
}

// One frame of the designer, whole: update, visit, drawing, swap, and the
// wait for the rasteriser, counted with an occlusion query.
double designerFrame(Director* director, FrameCounts* counts)
{
    GLuint query = 0;
    if (counts)
    {
        glGenQueries(1, &query);
        glBeginQuery(GL_SAMPLES_PASSED, query);
    }
    const Clock::time_point start = Clock::now();
    // A frame in which something changed: drawn whole.
    director->setNeedsRedraw();
    director->setNextDeltaTime(1.0f / 60);
    director->mainLoop();
    glFinish();
    const double ms = msSince(start);
    if (counts)
    {
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        glDeleteQueries(1, &query);
        counts->fragments = samples;
        counts->drawCalls = director->getRenderer()->getDrawnBatches();
    }
    return ms;
}

} // namespace

int main()
{
    // A later start with no stored circuit: no help over the designer.
    DesignerInProcess designerInProcess;
    if (designerInProcess.makeFolder("<key>open</key><true/>").empty() ||
        !designerInProcess.start("kiln save benchmark"))
        return 1;
    Director* director = designerInProcess.director();
    TolvarunScene* designer = &designerInProcess.designer();
    extension::ScrollView* board = Probe::board(*designer);
    if (!board)
    {
        board = extension::ScrollView::create(Size(kWidth, kHeight));
        board->setContentSize(Size(2 * kWidth, 2 * kHeight));
        board->setContentOffset(Vec2(-kWidth / 2, -kHeight / 2));
        designer->addChild(board);
        Probe::board(*designer) = board;
    }
    for (int i = 0; i < kParts; ++i)
    {
        const SpriteType kind = static_cast<SpriteType>(i % kSpriteTypeCount);
        TolvPartSprite* part = TolvPartSprite::create(g_sParts[kind]);
        if (!part)
        {
            std::fprintf(stderr, "app_save: cannot load %s\n", g_sParts[kind].c_str());
            return 1;
        }
        part->spriteType = kind;
        part->setPosition(Vec2(560 + (i % 20) * 46.5f, 420 + (i / 20) * 70.25f));
        part->setRotation(static_cast<float>((i * 90) % 360));
        board->addChild(part);
        Probe::parts(*designer).pushBack(part);
    }
    for (int circuit = 0; circuit < kStoredCircuits; ++circuit)
        designer->storage().saveData(std::to_string(20260101000000LL + circuit));
    Probe::currentId(*designer) = "20261215180000";
    Probe::currentEntry(*designer) = TolvLoadSprite::create("res/noimage640.png", Rect(0, 0, 320, 240));
    Probe::currentEntry(*designer)->retain();
    designerInProcess.showBoard();

    const DropTiming::Figures figures = DropTiming::measure(designerInProcess, kDrops);

    std::vector<PlainGLFloor::Quad> partQuads;
    for (TolvPartSprite* part : Probe::parts(*designer))
        partQuads.push_back(windowQuadOf(part));
    const float stripHeight = 100;
    PlainGLFloor floor(static_cast<int>(kWidth), static_cast<int>(kHeight), partQuads,
                       PlainGLFloor::Quad{0, kHeight - stripHeight, kWidth, stripHeight});
    if (!floor.ready())
        return 1;
    std::vector<double> designerFrames, floorFrames;
    FrameCounts counts;
    designerFrame(director, &counts);
    floor.frame();
    for (int round = 0; round < kFrameRounds; ++round)
    {
        for (int frame = 0; frame < kFramesPerRound; ++frame)
            designerFrames.push_back(designerFrame(director, nullptr));
        for (int frame = 0; frame < kFramesPerRound; ++frame)
            floorFrames.push_back(floor.frame());
    }

    const bool within = DropTiming::report("app_save", "one drop, 200 parts on the board", figures);
    const auto row = [](const char* name, const std::vector<double>& values) {
        std::printf("%-44s %9.2f %9.2f\n", name, median(values), worst(values));
    };

    std::printf("\n%-44s %9s %9s\n", "one whole frame, board shown, 200 parts", "median ms", "worst ms");
    row("designer (update, drawing, swap, raster)", designerFrames);
    row("plain-GL floor of the same picture", floorFrames);
    const double ratio = median(floorFrames) > 0 ? median(designerFrames) / median(floorFrames) : 0.0;
    std::printf("designer frame: %lld draw calls, %.2f million pixels shaded (the window has %.2f million)\n",
                static_cast<long long>(counts.drawCalls), counts.fragments / 1e6, kWidth * kHeight / 1e6);
    std::printf("floor frame: 3 draw calls, %.2f million pixels shaded\n", floor.countFragments() / 1e6);
    const bool nearFloor = ratio <= kFloorRatioLimit;
    std::printf("app_save: the designer's frame is %.2f x the floor, %s the %.2f x limit\n", ratio,
                nearFloor ? "within" : "OVER", kFloorRatioLimit);

    Probe::currentEntry(*designer)->release();
    Probe::currentEntry(*designer) = nullptr;
    return within && nearFloor ? 0 : 1;
}
