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
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <poll.h>
#include <vector>

#include "platform/linux/DefaultsStore.h"
#include "support/PlistText.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStarts = 5;
constexpr int kParts = 200;
constexpr double kFirstFrameLimitMs = 1000.0;
constexpr double kRestingMemoryLimitMB = 160.0;
constexpr double kRestSeconds = 5.0;
// Waits of the driver, not measurements: long enough for a busy machine.
constexpr double kFirstFrameTimeoutSeconds = 60.0;
constexpr double kSettleSeconds = 2.0;

const char* const kCircuitId = "20261215180000";

// The controls the driver presses, at their centres in window coordinates
// (origin top left; the window is the 1024 x 768 design area).
constexpr int kHelpCloseX = 1024 - 50, kHelpCloseY = 50;
constexpr int kSettingsIconX = 996, kSettingsIconY = 740;

struct Launch
{
    pid_t pid = -1;
    int output = -1;
};

struct StartFigures
{
    double firstFrameMs = 0;
    double residentMB = 0;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double residentMB(pid_t pid)
{
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0.0 : std::atof(status.c_str() + at + 6) / 1024.0;
}

// User and system time of every thread of the process, in seconds.
double cpuSeconds(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Fields 3 to 13 come first; user and system time are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
            user = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 15)
            system = std::strtoull(field.c_str(), nullptr, 10);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// A scratch home with the folders the program expects; the preferences
// file gets the given dictionary body (none for a first start). A cache
// folder, when given, stands in for the home's own: the GL driver keeps its
// compiled shaders there from one start to the next.
std::string makeHome(const std::string& preferences, const std::string& cache = std::string())
{
    char pattern[] = "/tmp/tolvarun-start-XXXXXX";
    if (!mkdtemp(pattern))
        return std::string();
    const std::filesystem::path root(pattern);
    std::error_code ignored;
    for (const auto& dir : {root / ".local/share", root / ".config/tolvarun", root / ".cache"})
        std::filesystem::create_directories(dir, ignored);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.empty() ? (root / ".cache").c_str() : cache.c_str(), 1);
    kiln::DefaultsStore::setFilePath("");
    if (!preferences.empty())
        kiln::testing::writePlistFile(kiln::DefaultsStore::getFilePath(), preferences);
    return root.string();
}

std::string storedCircuitPreferences()
{
    std::string parts = "[";
    for (int i = 0; i < kParts; ++i)
    {
        if (i)
            parts += ",";
        const int x = 560 + (i % 20) * 46;
        const int y = 420 + (i / 20) * 70;
        parts += "{\"rot\":" + std::to_string((i * 90) % 360) + ",\"type\":" + std::to_string(i % 8) +
                 ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
    }
    parts += "]";
    return std::string("<key>open</key><true/><key>Help</key><integer>1</integer>") +
           "<key>savelist</key><string>[{\"id\":\"" + kCircuitId +
           "\",\"name\":\"bench\"}]</string>" + "<key>load</key><string>" + kCircuitId +
           "</string>" + "<key>" + kCircuitId + "</key><string>" + parts + "</string>";
}

Launch launch()
{
    int pipeEnds[2];
    Launch started;
    if (pipe(pipeEnds) != 0)
        return started;
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        setenv("TOLVARUN_REPORT_START", "1", 1);
        execl(TOLVARUN_APP_PATH, TOLVARUN_APP_PATH, static_cast<char*>(nullptr));
        std::fprintf(stderr, "app_start: cannot run %s: %s\n", TOLVARUN_APP_PATH, std::strerror(errno));
        _exit(127);
    }
    close(pipeEnds[1]);
    if (pid < 0)
    {
        close(pipeEnds[0]);
        return started;
    }
    started.pid = pid;
    started.output = pipeEnds[0];
    return started;
}

// Reads the program's output until its first-frame line; that line says
// "first frame <ms> ms after launch". Negative when none came in time.
double waitForFirstFrame(const Launch& app)
{
    std::string seen;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int>(kFirstFrameTimeoutSeconds * 1000));
    while (Clock::now() < deadline)
    {
        pollfd wait = {app.output, POLLIN, 0};
        if (poll(&wait, 1, 200) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = read(app.output, buffer, sizeof buffer);
        if (got <= 0)
            return -1.0;
        seen.append(buffer, static_cast<size_t>(got));
        const size_t at = seen.find("first frame ");
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos)
            return std::atof(seen.c_str() + at + 12);
    }
    return -1.0;
}

void stop(Launch& app)
{
    if (app.pid <= 0)
        return;
    kill(app.pid, SIGTERM);
    int status = 0;
    waitpid(app.pid, &status, 0);
    close(app.output);
    app.pid = -1;
}

void settle(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
}

// A click in the program's window, by window coordinates.
bool click(pid_t pid, int x, int y)
{
    const std::string command = "xdotool search --sync --onlyvisible --pid " + std::to_string(pid) +
                                " --name TOLVARUN mousemove --window %1 " + std::to_string(x) + " " +
                                std::to_string(y) + " mousedown 1 sleep 0.2 mouseup 1 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

double restingCores(pid_t pid)
{
    const double before = cpuSeconds(pid);
    settle(kRestSeconds);
    return (cpuSeconds(pid) - before) / kRestSeconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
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
        const std::string home = makeHome(preferences, cache);
        Launch app = launch();
        const double ms = app.pid > 0 ? waitForFirstFrame(app) : -1.0;
        if (ms < 0)
        {
            std::fprintf(stderr, "app_start: the program drew no first frame\n");
            series.complete = false;
            stop(app);
            break;
        }
        series.firstFrameMs.push_back(ms);
        series.residentMB.push_back(residentMB(app.pid));
        if (start == kStarts - 1)
        {
            settle(kSettleSeconds);
            if (drive(app.pid))
            {
                settle(kSettleSeconds);
                series.afterHelpMB = residentMB(app.pid);
                series.restingCores = restingCores(app.pid);
            }
            else
            {
                std::fprintf(stderr, "app_start: could not press in the window (is xdotool installed?)\n");
                series.complete = false;
            }
        }
        stop(app);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    if (!cache.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(cache, ignored);
    }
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
        startSeries(std::string(), false, [](pid_t pid) { return click(pid, kHelpCloseX, kHelpCloseY); });
    const Series stored = startSeries(storedCircuitPreferences(), true,
                                      [](pid_t pid) { return click(pid, kSettingsIconX, kSettingsIconY); });

    std::printf("%-50s %10s %10s\n", "designer start, 5 starts each", "median", "worst");
    auto row = [](const char* name, const std::vector<double>& values, const char* unit) {
        const double worst = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
        std::printf("%-50s %7.0f %-2s %7.0f %-2s\n", name, median(values), unit, worst, unit);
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
