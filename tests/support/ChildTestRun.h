#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kiln {
namespace testing {

// Runs this test program again as a child process, limited to one test,
// for what a test cannot do inside the test process: a private session bus
// of its own, an environment of its own. The child test finds itself in a
// child through isChild() and skips anywhere else.
class ChildTestRun
{
public:
    // A change to the child's environment: a null value unsets.
    using Change = std::pair<std::string, const char*>;

    // The child's exit status (-1 when it did not exit by itself) and all
    // it wrote, standard error included.
    struct Result
    {
        int status = -1;
        // The signal that ended it (its starter passes it on), or 0.
        int signal = 0;
        std::string output;
    };

    // Runs `filter` in a child, below `prefix` (a program that starts the
    // child, such as dbus-run-session and its arguments), with the
    // environment changed. The child has no shards of its parent's and is
    // ended after two minutes.
    static Result run(const std::vector<std::string>& prefix, const std::string& filter,
                      const std::vector<Change>& changes);
    // The same on a private session bus, where the child may own any name
    // and the bus starts no service by itself; a GLib critical fails it.
    static Result runOnPrivateBus(const std::string& filter, const std::vector<Change>& changes = {});
    static bool privateBusAvailable();
    // The configuration of such a bus, for a test that starts one of its own.
    static std::string quietBusConfig();
    static constexpr const char* kNoPrivateBus =
        "dbus-run-session is not installed: no private session bus can be started";

    // The child ran its one test, which passed.
    static void expectPassed(const Result& result);
    // Whether this process is such a child.
    static bool isChild();

    // Captures what the process writes to its standard output until
    // capturedOutput(), as gtest's CaptureStdout does. In a child it goes to
    // a file its parent reads too, so that what a child wrote while
    // captured (its test's failures among it) comes back with its output
    // when it fails, or ends before the capture was read.
    static void captureOutput();
    static std::string capturedOutput();
};

} // namespace testing
} // namespace kiln
