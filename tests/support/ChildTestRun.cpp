#include "support/ChildTestRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
constexpr const char* kPrivateBus = "/usr/bin/dbus-run-session";

// A child of a sharded run would otherwise run its share of the one test
// it is given, which may be none.
const char* const kShardVariables[] = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"};

// The strings as the null-ended array that a new process takes.
std::vector<char*> execArray(std::vector<std::string>& strings)
{
    std::vector<char*> array;
    for (std::string& text : strings)
        array.push_back(text.data());
    array.push_back(nullptr);
    return array;
}

std::vector<std::string> childEnvironment(std::vector<ChildTestRun::Change> changes)
{
    for (const char* shards : kShardVariables)
        changes.emplace_back(shards, nullptr);
    changes.emplace_back(kChildVariable, "1");
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string line = *entry;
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

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

ChildTestRun::Result ChildTestRun::run(const std::vector<std::string>& prefix, const std::string& filter,
                                       const std::vector<Change>& changes)
{
    Result result;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return result;
    self[length] = '\0';

    std::vector<std::string> arguments = {"/usr/bin/timeout", "120"};
    arguments.insert(arguments.end(), prefix.begin(), prefix.end());
    arguments.push_back(self);
    arguments.push_back("--gtest_filter=" + filter);
    std::vector<std::string> environment = childEnvironment(changes);

    const std::string outputPath = TestHome::makeTempDir("child") + "/output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
    return result;
}

namespace {

// A session bus that starts no service by itself: a keyring is on it only
// while the test runs one, and nobody owns the name between two of them.
std::string quietBusConfig()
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

} // namespace

ChildTestRun::Result ChildTestRun::runOnPrivateBus(const std::string& filter, const std::vector<Change>& changes)
{
    std::vector<Change> all = changes;
    all.emplace_back("G_DEBUG", "fatal-criticals");
    return run({kPrivateBus, "--config-file=" + quietBusConfig(), "--"}, filter, all);
}

bool ChildTestRun::privateBusAvailable()
{
    return access(kPrivateBus, X_OK) == 0;
}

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

} // namespace testing
} // namespace kiln
