/*
 * Runs a single test of this same executable in a fresh process and brings back its exit status or
 * signal and its output. The parent builds the arguments and environment, spawns the child under a
 * time limit and reads the files it wrote. In the child, a variable set by the parent marks it as
 * one and another names the file that captured output goes to. Captures come in pairs:
 * captureOutput, then capturedOutput, which restores the standard output and returns the text.
 */
#include "support/ChildTestRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/TestHome.h"

extern char** environ;

namespace kiln {
namespace testing {

namespace {

// Set in the environment of a child; its test runs only there.
constexpr const char* kChildVariable = "KILN_TEST_CHILD";
// Where a child's captured output goes, for its parent to read too.
constexpr const char* kCaptureVariable = "KILN_TEST_CHILD_CAPTURE";
// No system bus is reached from a child unless its test puts one there.
constexpr const char* kSystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr const char* kPrivateBus = "/usr/bin/dbus-run-session";

// A child of a sharded run would otherwise run its share of the one test
// it is given, which may be none.
const char* const kShardVariables[] = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"};

// The strings as the null-ended array that a new process takes.
std::vector<char*> execArray(std::vector<std::string>& strings)
{
    // The pointers lead into the strings, so those must outlive the array and stay unchanged until
    // the process is spawned.
    std::vector<char*> array;
    for (std::string& text : strings)
        array.push_back(text.data());
    array.push_back(nullptr);
    return array;
}

// Copies this process's environment without the names in changes, then adds those that have a
// value. A null value therefore removes a variable, as it does for the sharding ones.
std::vector<std::string> childEnvironment(std::vector<ChildTestRun::Change> changes)
{
    for (const char* shards : kShardVariables)
        changes.emplace_back(shards, nullptr);
    changes.emplace_back(kChildVariable, "1");
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string line = *entry;
        // Whole names are compared, so a change to PATH leaves a variable such as PATH_EXTRA
        // alone.
        const std::string name = line.substr(0, line.find('='));
        bool changed = false;
        for (const auto& change : changes)
            changed = changed || change.first == name;
        if (!changed)
            environment.push_back(line);
    }
    for (const auto& change : changes)
    {
        if (change.second)
            environment.push_back(change.first + "=" + change.second);
    }
    return environment;
}

// Counts matches that do not overlap: "aa" is in "aaaa" twice. The part must not be empty, since
// the search moves on by its length.
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

// Returns the result as constructed when the executable's path cannot be read or the spawn fails.
// Otherwise it blocks until the child has ended.
ChildTestRun::Result ChildTestRun::run(const std::vector<std::string>& prefix, const std::string& filter,
                                       const std::vector<Change>& changes)
{
    Result result;
    char self[4096];
    // readlink adds no ending null, so one byte is kept back for it.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return result;
    self[length] = '\0';

    // A child that hangs is ended after 120 seconds, and timeout then exits with 124, which reads
    // as a failure. The prefix stands between the two, so a wrapper runs within the limit as well.
    std::vector<std::string> arguments = {"/usr/bin/timeout", "120"};
    arguments.insert(arguments.end(), prefix.begin(), prefix.end());
    arguments.push_back(self);
    arguments.push_back("--gtest_filter=" + filter);
    const std::string directory = TestHome::makeTempDir("child");
    const std::string outputPath = directory + "/output.txt";
    const std::string capturePath = directory + "/captured.txt";
    // Nothing is created at this path, so a connection to it fails.
    const std::string noSystemBus = "unix:path=" + directory + "/no-system-bus";
    std::vector<Change> all = {{kCaptureVariable, capturePath.c_str()}, {kSystemBusVariable, noSystemBus.c_str()}};
    all.insert(all.end(), changes.begin(), changes.end());
    std::vector<std::string> environment = childEnvironment(all);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of the output file, or errors would go to the parent's own output.
    // Sharing one descriptor keeps both streams in the order written.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv = execArray(arguments);
    std::vector<char*> envp = execArray(environment);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    std::ifstream in(outputPath, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The file is there only if the child captured something; without it the text is empty.
    std::ifstream captured(capturePath, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(captured)), std::istreambuf_iterator<char>());
    // Added for failures alone: a test that dies during a capture would otherwise take its last
    // words with it.
    if (result.status != 0 && !held.empty())
        result.output += "\n--- what the child wrote while its output was captured ---\n" + held;
    return result;
}

// A session bus that starts no service by itself: a keyring is on it only
// while the test runs one, and nobody owns the name between two of them.
std::string ChildTestRun::quietBusConfig()
{
    const std::string path = TestHome::makeTempDir("quiet-bus") + "/session.conf";
    std::ofstream out(path);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <keep_umask/>\n"
           "  <listen>unix:tmpdir=/tmp</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    return path;
}

ChildTestRun::Result ChildTestRun::runOnPrivateBus(const std::string& filter, const std::vector<Change>& changes)
{
    std::vector<Change> all = changes;
    // Makes GLib abort at a critical warning, so that one fails the child instead of passing as a
    // line of output.
    all.emplace_back("G_DEBUG", "fatal-criticals");
    // The "--" ends the wrapper's own options; the executable and its filter follow as the command
    // to run.
    return run({kPrivateBus, "--config-file=" + quietBusConfig(), "--"}, filter, all);
}

bool ChildTestRun::privateBusAvailable()
{
    return access(kPrivateBus, X_OK) == 0;
}

// The exit status is not enough: a filter that matches no test also exits with 0, and so does a
// skipped test. The summary must therefore count exactly one passed test.
void ChildTestRun::expectPassed(const Result& result)
{
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(countOf(result.output, "[  PASSED  ] 1 test."), 1u) << result.output;
    EXPECT_EQ(countOf(result.output, "[  SKIPPED ]"), 0u) << result.output;
}

bool ChildTestRun::isChild()
{
    const char* value = std::getenv(kChildVariable);
    return value && std::string(value) == "1";
}

namespace {

// The standard output put aside while captured, and where the capture began
// in its file; -1 while nothing is captured to the file.
int g_savedOutput = -1;
off_t g_captureStart = 0;

// Null in a process that is no child or was given no path, which sends the capture through gtest
// instead.
const char* captureFile()
{
    const char* path = std::getenv(kCaptureVariable);
    return ChildTestRun::isChild() && path && *path ? path : nullptr;
}

} // namespace

// Falls back on gtest's capture when there is no file to write to. Otherwise descriptor 1 itself
// is redirected, and the text stays in a file that the parent can read even if this process dies.
void ChildTestRun::captureOutput()
{
    const char* path = captureFile();
    const int file = path ? open(path, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
    if (file < 0)
    {
        ::testing::internal::CaptureStdout();
        return;
    }
    // Text printed before the capture must reach the old output first, or it would turn up in the
    // capture.
    std::fflush(stdout);
    // Captures of one child share the file. If the first wrote 40 bytes, the second starts at 40
    // and later reads back from there.
    g_captureStart = lseek(file, 0, SEEK_END);
    g_savedOutput = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    // Descriptor 1 keeps the file open from here on.
    close(file);
}

// Ends the capture in the way it was begun, which the saved descriptor tells: below 0 means gtest
// holds it.
std::string ChildTestRun::capturedOutput()
{
    if (g_savedOutput < 0)
        return ::testing::internal::GetCapturedStdout();
    // Flushed while descriptor 1 is still the file, so that the end of the text is in it before it
    // is read.
    std::fflush(stdout);
    dup2(g_savedOutput, STDOUT_FILENO);
    close(g_savedOutput);
    // Marks the capture as over, so that a later one through gtest is not taken for one in the
    // file.
    g_savedOutput = -1;
    std::ifstream in(captureFile(), std::ios::binary);
    in.seekg(g_captureStart);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testing
} // namespace kiln
