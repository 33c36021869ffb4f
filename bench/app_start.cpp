// How the designer starts and rests, as a user runs it: the real program is
// launched on the display (five starts of each kind, the median counts),
// reports by its own clock when its first frame was on the screen, and is
// then driven with the pointer through xdotool.
//
// - first start: a fresh home, so the help opens over the designer; after
//   the last start the program rests with the help shown, then the help is
//   closed and it rests with its menu open (the saved-circuit list behind
//   it), then a tap on the settings icon lowers the menu to its bar and it
//   rests with the list shown;
// - stored circuit: a home whose last circuit (200 parts) opens at start,
//   as a returning user has it: the GL driver's shader cache is kept from
//   one start of the series to the next (the worst figure is the first,
//   with the cache still empty); after the last start the menu is closed
//   to its bar, so the board shows, and the program rests.
//
// Printed: launch to first frame, resident memory after the first frame and
// after the help closed, and the CPU the program uses at rest over 5 s in
// each of those four states (in cores: 1.0 is one core busy all the time).
// A launch or a press that fails is reported as such, and the figures it
// would have given are not printed.
#include <cstdio>
#include <cstdlib>
#include <functional>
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
constexpr double kRestingCoresLimit = 0.05;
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

// A state the last start is driven to: what leads there (nothing for the
// state it starts in), and what it costs at rest there.
struct Rest
{
    const char* shown;
    std::function<bool(AppLaunch&)> press;
    double cores = -1;
    double residentMB = -1;
};

struct Series
{
    std::vector<double> firstFrameMs;
    std::vector<double> residentMB;
    std::vector<Rest> rests;
    // Empty, or what went wrong: the series' figures are not given.
    std::string failure;
};

// Five starts; the last one is driven through its resting states in turn.
// A returning user's starts share one cache folder, as they share the
// user's home: only the first of them finds the driver's shader cache
// empty. A first start always does.
Series startSeries(const std::string& preferences, bool returningUser, std::vector<Rest> rests)
{
    Series series;
    std::string cache;
    if (returningUser)
    {
        char pattern[] = "/tmp/tolvarun-start-cache-XXXXXX";
        if (mkdtemp(pattern))
            cache = pattern;
    }
    for (int start = 0; start < kStarts && series.failure.empty(); ++start)
    {
        const std::string home = AppLaunch::makeHome(preferences, cache);
        AppLaunch app;
        const bool launched = app.start(TOLVARUN_APP_PATH);
        const double ms = launched ? app.waitFor("first frame", kFirstFrameTimeoutSeconds) : -1.0;
        if (!launched)
            series.failure = "the program could not be started";
        else if (ms < 0)
            series.failure = "launch " + std::to_string(start + 1) + " drew no first frame (see its lines above)";
        if (series.failure.empty())
        {
            series.firstFrameMs.push_back(ms);
            series.residentMB.push_back(app.residentMB());
        }
        if (series.failure.empty() && start == kStarts - 1)
        {
            AppLaunch::settle(kSettleSeconds);
            for (Rest& rest : rests)
            {
                if (rest.press && !rest.press(app))
                {
                    series.failure = std::string("could not press in the window to show ") + rest.shown +
                                     " (is xdotool installed?)";
                    break;
                }
                AppLaunch::settle(kSettleSeconds);
                rest.residentMB = app.residentMB();
                rest.cores = restingCores(app);
            }
        }
        app.kill();
        AppLaunch::removeFolder(home);
    }
    AppLaunch::removeFolder(cache);
    series.rests = rests;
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
    const auto settingsIcon = [](AppLaunch& app) { return app.click(kSettingsIconX, kSettingsIconY); };
    const Series first = startSeries(std::string(), false,
                                     {Rest{"the help", nullptr},
                                      Rest{"the menu", [](AppLaunch& app) { return app.click(kHelpCloseX, kHelpCloseY); }},
                                      Rest{"the list", settingsIcon}});
    const Series stored = startSeries(storedCircuitPreferences(), true, {Rest{"the board", settingsIcon}});

    bool within = true;
    std::printf("%-50s %10s %10s\n", "designer start, 5 starts each", "median", "worst");
    for (const Series* series : {&first, &stored})
    {
        if (!series->failure.empty())
        {
            std::printf("app_start: %s series FAILED: %s\n", series == &first ? "first-start" : "stored-circuit",
                        series->failure.c_str());
            within = false;
        }
    }
    auto row = [](const char* name, const Series& series, const std::vector<double>& values, const char* unit) {
        if (series.failure.empty())
            std::printf("%-50s %7.0f %-2s %7.0f %-2s\n", name, median(values), unit, worst(values), unit);
    };
    row("launch to first frame, first start (help)", first, first.firstFrameMs, "ms");
    row("launch to first frame, stored circuit (returning)", stored, stored.firstFrameMs, "ms");
    row("resident after first frame, first start", first, first.residentMB, "MB");
    row("resident after first frame, stored circuit", stored, stored.residentMB, "MB");
    double afterHelpMB = -1;
    for (const Series* series : {&first, &stored})
    {
        if (!series->failure.empty())
            continue;
        for (const Rest& rest : series->rests)
        {
            const bool lean = rest.cores <= kRestingCoresLimit;
            within = within && lean;
            std::printf("%-50s %7.0f MB\n", (std::string("resident at rest, ") + rest.shown + " shown").c_str(),
                        rest.residentMB);
            std::printf("%-50s %7.3f cores  %s %.2f\n",
                        (std::string("CPU at rest over 5 s, ") + rest.shown + " shown").c_str(), rest.cores,
                        lean ? "within" : "OVER", kRestingCoresLimit);
            if (std::string(rest.shown) == "the menu")
                afterHelpMB = rest.residentMB;
        }
    }
    if (first.failure.empty() && stored.failure.empty())
    {
        const bool fast =
            median(first.firstFrameMs) <= kFirstFrameLimitMs && median(stored.firstFrameMs) <= kFirstFrameLimitMs;
        const bool lean = afterHelpMB <= kRestingMemoryLimitMB;
        within = within && fast && lean;
        std::printf("app_start: first frame %s %.0f ms; resident with help closed %s %.0f MB\n",
                    fast ? "within" : "OVER", kFirstFrameLimitMs, lean ? "within" : "OVER", kRestingMemoryLimitMB);
    }
    return within ? 0 : 1;
}
