// How the designer starts and rests, as a user runs it: the real program is
// launched on the display (five starts of each kind, the median counts),
// reports by its own clock when its first frame was on the screen, and is
// then driven with the pointer through xdotool.
//
// - first start: a fresh home, so the help opens over the designer; after
//   the last start the help is closed and the designer rests with its menu
//   open and the saved-circuit list behind it;
// - stored circuit: a home whose last circuit (200 parts) opens at start,
//   as a returning user has it: the GL driver's shader cache is kept from
//   one start of the series to the next (the worst figure is the first,
//   with the cache still empty); after the last start the menu is closed
//   to its bar, so the board shows.
//
// Printed: launch to first frame, resident memory after the first frame and
// after the help closed, and the CPU the program uses at rest over 5 s (in
// cores: 1.0 is one core busy all the time).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "AppLaunch.h"
#include "Figures.h"
#include "support/StoredCircuits.h"

namespace {

constexpr int kStarts = 5;
constexpr int kParts = 200;
constexpr double kFirstFrameLimitMs = 1000.0;
constexpr double kRestingMemoryLimitMB = 160.0;
constexpr double kRestSeconds = 5.0;
// Waits of the driver, not measurements: long enough for a busy machine.
constexpr double kFirstFrameTimeoutSeconds = 60.0;
constexpr double kSettleSeconds = 2.0;

// The controls the driver presses, at their centres in window coordinates
// (origin top left; the window is the 1024 x 768 design area).
constexpr int kHelpCloseX = 1024 - 50, kHelpCloseY = 50;
constexpr int kSettingsIconX = 996, kSettingsIconY = 740;

// One stored circuit of 200 parts, the one open at start.
std::string storedCircuitPreferences()
{
    kiln::testing::StoredCircuits::Options circuits;
    circuits.circuits = 1;
    circuits.partsPerCircuit = kParts;
    return kiln::testing::StoredCircuits::preferences(circuits) + "<key>load</key><string>" +
           kiln::testing::StoredCircuits::circuitIds(1).front() + "</string>";
}

double restingCores(const AppLaunch& app)
{
    const double before = app.cpuSeconds();
    AppLaunch::settle(kRestSeconds);
    return (app.cpuSeconds() - before) / kRestSeconds;
}

struct Series
{
    std::vector<double> firstFrameMs;
    std::vector<double> residentMB;
    double afterHelpMB = 0;
    double restingCores = 0;
    bool complete = true;
};

// Five starts; the last one is driven on to its resting state: `drive`
// presses what leads there and says whether it could. A returning user's
// starts share one cache folder, as they share the user's home: only the
// first of them finds the driver's shader cache empty. A first start always
// does.
template <typename Drive>
Series startSeries(const std::string& preferences, bool returningUser, Drive drive)
{
    Series series;
    std::string cache;
    if (returningUser)
    {
        char pattern[] = "/tmp/tolvarun-start-cache-XXXXXX";
        if (mkdtemp(pattern))
            cache = pattern;
    }
    for (int start = 0; start < kStarts; ++start)
    {
        const std::string home = AppLaunch::makeHome(preferences, cache);
        AppLaunch app;
        const double ms = app.start(TOLVARUN_APP_PATH) ? app.waitFor("first frame", kFirstFrameTimeoutSeconds) : -1.0;
        if (ms < 0)
        {
            std::fprintf(stderr, "app_start: the program drew no first frame\n");
            series.complete = false;
            app.kill();
            break;
        }
        series.firstFrameMs.push_back(ms);
        series.residentMB.push_back(app.residentMB());
        if (start == kStarts - 1)
        {
            AppLaunch::settle(kSettleSeconds);
            if (drive(app))
            {
                AppLaunch::settle(kSettleSeconds);
                series.afterHelpMB = app.residentMB();
                series.restingCores = restingCores(app);
            }
            else
            {
                std::fprintf(stderr, "app_start: could not press in the window (is xdotool installed?)\n");
                series.complete = false;
            }
        }
        app.kill();
        AppLaunch::removeFolder(home);
    }
    AppLaunch::removeFolder(cache);
    return series;
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "app_start: no display (run under xvfb-run)\n");
        return 1;
    }
    const Series first =
        startSeries(std::string(), false, [](AppLaunch& app) { return app.click(kHelpCloseX, kHelpCloseY); });
    const Series stored = startSeries(storedCircuitPreferences(), true,
                                      [](AppLaunch& app) { return app.click(kSettingsIconX, kSettingsIconY); });

    std::printf("%-50s %10s %10s\n", "designer start, 5 starts each", "median", "worst");
    auto row = [](const char* name, const std::vector<double>& values, const char* unit) {
        std::printf("%-50s %7.0f %-2s %7.0f %-2s\n", name, median(values), unit, worst(values), unit);
    };
    row("launch to first frame, first start (help)", first.firstFrameMs, "ms");
    row("launch to first frame, stored circuit (returning)", stored.firstFrameMs, "ms");
    row("resident after first frame, first start", first.residentMB, "MB");
    row("resident after first frame, stored circuit", stored.residentMB, "MB");
    std::printf("%-50s %7.0f MB\n", "resident after the help closed (menu open)", first.afterHelpMB);
    std::printf("%-50s %7.0f MB\n", "resident with the board shown", stored.afterHelpMB);
    std::printf("%-50s %7.2f cores\n", "CPU at rest over 5 s, menu open", first.restingCores);
    std::printf("%-50s %7.2f cores\n", "CPU at rest over 5 s, board shown", stored.restingCores);

    const bool fast = first.complete && stored.complete && median(first.firstFrameMs) <= kFirstFrameLimitMs &&
                      median(stored.firstFrameMs) <= kFirstFrameLimitMs;
    const bool lean = first.afterHelpMB <= kRestingMemoryLimitMB;
    std::printf("app_start: first frame %s %.0f ms; resident with help closed %s %.0f MB\n",
                fast ? "within" : "OVER", kFirstFrameLimitMs, lean ? "within" : "OVER", kRestingMemoryLimitMB);
    return fast && lean ? 0 : 1;
}
