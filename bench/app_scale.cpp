// The designer with a long history: 2,000 stored circuits of 50 parts, each
// with its thumbnail, against the same run with 3 circuits.
//
// The real program is launched on the display in a home holding the
// circuits (three starts of each kind, sharing the home and so the GL
// driver's shader cache, as a returning user's starts do; the median
// counts). It starts on the saved-circuit list under the fully open side
// menu and reports by its own clock when its first frame was on the screen.
// A second later the menu's settings icon is tapped, which lifts the menu
// off the list; timed from the tap to the frame on which the list first
// shows a picture on every entry in view (as the program reports it).
// After the last start the list is flicked with the pointer to its far end,
// where the resident memory is read; every start ends with the window's
// close button (the window manager's close request), timed until the
// process has gone.
//
// Then the drop: the designer runs in this process on the 2,000 circuits
// with the first one open, and the main thread's time of a drop on its
// board is measured as bench/app_save measures it (DropTiming).
//
// Targets: first frame and list open after the tap at most 1.2 times the
// 3-circuit figures, at most 300 MB resident at the far end, a drop's median within
// 33 ms, closing within 1 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "AppLaunch.h"
#include "DesignerInProcess.h"
#include "DropTiming.h"
#include "Figures.h"
#include "support/StoredCircuits.h"

#include "SpriteType.h"

using kiln::testing::StoredCircuits;

namespace {

constexpr int kManyCircuits = 2000;
constexpr int kFewCircuits = 3;
constexpr int kParts = 50;
constexpr int kStarts = 3;
constexpr int kDrops = 30;
constexpr double kStartRatioLimit = 1.2;
constexpr double kListRatioLimit = 1.2;
constexpr double kFarEndLimitMB = 300.0;
constexpr double kCloseLimitMs = 1000.0;

// Waits of the driver, not measurements: long enough for a busy machine
// (and for the tree before this work, which took minutes).
constexpr double kStartTimeoutSeconds = 300.0;
constexpr double kFlickingTimeoutSeconds = 300.0;
constexpr double kCloseTimeoutSeconds = 60.0;
constexpr double kSettleSeconds = 2.0;
// From the first frame to the tap, as a user looks before tapping.
constexpr double kLookSeconds = 1.0;
// Between flicks: long enough for the program to take the flick in.
constexpr double kFlickPauseSeconds = 0.25;

// Window coordinates (origin top left) of the settings icon, of the list's
// entries' row and of the flick's ends on it.
constexpr int kSettingsIconX = 996, kSettingsIconY = 740;
constexpr int kListRowY = 384;
constexpr int kFlickFromX = 950;
constexpr int kFlickToX = 50;

struct Series
{
    std::vector<double> firstFrameMs;
    std::vector<double> listAfterTapMs;
    std::vector<double> closeMs;
    double farEndMB = 0;
    bool complete = true;
};

StoredCircuits::Options circuitsOf(int count)
{
    StoredCircuits::Options options;
    options.circuits = count;
    options.partsPerCircuit = kParts;
    options.resourceDirectory = KILN_SOURCE_DIR;
    options.partImages.assign(std::begin(g_sParts), std::end(g_sParts));
    return options;
}

// Flicks the list on until the program says it has reached its far end.
bool flickToFarEnd(AppLaunch& app)
{
    for (double waited = 0; waited < kFlickingTimeoutSeconds; waited += kFlickPauseSeconds)
    {
        if (app.hasReported("list at far end"))
            return true;
        if (!app.flick(kFlickFromX, kFlickToX, kListRowY))
            return false;
        AppLaunch::settle(kFlickPauseSeconds);
    }
    return app.hasReported("list at far end");
}

bool fail(Series* series, const char* what)
{
    std::fprintf(stderr, "app_scale: %s\n", what);
    series->complete = false;
    return false;
}

bool runStart(Series* series, bool last)
{
    AppLaunch app;
    if (!app.start(TOLVARUN_APP_PATH))
        return fail(series, "the program could not be started");
    const double firstFrame = app.waitFor("first frame", kStartTimeoutSeconds);
    if (firstFrame < 0)
        return fail(series, "the program drew no first frame");
    series->firstFrameMs.push_back(firstFrame);
    AppLaunch::settle(kLookSeconds);
    if (!app.click(kSettingsIconX, kSettingsIconY))
        return fail(series, "could not press in the window (is xdotool installed?)");
    const auto tapped = std::chrono::steady_clock::now();
    if (app.waitFor("list shown", kStartTimeoutSeconds) < 0)
        return fail(series, "the program showed no list");
    series->listAfterTapMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tapped).count());
    if (last)
    {
        if (!flickToFarEnd(app))
            return fail(series, "the list could not be flicked to its far end (is xdotool installed?)");
        AppLaunch::settle(kSettleSeconds);
        series->farEndMB = app.residentMB();
    }
    const double closeMs = app.closeWindow(kCloseTimeoutSeconds);
    if (closeMs < 0)
        return fail(series, "the window did not close");
    series->closeMs.push_back(closeMs);
    return true;
}

Series startSeries(int circuits)
{
    Series series;
    const StoredCircuits::Options options = circuitsOf(circuits);
    const std::string home = AppLaunch::makeHome(StoredCircuits::preferences(options));
    if (home.empty() || !StoredCircuits::writeThumbnails(AppLaunch::writablePath(), options))
    {
        fail(&series, "cannot write the stored circuits");
        AppLaunch::removeFolder(home);
        return series;
    }
    for (int start = 0; start < kStarts && runStart(&series, start == kStarts - 1); ++start)
    {
    }
    AppLaunch::removeFolder(home);
    return series;
}

// The drop on the first of the many circuits, opened at start.
DropTiming::Figures measureDrops(bool* complete)
{
    const StoredCircuits::Options options = circuitsOf(kManyCircuits);
    DesignerInProcess designer;
    const std::string folder = designer.makeFolder(StoredCircuits::preferences(options) + "<key>load</key><string>" +
                                                   StoredCircuits::circuitIds(1).front() + "</string>");
    *complete = !folder.empty() && StoredCircuits::writeThumbnails(folder, options) && designer.start("kiln scale benchmark");
    if (!*complete)
        return DropTiming::Figures();
    designer.showBoard();
    return DropTiming::measure(designer, kDrops);
}

void printRow(const char* name, double few, double many, const char* unit, const char* target)
{
    std::printf("%-44s %8.0f %-2s %8.0f %-2s %6.2f   %s\n", name, few, unit, many, unit, few > 0 ? many / few : 0.0,
                target);
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "app_scale: no display (run under xvfb-run)\n");
        return 1;
    }
    const Series few = startSeries(kFewCircuits);
    const Series many = startSeries(kManyCircuits);
    // A home of its own for what the designer keeps beside its folder (the
    // GL driver's shader cache).
    const std::string home = AppLaunch::makeHome(std::string());
    bool dropsComplete = false;
    const DropTiming::Figures drops = measureDrops(&dropsComplete);
    AppLaunch::removeFolder(home);

    const bool complete = few.complete && many.complete;
    // A series a launch or a press broke off gives no figures.
    if (!few.complete)
        std::printf("app_scale: the %d-circuit series FAILED (see the lines above)\n", kFewCircuits);
    if (!many.complete)
        std::printf("app_scale: the %d-circuit series FAILED (see the lines above)\n", kManyCircuits);
    if (complete)
    {
        std::printf("%-44s %11s %11s %6s   %s\n", "designer with stored circuits, median of 3", "3 circuits",
                    "2000", "ratio", "target");
        printRow("launch to first frame", median(few.firstFrameMs), median(many.firstFrameMs), "ms", "ratio <= 1.2");
        printRow("tap to list shown (pictures in view)", median(few.listAfterTapMs), median(many.listAfterTapMs), "ms",
                 "ratio <= 1.2");
        printRow("resident at the list's far end", few.farEndMB, many.farEndMB, "MB", "<= 300 MB");
        printRow("closing the window, worst of 3", worst(few.closeMs), worst(many.closeMs), "ms", "<= 1000 ms");
    }
    std::printf("\n");
    const bool dropWithin =
        DropTiming::report("app_scale", "one drop, 2000 circuits of 50 parts stored", drops) && dropsComplete;

    const bool start = complete && median(many.firstFrameMs) <= kStartRatioLimit * median(few.firstFrameMs);
    const bool list = complete && median(many.listAfterTapMs) <= kListRatioLimit * median(few.listAfterTapMs);
    const bool lean = complete && many.farEndMB <= kFarEndLimitMB;
    const bool closes = complete && worst(many.closeMs) <= kCloseLimitMs && worst(few.closeMs) <= kCloseLimitMs;
    const auto verdict = [](bool within) { return within ? "within" : "OVER"; };
    std::printf("app_scale: first frame %s, list shown %s, memory %s, close %s, drop %s\n", verdict(start),
                verdict(list), verdict(lean), verdict(closes), verdict(dropWithin));
    return start && list && lean && closes && dropWithin ? 0 : 1;
}
