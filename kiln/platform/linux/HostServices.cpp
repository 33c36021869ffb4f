/*
 * Answers the platform layer's questions about the host through environment variables, POSIX calls
 * and GLFW, with no object to create first. The directory look-ups share the XDG and home helpers
 * and read the environment afresh on each call. Three pieces of state outlive a call, each behind
 * its own mutex: the resource directory override, the replaceable launcher and the list of openers
 * still running. Opening a URL goes through that launcher, or else spawns a child and polls it.
 * The screen queries start GLFW and leave it running, whereas the display probe stops it again.
 * Atomic file writing stands apart and shares only the log.
 */
#include "platform/linux/HostServices.h"

#include <GLFW/glfw3.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Log.h"

// Passed to posix_spawnp so that the opener inherits this process's environment.
extern char** environ;

namespace kiln {

namespace {

constexpr int kFallbackDPI = 96;

std::mutex g_resourceDirectoryMutex;
std::string g_resourceDirectory;

std::mutex g_launcherMutex;
HostServices::Launcher g_launcher;

std::string withTrailingSlash(std::string path)
{
    // Empty stays empty rather than becoming "/", because getResourceDirectory takes an empty
    // override as "not set".
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeDirectory()
{
    std::string home = environment("HOME");
    if (!home.empty())
        return home;
    // HOME is unset or empty, so the user database is asked. The entry's strings live in this
    // buffer, so the directory is copied into the returned string before the buffer goes.
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return std::string();
}

// An XDG base directory: the variable when it holds an absolute path (the
// base-directory rules ignore relative ones), else the home-relative default.
std::string xdgDirectory(const char* variable, const char* homeRelativeDefault)
{
    std::string value = environment(variable);
    if (!value.empty() && value[0] == '/')
    {
        // Callers append "/" and a name, so "/data//" becomes "/data". The size test keeps a lone
        // "/" from becoming empty.
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        return value;
    }
    return homeDirectory() + "/" + homeRelativeDefault;
}

// mkdir -p: true when the directory exists afterwards.
bool makeDirectories(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    // Starts at 1 to skip the root's slash: for "/a/b/c" the loop makes "/a" and "/a/b", and the
    // full path is made after it.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    {
        std::string prefix = path.substr(0, slash);
        // EEXIST is the normal case for parents already there, and also covers another process
        // creating the same directory meanwhile.
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // EEXIST above may also stand for a plain file of that name, so only this last look decides.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isNeutralLocale(const std::string& locale)
{
    return locale == "C" || locale == "POSIX" || locale.compare(0, 2, "C.") == 0;
}

// "zh_Hans_CN.UTF-8@euro" → "zh"; "pt-BR" → "pt".
std::string languageComponent(const std::string& locale)
{
    std::string code;
    for (char c : locale)
    {
        if (c == '_' || c == '-' || c == '.' || c == '@')
            break;
        // tolower is undefined for negative values other than EOF, which a plain char can hold,
        // hence the cast to unsigned char.
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

} // namespace

std::string HostServices::getExecutableDirectory()
{
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink neither ends the text with a null nor reports truncation. A result that fills the
    // whole buffer may be cut short, so it counts as unknown.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return std::string();
    std::string path(buffer.data(), static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void HostServices::returnFreedMemory()
{
    malloc_trim(0);
}

std::string HostServices::getResourceDirectory()
{
    {
        // The lock covers only the override; it is released before the environment and the
        // executable's path are consulted.
        std::lock_guard<std::mutex> lock(g_resourceDirectoryMutex);
        if (!g_resourceDirectory.empty())
            return g_resourceDirectory;
    }
    std::string fromEnvironment = environment(kResourceDirectoryVariable);
    if (!fromEnvironment.empty())
        return withTrailingSlash(fromEnvironment);
    return getExecutableDirectory() + "Resources/";
}

void HostServices::setResourceDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(g_resourceDirectoryMutex);
    g_resourceDirectory = withTrailingSlash(directory);
}

std::string HostServices::getWritableDirectory()
{
    std::string directory = xdgDirectory("XDG_DATA_HOME", ".local/share") + "/" + kApplicationFolder;
    // A failure is only logged: the path is returned all the same, and the caller's own file
    // access then fails.
    if (!makeDirectories(directory))
        log("HostServices: cannot create the writable directory %s", directory.c_str());
    return directory + "/";
}

std::string HostServices::getCachesDirectory()
{
    return xdgDirectory("XDG_CACHE_HOME", ".cache");
}

std::string HostServices::getConfigDirectory()
{
    return xdgDirectory("XDG_CONFIG_HOME", ".config") + "/" + kApplicationFolder + "/";
}

std::string HostServices::getPreferredLanguageCode()
{
    // LANGUAGE is a colon-separated list of preferences; its first usable entry wins.
    std::string languages = environment("LANGUAGE");
    size_t start = 0;
    // With "C:de_AT:en", "C" is skipped as neutral, start moves to 2, and "de_AT" gives "de". The
    // <= lets a trailing colon yield one last empty entry, which is skipped.
    while (start <= languages.size())
    {
        size_t end = languages.find(':', start);
        std::string entry = languages.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty() && !isNeutralLocale(entry))
        {
            std::string code = languageComponent(entry);
            if (!code.empty())
                return code;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The first variable that is not empty decides, even when neutral: LC_ALL=C with LANG=de_DE
    // gives "en", not "de".
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        std::string locale = environment(variable);
        if (locale.empty())
            continue;
        std::string code = isNeutralLocale(locale) ? std::string() : languageComponent(locale);
        return code.empty() ? std::string("en") : code;
    }
    return "en";
}

std::string HostServices::getVersion()
{
#ifdef KILN_VERSION_STRING
    return KILN_VERSION_STRING;
#else
    return std::string();
#endif
}

namespace {

// Openers that were still running when openURL returned; reaped later so
// they do not stay behind as zombies.
std::mutex g_pendingMutex;
std::vector<pid_t> g_pendingOpeners;

void reapFinishedOpeners()
{
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    auto finished = [](pid_t child) {
        int status = 0;
        const pid_t waited = waitpid(child, &status, WNOHANG);
        // A result of 0 means still running, so the entry stays. ECHILD means there is no such
        // child left to wait for, so the entry is dropped too.
        return waited == child || (waited < 0 && errno == ECHILD);
    };
    g_pendingOpeners.erase(std::remove_if(g_pendingOpeners.begin(), g_pendingOpeners.end(), finished),
                           g_pendingOpeners.end());
}

// How long an opener may take to hand the URL over before openURL returns
// without its answer. xdg-open under a desktop hands over at once; without
// one it runs the browser itself and would keep the app frozen until the
// browser closes.
constexpr int kOpenerWaitMilliseconds = 1500;
constexpr int kOpenerPollMilliseconds = 10;

// Starts the program without a shell, so nothing in the arguments is ever
// interpreted, and waits a bounded time for its answer: its exit status, or
// "started" when it is still running at the end of the wait.
bool spawnAndWait(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return false;
    reapFinishedOpeners();
    // argv needs writable, null-terminated strings. It points into these copies, which must
    // therefore stay unchanged until the spawn returns.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    const std::string& program = copies.front();
    pid_t child = 0;
    // posix_spawnp returns its error number instead of setting errno.
    int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0)
    {
        log("HostServices: cannot start %s (error %d)", program.c_str(), error);
        return false;
    }
    // At most 150 polls of 10 ms each. Only the sleeps are counted, so the real wait can be
    // slightly longer.
    for (int waitedMs = 0; waitedMs < kOpenerWaitMilliseconds; waitedMs += kOpenerPollMilliseconds)
    {
        int status = 0;
        const pid_t waited = waitpid(child, &status, WNOHANG);
        // The child is reaped here. One ended by a signal counts as a failure, like a non-zero
        // exit status.
        if (waited == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (waited < 0 && errno != EINTR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kOpenerPollMilliseconds));
    }
    // Still running after the wait: the child is remembered, and the next spawnAndWait call checks
    // on it.
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pendingOpeners.push_back(child);
    return true;
}

} // namespace

bool HostServices::openURL(const std::string& url)
{
    // xdg-open reads a leading "-" as an option and knows no "--" to stop that.
    if (url.empty() || url[0] == '-')
    {
        log("HostServices: refusing to open the URL \"%s\"", url.c_str());
        return false;
    }
    Launcher launcher;
    {
        // Copied under the lock but called outside it, so a slow launcher blocks nobody and may
        // itself call setLauncher.
        std::lock_guard<std::mutex> lock(g_launcherMutex);
        launcher = g_launcher;
    }
    const std::vector<std::string> arguments = {"xdg-open", url};
    const bool opened = launcher ? launcher(arguments) : spawnAndWait(arguments);
    if (!opened)
        log("HostServices: xdg-open could not open %s", url.c_str());
    return opened;
}

void HostServices::setLauncher(Launcher launcher)
{
    std::lock_guard<std::mutex> lock(g_launcherMutex);
    g_launcher = std::move(launcher);
}

void HostServices::showAlert(const std::string& message, const std::string& title)
{
    std::string text = "alert: " + message + "\n";
    if (!title.empty())
        text += "  " + title + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

bool HostServices::getScreenMetrics(int* widthPixels, int* heightPixels, int* widthMillimetres,
                                    int* heightMillimetres)
{
    // Initialising is a no-op when the GL view already did it; without a
    // display it fails and there is no screen to describe.
    if (!glfwInit())
        return false;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode)
        return false;
    int widthMm = 0;
    int heightMm = 0;
    glfwGetMonitorPhysicalSize(monitor, &widthMm, &heightMm);
    // Outputs are written only once nothing can fail any more, so a false return leaves them
    // untouched. Null ones are skipped.
    if (widthPixels)
        *widthPixels = mode->width;
    if (heightPixels)
        *heightPixels = mode->height;
    if (widthMillimetres)
        *widthMillimetres = widthMm;
    if (heightMillimetres)
        *heightMillimetres = heightMm;
    return true;
}

bool HostServices::canOpenDisplay()
{
    // Removes the error callback so that a failed start reports nothing; the previous one is put
    // back below.
    GLFWerrorfun previous = glfwSetErrorCallback(nullptr);
    const bool started = glfwInit() == GLFW_TRUE;
    if (started)
        glfwTerminate();
    glfwSetErrorCallback(previous);
    return started;
}

int HostServices::getScreenDPI()
{
    int widthPixels = 0;
    int widthMm = 0;
    if (!getScreenMetrics(&widthPixels, nullptr, &widthMm, nullptr))
        return kFallbackDPI;
    return computeDPI(widthPixels, widthMm);
}

int HostServices::computeDPI(int widthPixels, int widthMillimetres)
{
    if (widthPixels <= 0 || widthMillimetres <= 0)
        return kFallbackDPI;
    // The cast keeps the division fractional: 1920 pixels over 509 mm, times 25.4 mm per inch, is
    // 95.8, returned as 95.
    return static_cast<int>(static_cast<double>(widthPixels) / widthMillimetres * 25.4);
}

namespace {

bool writeAll(int fd, const std::string& bytes)
{
    size_t written = 0;
    while (written < bytes.size())
    {
        // write may take only part of the bytes, so each round continues from what is already
        // written.
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write of zero bytes sets no errno, so one is supplied for the caller to report.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool HostServices::writeFileAtomically(const std::string& path, const std::string& bytes, int* error)
{
    // The process id separates processes and the counter separates calls within one, so concurrent
    // writers of the same path use different temporary files.
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));

    // The file lies beside its target because rename cannot cross file systems. O_EXCL makes a
    // leftover of the same name an error instead of overwriting it.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        const int savedErrno = errno;
        log("HostServices: cannot create %s: %s", temporary.c_str(), std::strerror(savedErrno));
        if (error)
            *error = savedErrno;
        return false;
    }
    // The flush must come before the rename; otherwise a crash could leave the final name on
    // contents that never reached the disk.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int savedErrno = errno;
    // The descriptor is closed in either case, but a close error counts only when nothing failed
    // earlier, so the first failure's errno is reported.
    if (::close(fd) != 0 && ok)
    {
        savedErrno = errno;
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        savedErrno = errno;
        ok = false;
    }
    if (!ok)
    {
        ::unlink(temporary.c_str());
        log("HostServices: cannot write %s: %s", path.c_str(), std::strerror(savedErrno));
        if (error)
            *error = savedErrno;
        return false;
    }

    // The rename itself reaches the disk once the directory is flushed.
    size_t slash = path.rfind('/');
    // "save.dat" gives ".", "/save.dat" gives "/", and "/a/b/save.dat" gives "/a/b".
    std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or flush the directory does not change the result: the new contents already
    // stand under the file's name.
    if (directoryFd >= 0)
    {
        ::fsync(directoryFd);
        ::close(directoryFd);
    }
    return true;
}

} // namespace kiln
