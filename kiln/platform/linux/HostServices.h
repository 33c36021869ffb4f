#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiln {

// What the desktop gives the platform layer on Linux: the resource, writable,
// cache and configuration directories, the user's language, the build's
// version, the browser, alerts and the screen's metrics. The engine reaches
// these only through its own interfaces (Application, FileUtils, Device,
// UserDefault, MessageBox).
class HostServices
{
public:
    // Environment variable that moves the resource directory (a directory path).
    static constexpr const char* kResourceDirectoryVariable = "KILN_RESOURCE_DIR";
    // Folder name of the application's own files below the XDG base directories.
    static constexpr const char* kApplicationFolder = "tolvarun";

    // Hands the memory freed inside the process back to the system, so that
    // large buffers let go of (a closed view's textures) leave the resident
    // size; the allocator keeps it otherwise.
    static void returnFreedMemory();

    // Directory holding the running executable, ending in "/"; empty when
    // the kernel does not tell.
    static std::string getExecutableDirectory();

    // Where relative resource names live, ending in "/": the directory given
    // to setResourceDirectory, else the one named by KILN_RESOURCE_DIR, else
    // "Resources/" next to the executable.
    static std::string getResourceDirectory();
    // An empty directory goes back to the environment or the default.
    static void setResourceDirectory(const std::string& directory);

    // $XDG_DATA_HOME/tolvarun/ (default ~/.local/share/tolvarun/), created
    // when missing, ending in "/". Stands for the user's Documents folder.
    static std::string getWritableDirectory();
    // $XDG_CACHE_HOME (default ~/.cache), without a trailing "/".
    static std::string getCachesDirectory();
    // $XDG_CONFIG_HOME/tolvarun/ (default ~/.config/tolvarun/), ending in "/";
    // not created here.
    static std::string getConfigDirectory();

    // Replaces the file at `path` with `bytes` all or nothing: the bytes go to
    // a temporary file beside it, reach the disk, and only then take the
    // file's name. A crash or a full disk on the way leaves the previous
    // file as it was (a crash may leave the temporary file behind). False,
    // with a log line, when a step fails; `error` then receives that step's
    // errno value. Safe on any thread.
    static bool writeFileAtomically(const std::string& path, const std::string& bytes, int* error = nullptr);

    // Language component of the user's preferred locale ("en" for en_GB.UTF-8),
    // lower case, taken from LANGUAGE, LC_ALL, LC_MESSAGES, LANG in that order;
    // "en" when none is set or the locale is C or POSIX.
    static std::string getPreferredLanguageCode();

    // The version the engine was built with.
    static std::string getVersion();

    // Runs a program with its arguments (the program first, found on PATH)
    // and tells whether it exited with status 0.
    using Launcher = std::function<bool(const std::vector<std::string>& arguments)>;

    // Hands the URL to xdg-open (found on PATH, the URL as its one argument,
    // no shell) through the launcher and waits for it; true when it exited
    // with status 0. Empty text and text that xdg-open would read as an
    // option are refused before anything starts.
    static bool openURL(const std::string& url);
    // Replaces the launcher openURL uses, so a test can see what would be
    // started without starting it; an empty one puts back the real one
    // (posix_spawnp and a wait).
    static void setLauncher(Launcher launcher);

    // Writes the alert to standard error; never waits for anyone.
    static void showAlert(const std::string& message, const std::string& title);

    // Size of the primary monitor's current mode in pixels and its physical
    // size in millimetres; false when there is no display or monitor.
    static bool getScreenMetrics(int* widthPixels, int* heightPixels, int* widthMillimetres, int* heightMillimetres);
    // Whether a window system can be reached (GLFW starts on it). For a
    // process entry, before any GL view exists: GLFW is stopped again, and
    // nothing is printed when there is none.
    static bool canOpenDisplay();
    // Dots per inch of the primary monitor; 96 without a display or when the
    // monitor reports no physical size.
    static int getScreenDPI();
    // Dots per inch from a width in pixels and in millimetres, truncated; 96
    // when either is not positive.
    static int computeDPI(int widthPixels, int widthMillimetres);
};

} // namespace kiln
