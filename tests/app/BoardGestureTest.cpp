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
constexpr int kSequences = 6;
// Events in a sequence, at most.
constexpr int kEvents = 40;

TEST(GLBoardGestureProperty, anyEventLeavesTheBoardWhole)
{
    bool skipped = false;
    kiln::testing::checkProperty(kSequences, [&skipped] {
        const std::vector<Event> events = *genSequence(kEvents);
        const std::string failure = runInChild(events, &skipped);
        if (!failure.empty())
            RC_FAIL(failure);
    });
    if (skipped)
        GTEST_SKIP() << "the designer did not start in the child (no display?)";
}

// Where each sequence runs: a child process, given the events in a file.
class GLBoardGestureChild : public tolvarun::testing::AppTestFixture
{
};

TEST_F(GLBoardGestureChild, runsTheEventsItIsGiven)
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
