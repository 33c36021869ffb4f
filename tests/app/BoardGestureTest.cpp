#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/AppTestFixture.h"
#include "app/BoardGesture.h"
#include "support/ChildTestRun.h"
#include "support/PropertyCheck.h"

namespace {

using namespace tolvarun::testing::gesture;
using kiln::testing::ChildTestRun;

// Sequences under `make test` (each a child with a designer of its own);
// `make props` runs many times more.
constexpr int kSequences = 10;
// Events in a sequence, at most.
constexpr int kEvents = 60;
// Children a shrink may start under `make test` (each takes a second or
// two), so that a failure is reported within a minute or so, shrunk as far
// as that went; `make props` and KILN_GESTURE_SHRINK_RUNS give it more.
constexpr int kShrinkRuns = 15;

int shrinkRuns()
{
    if (const char* runs = std::getenv("KILN_GESTURE_SHRINK_RUNS"))
        return std::atoi(runs);
    return kiln::testing::propertyScale() > 1 ? 100000 : kShrinkRuns;
}

TEST(GLBoardGestureProperty, anyEventLeavesTheBoardWhole)
{
    bool skipped = false;
    bool failed = false;
    int shrinking = 0;
    const int budget = shrinkRuns();
    // What the shortest failing sequence broke. The report's own account
    // of it comes from running it once more, which the spent budget makes
    // pass.
    std::string shortestFailure;
    kiln::testing::checkProperty(kSequences, [&] {
        const std::vector<Event> events = *genSequence(kEvents);
        // Once the budget is spent, every further candidate counts as
        // passing, which ends the shrink at the shortest failure so far.
        if (failed && ++shrinking > budget)
            return;
        const std::string failure = runInChild(events, &skipped);
        if (!failure.empty())
        {
            failed = true;
            shortestFailure = failure;
            RC_FAIL(failure);
        }
    });
    if (failed)
        ADD_FAILURE() << "the shortest failing sequence above: " << shortestFailure;
    if (skipped)
        GTEST_SKIP() << "the designer did not start in the child (no display?)";
}

// The checks pass what the designer does right: a part dragged and put
// down, a chain held and moved, a drop, the list opened with the wheel and
// a circuit opened from it (the thumbnail compared with the pictures of
// the board at rest).
TEST(GLBoardGestureChecks, passWhatTheDesignerDoesRight)
{
    bool skipped = false;
    EXPECT_EQ(runInChild({press(Target::Part, 1), wait(50), moveBy(20, 10), moveBy(20, 30), release(), wait(800),
                          press(Target::Part, 0), wait(400), moveBy(-30, -40), release(), wait(800),
                          press(Target::Palette, 2), moveTo(Target::Point, 0, 300, 300, 8), release(), wait(800),
                          wheel(8), wait(400), wait(800), tap(Target::Entry, 1), wait(800), wheel(8), wait(400),
                          wait(800), tap(Target::Entry, 0), wait(800)},
                         &skipped),
              "");
    // A drop or a turn and the list straight after: the thumbnail is the
    // board's at the release (once taken for a failure against a picture
    // of what was stored before).
    EXPECT_EQ(runInChild({press(Target::Palette, 6), wait(50), moveTo(Target::Edge, 2, 297, 502, 2), release(),
                          wheel(8), wait(400), wait(800)},
                         &skipped),
              "");
    EXPECT_EQ(runInChild({press(Target::Part, 1), release(), wheel(8), wait(400), wait(800)}, &skipped), "");
    if (skipped)
        GTEST_SKIP() << "the designer did not start in the child (no display?)";
}

// Where each sequence runs: a child process, given the events in a file.
// Only the property starts it, in a child; run anywhere else it skips, so
// its name is kept out of the GL suites that must fail without a display.
class BoardGestureChild : public tolvarun::testing::AppTestFixture
{
};

TEST_F(BoardGestureChild, runsTheEventsItIsGiven)
{
    const char* path = std::getenv(kEventsVariable);
    if (!ChildTestRun::isChild() || !path)
        GTEST_SKIP() << "runs only in a child of the board gesture property";
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tolvarun::testing::AppHarness::Options options;
    options.preferences = Driver::preferences();
    start(options);
    if (!started())
        return;
    Driver driver(app());
    const std::string failure = driver.run(deserialise(text));
    if (!failure.empty())
    {
        std::printf("%s%s%s\n", kFailureStart, failure.c_str(), kFailureEnd);
        std::fflush(stdout);
        ADD_FAILURE() << failure;
    }
}

} // namespace
