#pragma once

#include <sys/types.h>

#include <string>

// The real designer program launched as a user starts it, on the display of
// the benchmark, in a scratch home, reporting its own figures on standard
// output (TOLVARUN_REPORT_START): "<what> <ms> ms after launch, <MB> MB
// resident" once the frame that shows it is on the screen. Driven with the
// pointer through xdotool.
class AppLaunch
{
public:
    // A scratch home with the folders the program expects, which HOME and
    // the XDG folders of this process (and so of the programs it launches)
    // then point at, with no session bus, so that no keyring is reached;
    // the preferences file gets the given dictionary body
    // (none for a first start). A cache folder, when given, stands in for
    // the home's own: the GL driver keeps its compiled shaders there from
    // one start to the next. Empty when no folder could be made.
    static std::string makeHome(const std::string& preferences, const std::string& cache = std::string());
    // The writable folder of the home made last (thumbnails go below it).
    static std::string writablePath();
    static void removeFolder(const std::string& path);
    // Waits, for the program to get on with what it was asked.
    static void settle(double seconds);

    AppLaunch() = default;
    ~AppLaunch();
    AppLaunch(const AppLaunch&) = delete;
    AppLaunch& operator=(const AppLaunch&) = delete;

    // Starts the program; false when it could not be started.
    bool start(const std::string& program);
    pid_t pid() const { return _pid; }
    bool running() const { return _pid > 0; }

    // Reads the program's output until the line that starts with `what`
    // and returns its milliseconds after launch; negative when none came
    // within the timeout.
    double waitFor(const char* what, double timeoutSeconds);
    // Whether the line has come, without waiting.
    bool hasReported(const char* what);

    // Ends the program at once (as the benchmark is done with it).
    void kill();
    // Asks the window to close, as its close button does, and waits for the
    // process to end; the milliseconds it took, negative when it did not end
    // within the timeout (it is then killed).
    double closeWindow(double timeoutSeconds);

    // A click or a horizontal flick in the program's window, in window
    // coordinates (origin top left); false when xdotool failed.
    bool click(int x, int y);
    bool flick(int fromX, int toX, int y);

    double residentMB() const;
    // User and system time of every thread of the process, in seconds.
    double cpuSeconds() const;

private:
    // Reads what the program has written, waiting up to `ms`.
    void readOutput(int ms);
    bool xdotool(const std::string& commands);

    pid_t _pid = -1;
    int _output = -1;
    std::string _seen;
};

