/*
 * Runs a program as a child process and measures it from outside. makeHome() changes this
 * process's environment, so it has to come before start(), whose child inherits it. start() ties
 * the child's standard output to a pipe; readOutput() gathers that text in _seen, where waitFor()
 * and hasReported() look for finished lines. Input goes through a shell command, closing through X
 * messages, and memory and processor time come from /proc. A _pid or _output of -1 means no child
 * or no pipe; kill() and closeWindow() restore that state.
 */
#include "AppLaunch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/linux/DefaultsStore.h"
#include "platform/linux/HostServices.h"
#include "support/PlistText.h"

namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, which is how the /proc readers below come to
// return 0 for a process that is gone.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's top-level windows: the ones whose _NET_WM_PID is the pid.
void findWindows(Display* display, Window window, Atom pidAtom, pid_t pid, std::vector<Window>* found)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &value) == Success &&
        value)
    {
        // Xlib hands out 32-bit property items as longs, 64 bits wide on 64-bit Linux, so the
        // value is read as an unsigned long.
        if (items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid)
            found->push_back(window);
        XFree(value);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    // The search covers the whole tree, because a window manager may have put the program's window
    // inside a frame of its own.
    for (unsigned int i = 0; i < count; ++i)
        findWindows(display, children[i], pidAtom, pid, found);
    if (children)
        XFree(children);
}

// What the window manager sends when the window's close button is pressed.
bool sendDeleteWindow(pid_t pid)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    std::vector<Window> windows;
    findWindows(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WM_PID", False), pid, &windows);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (Window window : windows)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the message goes to the client that created the window,
        // whatever events it selected.
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XFlush(display);
    XCloseDisplay(display);
    return !windows.empty();
}

} // namespace

std::string AppLaunch::makeHome(const std::string& preferences, const std::string& cache)
{
    // mkdtemp writes the name it chose over the six X's, so this must be a writable array.
    char pattern[] = "/tmp/tolvarun-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return std::string();
    const std::filesystem::path root(pattern);
    std::error_code ignored;
    for (const auto& dir : {root / ".local/share", root / ".config/tolvarun", root / ".cache", root / "runtime"})
        std::filesystem::create_directories(dir, ignored);
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all, ignored);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.empty() ? (root / ".cache").c_str() : cache.c_str(), 1);
    // No session bus: the program must not reach the caller's keyring, read
    // its items or show its prompts, nor have the bus start a keyring that
    // writes below the real home. Its credential store then keeps to memory,
    // as it does wherever no bus is found.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    kiln::DefaultsStore::setFilePath("");
    if (!preferences.empty())
        kiln::testing::writePlistFile(kiln::DefaultsStore::getFilePath(), preferences);
    return root.string();
}

std::string AppLaunch::writablePath()
{
    return kiln::HostServices::getWritableDirectory();
}

void AppLaunch::removeFolder(const std::string& path)
{
    std::error_code ignored;
    // makeHome() answers a failure with an empty path, which may be passed on to here and removes
    // nothing.
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

AppLaunch::~AppLaunch()
{
    kill();
}

// Takes over _pid and _output, so a program started earlier has to be ended first. True means only
// that the fork worked: a program that cannot be run shows later, as a closed pipe and a negative
// waitFor().
bool AppLaunch::start(const std::string& program)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        setenv("TOLVARUN_REPORT_START", "1", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl failed, since a successful one does not return. _exit then skips
        // the exit handlers and stdio buffers copied from the parent.
        std::fprintf(stderr, "bench: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    // As long as the parent held a write end too, the read end would never report end of file.
    close(pipeEnds[1]);
    if (pid < 0)
    {
        close(pipeEnds[0]);
        return false;
    }
    _pid = pid;
    _output = pipeEnds[0];
    _seen.clear();
    return true;
}

void AppLaunch::readOutput(int ms)
{
    // Everything written so far, so a line is found however much came before it.
    for (int wait = ms; _output >= 0; wait = 0)
    {
        pollfd ready = {_output, POLLIN, 0};
        if (poll(&ready, 1, wait) <= 0)
            return;
        char buffer[4096];
        const ssize_t got = read(_output, buffer, sizeof buffer);
        // End of file or a read error closes the pipe, and the -1 ends waitFor()'s loop as well.
        if (got <= 0)
        {
            close(_output);
            _output = -1;
            return;
        }
        _seen.append(buffer, static_cast<size_t>(got));
    }
}

bool AppLaunch::hasReported(const char* what)
{
    readOutput(0);
    const size_t at = _seen.find(what);
    // Without the newline the line may be only half read, with its number cut short.
    return at != std::string::npos && _seen.find('\n', at) != std::string::npos;
}

// Text stays in _seen, so a line read earlier is found at once, and the first match counts if
// there are several. The text asked for must run right up to the number: with "board", the line
// "board 412.5 ms after launch" gives 412.5, as atof skips the blank and stops at the unit.
double AppLaunch::waitFor(const char* what, double timeoutSeconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
    while (Clock::now() < deadline && _output >= 0)
    {
        const size_t at = _seen.find(what);
        if (at != std::string::npos && _seen.find('\n', at) != std::string::npos)
            return std::atof(_seen.c_str() + at + std::strlen(what));
        readOutput(200);
    }
    return -1.0;
}

void AppLaunch::kill()
{
    // Signalling pid -1 would reach every process this user may signal, so this test must stay
    // ahead of the call.
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGTERM);
    int status = 0;
    waitpid(_pid, &status, 0);
    if (_output >= 0)
        close(_output);
    _output = -1;
    _pid = -1;
}

double AppLaunch::closeWindow(double timeoutSeconds)
{
    if (_pid <= 0)
        return -1.0;
    const Clock::time_point asked = Clock::now();
    if (!sendDeleteWindow(_pid))
    {
        std::fprintf(stderr, "bench: found no window of process %d to close\n", static_cast<int>(_pid));
        kill();
        return -1.0;
    }
    const Clock::time_point deadline = asked + std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
    while (Clock::now() < deadline)
    {
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) == _pid)
        {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
            if (_output >= 0)
                close(_output);
            _output = -1;
            // waitpid has already collected the child, so its number may be given to another
            // process, which a later kill() would then hit.
            _pid = -1;
            return ms;
        }
        // Keeps the program from blocking on a full output pipe.
        readOutput(5);
    }
    kill();
    return -1.0;
}

bool AppLaunch::xdotool(const std::string& commands)
{
    // The search waits until a matching window exists, and %1 in the commands stands for the first
    // one found.
    const std::string command = "xdotool search --sync --onlyvisible --pid " + std::to_string(_pid) +
                                " --name TOLVARUN " + commands + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool AppLaunch::click(int x, int y)
{
    return xdotool("mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y) +
                   " mousedown 1 sleep 0.2 mouseup 1");
}

// From 600 to 200, the first move ends at 560; 0.03 s later the pointer jumps the remaining 360
// pixels and the button is released.
bool AppLaunch::flick(int fromX, int toX, int y)
{
    // A short first move starts the drag; the long last one is the speed
    // the strip glides on with.
    const int startX = fromX + (toX > fromX ? 40 : -40);
    const std::string row = " " + std::to_string(y);
    return xdotool("mousemove --window %1 " + std::to_string(fromX) + row + " mousedown 1 mousemove --window %1 " +
                   std::to_string(startX) + row + " sleep 0.03 mousemove --window %1 " + std::to_string(toX) + row +
                   " mouseup 1");
}

double AppLaunch::residentMB() const
{
    const std::string status = readFile("/proc/" + std::to_string(_pid) + "/status");
    const size_t at = status.find("VmRSS:");
    // The figure follows the six characters of the label and is in kB: 204800 kB gives 200.0.
    return at == std::string::npos ? 0.0 : std::atof(status.c_str() + at + 6) / 1024.0;
}

double AppLaunch::cpuSeconds() const
{
    const std::string stat = readFile("/proc/" + std::to_string(_pid) + "/stat");
    // The program's name stands in parentheses and may itself hold blanks or parentheses, so the
    // last one is looked for; field 3 begins two characters after it.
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
    // The kernel counts in clock ticks: at 100 a second, 250 user and 50 system ticks make 3.0 s.
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

void AppLaunch::settle(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
}
