#pragma once

#include <functional>
#include <string>

namespace kiln {
namespace testing {

// Runs work in a forked copy of the test process and says how it ended
// within a deadline of real time: for work that, where the code under test
// is at fault, never returns. The failing test then ends with a verdict
// instead of holding the run. The copy sees everything the test set up
// before, and what it changes stays in the copy; what it writes to the
// standard output reaches the test's own (a capture included).
class BoundedRun
{
public:
    enum class Outcome
    {
        // work returned true, or false.
        PASSED,
        FAILED,
        // The copy died of a signal, or could not be started.
        CRASHED,
        // It was still running at the deadline and was ended.
        TIMED_OUT,
    };

    static Outcome run(const std::function<bool()>& work, double seconds);

    static std::string describe(Outcome outcome);
};

} // namespace testing
} // namespace kiln
