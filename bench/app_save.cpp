// The main thread's cost of one drop on a full board: the circuit's JSON and
// the store's flush (saveData), the board snapshot (setScreenShot and the
// submission of its drawing) and the thumbnail made from it (its drawing, the
// pixel read-back and the hand-over to the thumbnail writer, whose thread
// encodes the PNG and writes the file off the frame). The designer draws at
// 60 frames a second; a drop must not cost the main thread more than two
// frames, 33 ms. Under the software renderer the snapshot's drawing runs on
// the rasteriser's own threads, as a GPU's would; it is shown apart, beside
// one whole frame for scale.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "2d/Scene.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "platform/FileUtils.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"

#include <GL/gl.h>
#include "support/TolvarunSceneProbe.h"

#include "CircuitPartRecord.h"
#include "ThumbnailWriter.h"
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
constexpr double kBudgetMs = 33.0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures
{
    std::vector<double> json, save, snapshot, raster, thumbnail, total, frame;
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
    for (int frame = 0; frame < 5; ++frame)
        director->mainLoop();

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

        step = Clock::now();
        director->mainLoop();
        glFinish();
        figures.frame.push_back(msSince(step));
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
    row("  one whole frame of the designer", figures.frame);
    const bool within = median(figures.total) < kBudgetMs;
    std::printf("app_save: the main thread's drop is %s the %.0f ms budget\n", within ? "within" : "OVER", kBudgetMs);

    // The last thumbnails are still on their way to the disk.
    ThumbnailWriter::destroyInstance();
    Probe::currentEntry(*designer)->release();
    Probe::currentEntry(*designer) = nullptr;
    director->end();
    director->mainLoop();
    DefaultsStore::setFilePath("");
    if (!FileUtils::getInstance()->removeDirectory(writable))
        std::fprintf(stderr, "app_save: could not remove %s\n", scratch);
    return within ? 0 : 1;
}
