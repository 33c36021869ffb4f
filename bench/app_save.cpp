// The main thread's cost of one drop on a full board: the circuit's JSON and
// the store's flush (saveData), the board snapshot (setScreenShot and the
// submission of its drawing) and the thumbnail made from it (its drawing, the
// pixel read-back and the hand-over to the thumbnail writer, whose thread
// encodes the PNG and writes the file off the frame). The designer draws at
// 60 frames a second; a drop must not cost the main thread more than two
// frames, 33 ms. Under the software renderer the snapshot's drawing runs on
// the rasteriser's own threads, as a GPU's would; it is shown apart.
//
// Then one whole frame of the designer as a user sees it while editing (the
// board with its parts, the menu at its bar, the list closed) against the
// floor: the same picture drawn with plain GL in a window of its own, frames
// of the two taken in turns so that both see the same load. The designer's
// frame must cost no more than 1.5 floors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "2d/Layer.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "platform/FileUtils.h"
#include "platform/UserDefault.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"

#include <GL/gl.h>
#include "support/TolvarunSceneProbe.h"

#include "CircuitPartRecord.h"
#include "ThumbnailWriter.h"
#include "TolvarunScene.h"
#include "PlainGLFloor.h"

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
constexpr double kBudgetMs = 33.0;
constexpr double kFloorRatioLimit = 1.5;
constexpr int kFrameRounds = 8;
constexpr int kFramesPerRound = 15;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures
{
    std::vector<double> json, save, snapshot, raster, thumbnail, total;
};

// What one frame draws: GL draw calls and the fragments that reached the
// window (samples passed), the pixels the rasteriser had to shade.
struct FrameCounts
{
    int64_t drawCalls = 0;
    int64_t fragments = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

std::vector<CircuitPartRecord> recordsOf(const Vector<TolvPartSprite*>& parts)
{
    std::vector<CircuitPartRecord> records;
    for (TolvPartSprite* part : parts)
    {
        CircuitPartRecord record;
        record.type = part->spriteType;
        record.rot = part->getRotation();
        record.x = part->getPositionX();
        record.y = part->getPositionY();
        records.push_back(record);
    }
    return records;
}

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

// The state a user edits in: the list closed, the circuit open, the menu
// settled at its bar.
void showBoard(TolvarunScene& designer, Director* director)
{
    if (LayerColor* backdrop = Probe::listBackdrop(designer))
        backdrop->setVisible(false);
    Probe::listOpen(designer) = false;
    Probe::circuitOpen(designer) = true;
    designer.sideMenu().openMenuBar(true);
    for (int frame = 0; frame < 60; ++frame)
    {
        director->setNextDeltaTime(1.0f / 60);
        director->mainLoop();
    }
}

} // namespace

int main()
{
    char scratch[] = "/tmp/kiln-app-save-XXXXXX";
    if (!mkdtemp(scratch))
    {
        std::fprintf(stderr, "app_save: cannot make a scratch folder in /tmp\n");
        return 1;
    }
    const std::string writable = std::string(scratch) + "/";
    DefaultsStore::setFilePath(writable + "defaults.plist");
    FileUtils* files = FileUtils::getInstance();
    files->setWritablePath(writable);
    files->createDirectory(writable + "screen");
    files->addSearchPath(KILN_SOURCE_DIR);

    // A later start with no stored circuit: no help over the designer.
    UserDefault::getInstance()->setBoolForKey("open", true);

    GLViewImpl* view = GLViewImpl::createWithRect("kiln save benchmark", Rect(0, 0, kWidth, kHeight));
    if (!view)
    {
        std::fprintf(stderr, "app_save: no GL window (is a display available?)\n");
        return 1;
    }
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    view->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::SHOW_ALL);
    director->setContentScaleFactor(2.0f);
    director->setAnimationInterval(1.0f / 60);

    Scene* scene = Scene::create();
    TolvarunScene* designer = TolvarunScene::create();
    scene->addChild(designer);
    director->runWithScene(scene);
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
    const std::string id = "20261215180000";
    Probe::currentId(*designer) = id;
    Probe::currentEntry(*designer) = TolvLoadSprite::create("res/noimage640.png", Rect(0, 0, 320, 240));
    Probe::currentEntry(*designer)->retain();
    showBoard(*designer, director);

    Renderer* renderer = director->getRenderer();
    Figures figures;
    for (int drop = 0; drop < kDrops; ++drop)
    {
        // Each drop moves one part, so every save has new text to write.
        TolvPartSprite* moved = Probe::parts(*designer).at(drop % kParts);
        moved->setPositionX(moved->getPositionX() + 0.5f);

        Clock::time_point step = Clock::now();
        const std::string text = CircuitPartRecord::serialize(recordsOf(Probe::parts(*designer)));
        figures.json.push_back(msSince(step));
        if (text.empty())
            return 1;

        step = Clock::now();
        designer->storage().saveData(id);
        figures.save.push_back(msSince(step));

        step = Clock::now();
        designer->storage().setScreenShot();
        renderer->render();
        figures.snapshot.push_back(msSince(step));

        // The rasteriser's threads draw after the submission; timed apart,
        // so the read-back below waits only for the thumbnail's own drawing.
        step = Clock::now();
        glFinish();
        figures.raster.push_back(msSince(step));

        step = Clock::now();
        Probe::writeThumbnail(*designer);
        renderer->render();
        figures.thumbnail.push_back(msSince(step));

        figures.total.push_back(figures.save.back() + figures.snapshot.back() + figures.thumbnail.back());
        designerFrame(director, nullptr);
    }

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

    std::printf("%-44s %9s %9s\n", "one drop, 200 parts on the board", "median ms", "worst ms");
    const auto row = [](const char* name, const std::vector<double>& values) {
        std::printf("%-44s %9.2f %9.2f\n", name, median(values), worst(values));
    };
    row("circuit JSON", figures.json);
    row("saveData (JSON, store, flush)", figures.save);
    row("board snapshot: visit and submission", figures.snapshot);
    row("thumbnail: drawing, read-back, hand-over", figures.thumbnail);
    row("main thread, whole drop", figures.total);
    std::printf("for comparison, off the main thread or not part of the drop:\n");
    row("  rasteriser drawing the snapshot", figures.raster);
    const bool within = median(figures.total) < kBudgetMs;
    std::printf("app_save: the main thread's drop is %s the %.0f ms budget\n", within ? "within" : "OVER", kBudgetMs);

    std::printf("\n%-44s %9s %9s\n", "one whole frame, board shown, 200 parts", "median ms", "worst ms");
    row("designer (update, drawing, swap, raster)", designerFrames);
    row("plain-GL floor of the same picture", floorFrames);
    const double ratio = median(floorFrames) > 0 ? median(designerFrames) / median(floorFrames) : 0.0;
    std::printf("designer frame: %lld draw calls, %.2f million pixels shaded (the window has %.2f million)\n",
                static_cast<long long>(counts.drawCalls), counts.fragments / 1e6, kWidth * kHeight / 1e6);
    std::printf("floor frame: 3 draw calls, %.2f million pixels shaded\n", floor.countFragments() / 1e6);
    const bool nearFloor = ratio <= kFloorRatioLimit;
    std::printf("app_save: the designer's frame is %.2f x the floor, %s the %.1f x limit\n", ratio,
                nearFloor ? "within" : "OVER", kFloorRatioLimit);

    // The last thumbnails are still on their way to the disk.
    ThumbnailWriter::destroyInstance();
    Probe::currentEntry(*designer)->release();
    Probe::currentEntry(*designer) = nullptr;
    director->end();
    director->mainLoop();
    DefaultsStore::setFilePath("");
    if (!FileUtils::getInstance()->removeDirectory(writable))
        std::fprintf(stderr, "app_save: could not remove %s\n", scratch);
    return within && nearFloor ? 0 : 1;
}
