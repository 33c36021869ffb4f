/*
 * Imitates drops of parts on an open circuit and times the steps of each one. measure() moves a
 * part, then runs the save, the board snapshot and the thumbnail in that order, with a glFinish()
 * after the snapshot so that its drawing is not charged to the thumbnail. Each step adds one value
 * to its own series in Figures; report() prints the median and the worst of every series and
 * judges the total.
 */
#include "DropTiming.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/Director.h"
#include "renderer/Renderer.h"
#include "support/TolvarunSceneProbe.h"

#include "Figures.h"
#include "CircuitPartRecord.h"
#include "DesignerInProcess.h"
#include "TolvarunScene.h"

using Probe = TolvarunSceneProbe;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<CircuitPartRecord> recordsOf(const kiln::Vector<TolvPartSprite*>& parts)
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

DropTiming::Figures DropTiming::measure(DesignerInProcess& designerInProcess, int drops)
{
    TolvarunScene& designer = designerInProcess.designer();
    kiln::Renderer* renderer = designerInProcess.director()->getRenderer();
    const std::string id = Probe::currentId(designer);
    Figures figures;
    const auto& parts = Probe::parts(designer);
    // The parts are a live reference and are taken in turn: with three parts, drop 3 moves part 0
    // again. With no parts the figures stay empty.
    for (int drop = 0; drop < drops && !parts.empty(); ++drop)
    {
        TolvPartSprite* moved = parts.at(drop % parts.size());
        moved->setPositionX(moved->getPositionX() + 0.5f);

        Clock::time_point step = Clock::now();
        const std::string text = CircuitPartRecord::serialize(recordsOf(parts));
        figures.json.push_back(msSince(step));

        step = Clock::now();
        designer.storage().saveData(id);
        figures.save.push_back(msSince(step));

        step = Clock::now();
        designer.storage().setScreenShot();
        renderer->render();
        figures.snapshot.push_back(msSince(step));

        // The rasteriser's threads draw after the submission; timed apart,
        // so the read-back below waits only for the thumbnail's own drawing.
        step = Clock::now();
        glFinish();
        figures.raster.push_back(msSince(step));

        step = Clock::now();
        Probe::writeThumbnail(designer);
        renderer->render();
        figures.thumbnail.push_back(msSince(step));

        // The JSON and raster series stay out of the sum: the save already counts the JSON, and
        // the rasteriser's work is not the main thread's.
        figures.total.push_back(figures.save.back() + figures.snapshot.back() + figures.thumbnail.back());
        designerInProcess.frame();
        // Lets this frame's drawing finish, or the next drop would be timed while it was still
        // running.
        glFinish();
    }
    return figures;
}

bool DropTiming::report(const char* benchmark, const char* title, const Figures& figures)
{
    std::printf("%-44s %9s %9s\n", title, "median ms", "worst ms");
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
    // An empty series has a median of 0, which would pass as within the budget, so it is ruled out
    // first.
    const bool within = !figures.total.empty() && median(figures.total) < kBudgetMs;
    std::printf("%s: the main thread's drop is %s the %.0f ms budget\n", benchmark, within ? "within" : "OVER",
                kBudgetMs);
    return within;
}
